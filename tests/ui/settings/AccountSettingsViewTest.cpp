#include "account/AccountWording.h"
#include "support/AccountRig.h"
#include "support/QtTestApp.h"
#include "ui/kit/NembitText.h"
#include "ui/settings/AccountSettingsView.h"

#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace nembit {
namespace {

class AccountSettingsViewTest : public ::testing::Test {
protected:
    QApplication& qt = test::qtTestApp();
    test::AccountRig rig;
    std::unique_ptr<AccountSettingsView> view;

    void SetUp() override {
        rig.peer.addAccount({.id = "u-9", .email = "ann@example.test", .password = "Correct-horse-1",
                             .fullName = "Ann Lee", .verified = true, .mfaCode = "246810"});
        view = std::make_unique<AccountSettingsView>(*rig.account);
        view->resize(560, 640);
        view->show();
    }
    template <typename T>
    T* child(const char* name) {
        auto* found = view->findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void type(const char* name, const QString& text) {
        auto* edit = child<QLineEdit>(name);
        edit->clear();
        edit->insert(text);
    }
    // Presses a button and waits for the account to settle.
    void press(QAbstractButton* button) {
        ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
        button->click();
        ASSERT_TRUE(rig.main.executor().drainUntil([&] { return !rig.account->isWorking(); }));
        rig.main.drain();
        QApplication::processEvents();
    }
    void save(const QString& name) {
        const QString folder = QStringLiteral(NEMBIT_TEST_BUILD_DIR) + QStringLiteral("/screenshots");
        ASSERT_TRUE(QDir().mkpath(folder));
        QApplication::processEvents();
        ASSERT_TRUE(view->grab().save(folder + "/" + name + ".png"));
    }
};

TEST_F(AccountSettingsViewTest, SignsInWithTheTwoStepCodeAndOutAgain) {
    auto* submit = child<QAbstractButton>("accountSubmit");
    EXPECT_FALSE(submit->isEnabled());
    type("accountEmail", "ann@example.test");
    type("accountPassword", "short");
    EXPECT_FALSE(submit->isEnabled()) << "seven characters or fewer cannot be sent";
    type("accountPassword", "Correct-horse-1");
    EXPECT_FALSE(child<QLineEdit>("accountCode")->isVisibleTo(view.get()));

    press(submit);
    EXPECT_TRUE(child<QLineEdit>("accountCode")->isVisibleTo(view.get())) << "the service asked for the code";
    save("account-two-step");

    type("accountCode", "000000");
    press(submit);
    EXPECT_EQ(child<NembitText>("accountCodeProblem")->plainText().toStdString(), AccountWording::codeRejected);
    EXPECT_EQ(child<QLineEdit>("accountCode")->text(), "") << "a refused code is cleared";
    EXPECT_FALSE(rig.account->isSignedIn());

    type("accountCode", "246810");
    press(submit);
    ASSERT_TRUE(rig.account->isSignedIn());
    EXPECT_TRUE(child<NembitText>("accountGreeting")->plainText().endsWith(", Ann"));
    EXPECT_TRUE(child<NembitText>("accountUsage")->plainText().contains("Share links: 2 of 20"));
    EXPECT_TRUE(child<QAbstractButton>("accountSignOut")->isVisibleTo(view.get()));
    EXPECT_EQ(child<QLineEdit>("accountPassword")->text(), "") << "the password is not kept in the form";
    save("account-signed-in");

    press(child<QAbstractButton>("accountSignOut"));
    EXPECT_FALSE(rig.account->isSignedIn());
    EXPECT_TRUE(child<QAbstractButton>("accountSubmit")->isVisibleTo(view.get()));
}

TEST_F(AccountSettingsViewTest, RefusalsAndRegistrationAreShownInWords) {
    type("accountEmail", "ann@example.test");
    type("accountPassword", "Wrong-password-1");
    press(child<QAbstractButton>("accountSubmit"));
    EXPECT_EQ(child<NembitText>("accountStatus")->plainText(), "Incorrect email or password.");

    auto tabs = view->findChildren<QAbstractButton*>();
    QAbstractButton* create = nullptr;
    for (auto* b : tabs) {
        if (b->text() == "Create account" && b->objectName() != "accountSubmit") create = b;
    }
    ASSERT_NE(create, nullptr);
    create->click();
    auto* submit = child<QAbstractButton>("accountSubmit");
    type("accountEmail", "new@example.test");
    type("accountPassword", "Long-enough-pass-1");
    type("accountFullName", "  ");
    EXPECT_FALSE(submit->isEnabled()) << "a name is needed to register";
    type("accountFullName", "New Person");
    press(submit);
    EXPECT_EQ(child<NembitText>("accountStatus")->plainText().toStdString(), AccountWording::registeredNotice);
    EXPECT_TRUE(rig.peer.hasAccount("new@example.test"));
    EXPECT_FALSE(rig.account->isSignedIn());
}

} // namespace
} // namespace nembit
