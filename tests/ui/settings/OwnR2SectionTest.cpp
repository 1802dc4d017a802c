#include "outputs/DeveloperTools.h"
#include "outputs/HttpCloudflareR2Uploader.h"
#include "outputs/OwnArchiveWording.h"
#include "support/AccountRig.h"
#include "support/QtTestApp.h"
#include "support/R2StandIn.h"
#include "support/TempDir.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitText.h"
#include "ui/settings/OwnR2Section.h"
#include "ui/settings/SettingsRow.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace nembit {
namespace {

constexpr const char* kAccountId = "00112233445566778899aabbccddeeff";

// Declaration order matters: http takes its options from r2, uploader uses http and work, and view
// comes last so that it is destroyed before the objects it refers to.
class OwnR2SectionTest : public ::testing::Test {
protected:
    QApplication& qt = test::qtTestApp();
    test::AccountRig rig;
    test::TempDir dir;
    test::R2StandIn r2{kAccountId, "team-audio", "AKIDR2", "the-secret"};
    HttpClient http{r2.clientOptions()};
    SerialQueue work{"test.r2section"};
    // The lambdas read this flag when they are called, so a test can change it after the view is
    // built. Changing it notifies nobody; the section notices at its next refresh, such as after a
    // click on the switch.
    bool hasKey = true;
    HttpCloudflareR2Uploader uploader{{http, work, rig.clock,
                                       [this] {
                                           return hasKey ? std::optional<SecretBytes>(SecretBytes(std::string(32, 'k')))
                                                         : std::nullopt;
                                       },
                                       [] { return false; }, {}, dir / "private"}};
    std::unique_ptr<OwnR2Section> view;

