/*
 * Checks what the sync wiring derives from the account at the moment of each call: a client, there
 * only while a session token is set, and a journal file named after an account. Each test takes
 * one account through several states and asks again after each, so an answer kept from an earlier
 * state would fail.
 */
#include "wiring/ProductionSync.h"

#include "account/AccountManager.h"
#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "sync/account/SyncLibraryOwner.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

// The production parts the sync wiring reads, over a temporary folder.
class ProductionSync : public ::testing::Test {
protected:
    test::TempDir dir;
    AppPaths paths = AppPaths::underRoot(dir.path());
    UserDefaults defaults{""};
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), nullptr};
    FakeClock clock;
    // Declaration order matters from here: settings are built from the defaults, keychain and
    // clock above, and the account from the settings, so each must follow what it uses.
    AppSettings settings{defaults, keychain, {}, clock};
    AccountManager account{settings};
};

TEST_F(ProductionSync, TheClientFollowsTheAccountsSession) {

    EXPECT_FALSE(currentSyncClient(account, paths).has_value()) << "nobody signed in";

    // A token alone, with no profile stored, is enough for a client.
    account.setSessionToken("session-1");
    const auto client = currentSyncClient(account, paths);
    ASSERT_TRUE(client.has_value());
    EXPECT_EQ(client->baseURL(), AppSettings::apiHost) << "the service's one fixed address";
    EXPECT_TRUE(syncDownloadFolder(paths).string().starts_with(paths.dataRoot().string()))
        << "archive downloads stay on the library's own disk";

    account.setSessionToken(std::nullopt);
    EXPECT_FALSE(currentSyncClient(account, paths).has_value()) << "signed out again";
}

// While no engine listens, local changes go to the journal of the account
// signed in now, not of the account that owned the library before.
TEST_F(ProductionSync, LocalChangesAreJournaledForTheSignedInAccount) {
    // Looks the journal up anew on each call, so the same lambda shows the effect of every step
    // below.
    auto journalName = [&] { return currentOwnerJournal(paths, defaults, account).file()->filename().string(); };

    EXPECT_EQ(journalName(), "journal-unowned.json") << "nobody owns the library yet";
    // With nobody signed in, the stored owner decides the name.
    SyncLibraryOwner::store(defaults, "earlier-account");
    EXPECT_EQ(journalName(), "journal-" + SyncLibraryOwner::tag("earlier-account") + ".json") << "signed out";
    NembitAccount profile;
    profile.id = "account-7";
    profile.email = "seven@example.com";
    // The owner stored above is another account, so the name expected next shows that the
    // signed-in account comes before it.
    account.storeSession("session-7", profile);
    EXPECT_EQ(journalName(), "journal-" + SyncLibraryOwner::tag("account-7") + ".json");
    EXPECT_EQ(currentOwnerJournal(paths, defaults, account).file()->parent_path(), paths.applicationSupport() / "Sync");
}

} // namespace
} // namespace nembit
