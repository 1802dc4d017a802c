/*
 * Checks how the place for archived recordings is chosen between the service (worker), the user's
 * own bucket (direct) and nothing usable (unconfigured). The plain tests feed strings straight to
 * the rule. The fixture tests store values through AppSettings and AccountManager and read the
 * choice back through current(), so they also cover where the inputs come from.
 */
#include "account/AccountManager.h"
#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "outputs/ArchiveDestination.h"
#include "platform/secrets/MemorySecretBackend.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

using enum ArchiveDestination;

// A route counts only when its whole set is filled in: address and token for the service, account,
// key and secret for the bucket. The preference decides just when both sets are complete, so "key
// missing with preference" still gives worker.
TEST(ArchiveDestination, ResolveRule) {
    struct Case {
        const char* what;
        const char* address;
        const char* token;
        const char* account;
        const char* key;
        const char* secret;
        bool prefer;
        ArchiveDestination expected;
    };
    // Blank means spaces, tabs and Unicode spaces, but not line breaks. In the last row the U+2003
    // token rules out the service, while the "\n" account counts as filled in, which leaves
    // direct.
    const Case cases[] = {
        {"service only", "https://api", "tok", "", "", "", false, worker},
        {"both, no preference", "https://api", "tok", "a", "k", "s", false, worker},
        {"both, preference", "https://api", "tok", "a", "k", "s", true, direct},
        {"own bucket only", "https://api", "", "a", "k", "s", false, direct},
        {"blank address ignores the token", " ", "tok", "", "", "", false, unconfigured},
        {"key missing with preference", "https://api", "tok", "a", "k", "  ", true, worker},
        {"nothing", "https://api", " \t", "a", "", "s", true, unconfigured},
        {"line break counts as content", "https://api", "\n", "", "", "", false, worker},
        {"unicode space is blank", "https://api", "\u2003", "\n", "k", "s", false, direct},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(archiveDestination::resolve(c.address, c.token, c.account, c.key, c.secret, c.prefer), c.expected);
    }
    EXPECT_TRUE(archiveDestination::isConfigured(worker));
    EXPECT_TRUE(archiveDestination::isConfigured(direct));
    EXPECT_FALSE(archiveDestination::isConfigured(unconfigured));
}

class CurrentDestination : public ::testing::Test {
protected:
    // Declaration order matters: settings is built from defaults, keychain and clock, and account
    // from settings.
    UserDefaults defaults{""};
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), nullptr};
    FakeClock clock;
    AppSettings settings{defaults, keychain, {}, clock};
    AccountManager account{settings};

    ArchiveDestination current() { return archiveDestination::current(settings, account); }
    void fillKeys() {
        settings.setR2AccountId("acct");
        settings.setR2AccessKeyId("AKID");
        settings.setR2SecretAccessKey("secret");
    }
};

// The steps build on one another, so their order is part of the test.
TEST_F(CurrentDestination, FollowsTheSessionTheKeysAndTheSwitch) {
    account.setSessionToken("session");
    fillKeys();
    EXPECT_EQ(current(), worker);
    settings.setArchiveToOwnBucket(true);
    EXPECT_EQ(current(), direct);
    // The switch is still on here, yet a blank secret makes the bucket incomplete and the choice
    // returns to the service.
    settings.setR2SecretAccessKey("   ");
    EXPECT_EQ(current(), worker);
    account.setSessionToken(std::nullopt);
    EXPECT_EQ(current(), unconfigured);
}

TEST_F(CurrentDestination, BucketNamePlaysNoPart) {
    fillKeys();
    settings.setR2BucketName("");
    EXPECT_EQ(current(), direct);
}

TEST_F(CurrentDestination, BearerTokenPrefersAnySessionTokenOverTheApiToken) {
    settings.setApiToken("api");
    EXPECT_EQ(account.bearerToken(), "api");
    EXPECT_EQ(current(), worker);
    // An empty string is still a present session token, unlike std::nullopt, so it hides the API
    // token set above and leaves the service without a usable one.
    account.setSessionToken("");
    EXPECT_EQ(account.bearerToken(), "") << "a blank session token still wins";
    EXPECT_EQ(current(), unconfigured);
}

TEST(ArchiveDestination, UnconfiguredNotice) {
    EXPECT_EQ(archiveDestination::unconfiguredNotice(unconfigured),
              "No archive is set up. Sign in to nembit to back up recordings, or add your own R2 bucket under "
              "Settings \u203A Account \u203A Your own R2 bucket.");
    EXPECT_EQ(archiveDestination::unconfiguredNotice(worker), std::nullopt);
    EXPECT_EQ(archiveDestination::unconfiguredNotice(direct), std::nullopt);
}

} // namespace
} // namespace nembit