    void SetUp() override {
        view = std::make_unique<OwnR2Section>(OwnR2Section::Services{
            rig.settings, *rig.account, [this] { return hasKey; }, [this](OwnR2Section::ProbeDone done) {
                DeveloperTools::probeOwnBucket(rig.settings, uploader, std::move(done), dir.path());
            }});
        view->resize(620, 760);
        view->show();
    }
    template <typename T>
    T* child(const char* name) {
        auto* found = view->findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // The field is emptied and then edited with insert, which emits textEdited as typing does.
    // Clearing first means that the old text is replaced, not extended.
    void type(const char* name, const QString& text) {
        auto* edit = child<QLineEdit>(name);
        edit->clear();
        edit->insert(text);
    }
    void fill(const QString& secret) {
        type("r2AccountId", kAccountId);
        type("r2BucketName", "team-audio");
        type("r2AccessKeyId", "AKIDR2");
        type("r2SecretAccessKey", secret);
    }
    void signIn() {
        NembitAccount profile;
        profile.id = "u-3";
        profile.email = "ann@example.test";
        rig.account->storeSession("token", profile);
        QApplication::processEvents();
    }
    QString notice(const char* name) { return child<NembitNotice>(name)->textView()->plainText(); }
    // The checks right after the click run before any result is delivered, so the button and the
    // old notice must change within the click itself. The drain then waits up to 30 seconds for
    // isTesting to become false. The check for a hidden result matters most on a second run, when
    // one is already showing.
    void test() {
        auto* button = child<QAbstractButton>("r2Test");
        ASSERT_TRUE(button->isEnabled());
        button->click();
        EXPECT_FALSE(button->isEnabled()) << "a second press is impossible while a test runs";
        EXPECT_EQ(button->text(), QStringLiteral("Testing\u2026"));
        EXPECT_FALSE(child<NembitNotice>("r2Result")->isVisibleTo(view.get())) << "the old result goes at once";
        ASSERT_TRUE(rig.main.executor().drainUntil([&] { return !view->isTesting(); }, std::chrono::seconds(30)));
        QApplication::processEvents();
    }
    // Pending events are processed before the grab so that the picture shows the finished layout.
    void save(const QString& name) {
        const QString folder = QStringLiteral(NEMBIT_TEST_BUILD_DIR) + QStringLiteral("/screenshots");
        ASSERT_TRUE(QDir().mkpath(folder));
        QApplication::processEvents();
        ASSERT_TRUE(view->grab().save(folder + "/" + name + ".png"));
    }
};

TEST_F(OwnR2SectionTest, FieldsSaveAsTypedAndTheTestWaitsForAllFour) {
    auto* button = child<QAbstractButton>("r2Test");
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Fill in all four fields first"));
    EXPECT_EQ(child<QLineEdit>("r2AccessKeyId")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(child<QLineEdit>("r2SecretAccessKey")->echoMode(), QLineEdit::Password);

    fill("   ");
    // No save button is pressed: typing alone stores the values. The account ID and bucket name
    // are read back from the settings, while the access key ID is read from the keychain.
    EXPECT_EQ(rig.settings.r2AccountId(), kAccountId);
    EXPECT_EQ(rig.settings.r2BucketName(), "team-audio");
    EXPECT_EQ(*rig.keychain.read("nembit.r2.accessKeyId"), "AKIDR2") << "the key ID lives in the keyring";
    EXPECT_FALSE(button->isEnabled()) << "a secret of spaces counts as blank";
    type("r2SecretAccessKey", "the-secret");
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Uploads a small test file to this bucket"));
}

TEST_F(OwnR2SectionTest, TheTestUploadsSealedAndSaysWhereItWent) {
    fill("the-secret");
    test();
    const auto keys = r2.keys();
    ASSERT_EQ(keys.size(), 1u);
    auto* result = child<NembitNotice>("r2Result");
    EXPECT_TRUE(result->isVisibleTo(view.get()));
    EXPECT_EQ(result->tone(), NembitNotice::Tone::affirm);
    EXPECT_EQ(notice("r2Result"), QString::fromStdString("Wrote " + keys[0] +
                                                         " to team-audio. Delete that probe object when you are done."));
    save("own-r2-tested");

    type("r2SecretAccessKey", "wrong-secret");
    test();
    EXPECT_EQ(result->tone(), NembitNotice::Tone::warn);
    EXPECT_TRUE(notice("r2Result").startsWith("The upload did not finish: HTTP 403: credentials rejected"));
    EXPECT_FALSE(notice("r2Result").contains("wrong-secret"));
    save("own-r2-rejected");
}

TEST_F(OwnR2SectionTest, TheBackUpChoiceFollowsTheAccountAndTheKey) {
    auto* choice = child<QCheckBox>("r2OwnBucket");
    EXPECT_FALSE(choice->isVisibleTo(view.get())) << "signed out: no switch";
    EXPECT_EQ(child<NembitNotice>("r2ChoiceNotice")->tone(), NembitNotice::Tone::neutral);
    // The same wording is used twice in this test: neutral here, while signed out, and as a
    // warning later, when the switch is on without a key.
    EXPECT_EQ(notice("r2ChoiceNotice"), QString::fromUtf8(OwnArchiveWording::needsSyncNotice.data()));
    save("own-r2-signed-out");

    signIn();
    EXPECT_TRUE(choice->isVisibleTo(view.get()));
    EXPECT_FALSE(choice->isChecked());
    EXPECT_EQ(child<NembitText>("r2SwitchNote")->plainText().toStdString(), OwnArchiveWording::switchOffNote);
    EXPECT_EQ(notice("r2ChoiceNotice").toStdString(), OwnArchiveWording::switchOffExplanation);

    hasKey = false;
    // The choice is saved even though there is no key; the section warns and does not refuse.
    choice->click();
    EXPECT_TRUE(rig.settings.archiveToOwnBucket());
    EXPECT_EQ(child<NembitText>("r2SwitchNote")->plainText().toStdString(), OwnArchiveWording::switchOnNote);
    EXPECT_EQ(child<NembitNotice>("r2ChoiceNotice")->tone(), NembitNotice::Tone::warn);
    EXPECT_EQ(notice("r2ChoiceNotice").toStdString(), OwnArchiveWording::needsSyncNotice);
    save("own-r2-on-without-key");

    hasKey = true;
    // The switch is on at this point, so the first click turns it off and the second turns it on
    // again. This makes the section read hasKey afresh and end in the on state.
    choice->click();
    choice->click();
    EXPECT_FALSE(child<NembitNotice>("r2ChoiceNotice")->isVisibleTo(view.get())) << "on, with the key: nothing more";
}

TEST_F(OwnR2SectionTest, EachFieldIsARowOfTheSectionAndShowsItsWholePlaceholder) {
    QApplication::processEvents();
    for (const char* name : {"r2AccountId", "r2BucketName", "r2AccessKeyId", "r2SecretAccessKey"}) {
        auto* edit = child<QLineEdit>(name);
        edit->clear();
        QApplication::processEvents();
        // Text and contents margins both take room from the text, so they are subtracted from the
        // width. For example, a field 300 wide with 10 on either side can show a placeholder of up
        // to 280.
        const QMargins margins = edit->textMargins() + edit->contentsMargins();
        EXPECT_GE(edit->width() - margins.left() - margins.right(),
                  edit->fontMetrics().horizontalAdvance(edit->placeholderText()))
            << name << ": the placeholder is cut";
        // The row must be the direct parent; a field nested deeper inside a row would fail the
        // cast.
        EXPECT_NE(qobject_cast<SettingsRow*>(edit->parentWidget()), nullptr) << name << " sits in a settings row";
    }
}

} // namespace
} // namespace nembit
