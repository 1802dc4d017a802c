#include "account/AccountManager.h"
#include "account/AccountWording.h"
#include "settings/AccountSettingsModel.h"
#include "support/AccountRig.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

class AccountSettingsModelTest : public ::testing::Test {
protected:
    test::AccountRig rig;
    AccountSettingsModel model{*rig.account};

    void SetUp() override {
        rig.peer.addAccount({.id = "u-9", .email = "ann@example.test", .password = "Correct-horse-1",
                             .fullName = "Ann Lee", .verified = true, .mfaCode = "246810"});
    }
    void settle() { ASSERT_TRUE(rig.main.executor().drainUntil([&] { return !rig.account->isWorking(); })); }
    void signIn() {
        ASSERT_EQ(rig.signIn("ann@example.test", "Correct-horse-1", "246810"), nullptr);
        rig.main.drain();
    }
};

TEST_F(AccountSettingsModelTest, TheFormMaySendOnlyWhatCouldSucceed) {
    const struct {
        const char* email;
        const char* password;
        bool registering;
        const char* name;
        bool can;
    } cases[] = {
        {"a@", "12345678", false, "", true},
        {"ann.example.test", "12345678", false, "", false},
        {"ann@example.test", "1234567", false, "", false},
        {"ann@example.test", "1234567", true, "Ann", false},
        {"ann@example.test", "12345678", true, "Ann", true},
        {"ann@example.test", "12345678", true, " \t", true},
        {" ann@example.test ", "        ", false, "", true},
    };
    for (const auto& c : cases) {
        model.setRegisterMode(c.registering);
        model.setEmail(c.email);
        model.setPassword(c.password);
        model.setFullName(c.name);
        EXPECT_EQ(model.canSubmit(), c.can) << c.email << " / " << c.password;
    }
}

TEST_F(AccountSettingsModelTest, TheTwoStepStepOpensRefusesAndSignsInWithTheCodeTrimmed) {
    model.setEmail("ann@example.test");
    model.setPassword("Correct-horse-1");
    model.submit();
    settle();
    ASSERT_TRUE(model.isTwoStepOpen());
    EXPECT_FALSE(model.codeProblem()) << "a first ask shows no refusal";
    EXPECT_FALSE(model.status());
    model.setMfaCode(" \t ");
    EXPECT_FALSE(model.canSubmit()) << "spaces and tabs are no code";
    model.setMfaCode("000000");
    model.submit();
    settle();
    EXPECT_EQ(model.codeProblem(), AccountWording::codeRejected);
    EXPECT_EQ(model.mfaCode(), "") << "a refused code is cleared";
    model.setRegisterMode(true);
    EXPECT_FALSE(model.isTwoStepOpen()) << "no sheet in create mode";
    model.setRegisterMode(false);
    ASSERT_TRUE(model.isTwoStepOpen());
    model.setMfaCode(" 246810\t");
    model.submit();
    settle();
    EXPECT_TRUE(model.isSignedIn());
    EXPECT_FALSE(model.isTwoStepOpen());
    EXPECT_EQ(model.password(), "");
    EXPECT_NE(rig.peer.receivedAt("/auth/login").back().body.find(R"("mfaCode":"246810")"), std::string::npos);
}

TEST_F(AccountSettingsModelTest, OutcomesBesideTheButton) {
    model.setEmail("ann@example.test");
    model.setPassword("Wrong-password-1");
    model.submit();
    settle();
    ASSERT_TRUE(model.status());
    EXPECT_EQ(model.status()->kind, Toast::Kind::failure);
    EXPECT_EQ(model.status()->message, "Incorrect email or password.");
    EXPECT_EQ(model.password(), "Wrong-password-1") << "a failure keeps the fields";

    model.setRegisterMode(true);
    model.setEmail("new@example.test");
    model.setPassword("Long-enough-pass-1");
    model.setFullName("New Person");
    model.submit();
    settle();
    EXPECT_FALSE(model.isRegisterMode()) << "back to signing in";
    EXPECT_EQ(model.status()->message, AccountWording::registeredNotice);
    EXPECT_EQ(model.status()->kind, Toast::Kind::success);
    EXPECT_EQ(model.password(), "");
    EXPECT_EQ(model.email(), "new@example.test");
    EXPECT_TRUE(rig.peer.hasAccount("new@example.test"));
}

TEST_F(AccountSettingsModelTest, ARefusedSignOutEverywhereStaysSignedInWithItsReason) {
    signIn();
    rig.peer.answerNext("POST", "/auth/logout-everywhere", 503, R"({"error":"The service is busy."})");
    model.signOutEverywhere();
    settle();
    rig.main.drain();
    EXPECT_TRUE(model.isSignedIn());
    EXPECT_EQ(model.sessionProblem(), "The service is busy.");
    model.signOutEverywhere();
    settle();
    rig.main.drain();
    EXPECT_FALSE(model.isSignedIn());
}

TEST_F(AccountSettingsModelTest, DeletionOutcomesLandInTheSheetOrOnThePageOnceItIsClosed) {
    signIn();
    model.openDeletion();
    EXPECT_FALSE(model.canDelete()) << "no password yet";
    model.setDeletionPassword("   ");
    EXPECT_TRUE(model.canDelete()) << "a password of spaces is a password";
    const struct {
        const char* password;
        const char* code;
        bool closeFirst;
        std::string problem;
        bool onPage;
    } steps[] = {
        {"Correct-horse-1", "", false, AccountManager::twoStepHint(false), false},
        {"Correct-horse-1", "000000", false, AccountManager::twoStepHint(true), false},
        {"Wrong-password-1", "246810", true, "", true},
    };
    for (const auto& step : steps) {
        if (!model.isDeletionOpen()) model.openDeletion();
        model.setDeletionPassword(step.password);
        if (model.deletionNeedsCode()) model.setDeletionCode(step.code);
        model.confirmDeletion();
        if (step.closeFirst) model.closeDeletion();
        settle();
        rig.main.drain();
        if (step.onPage) {
            ASSERT_TRUE(model.lostDeletionProblem()) << step.password;
            EXPECT_FALSE(model.lostDeletionProblem()->empty());
        } else {
            EXPECT_TRUE(model.deletionNeedsCode());
            EXPECT_EQ(model.deletionProblem(), step.problem);
            EXPECT_EQ(model.deletionPassword(), step.password) << "the fields keep what was typed";
        }
        EXPECT_TRUE(rig.peer.hasAccount("ann@example.test"));
    }
    model.openDeletion();
    EXPECT_FALSE(model.deletionNeedsCode()) << "each opening starts empty";
    model.setDeletionPassword("Correct-horse-1");
    model.confirmDeletion();
    settle();
    rig.main.drain();
    ASSERT_TRUE(model.deletionNeedsCode());
    model.setDeletionCode("246810");
    model.confirmDeletion();
    model.closeDeletion(); // Escape while the request is on its way.
    settle();
    rig.main.drain();
    EXPECT_FALSE(rig.peer.hasAccount("ann@example.test"));
    EXPECT_FALSE(model.isSignedIn());
    EXPECT_EQ(model.status()->message, AccountWording::accountDeleted) << "success is told even after Escape";
}

} // namespace
} // namespace nembit
