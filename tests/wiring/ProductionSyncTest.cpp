#include "wiring/ProductionSync.h"

#include "account/AccountManager.h"
#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

TEST(ProductionSync, TheClientFollowsTheAccountsSession) {
    test::TempDir dir;
    const auto paths = AppPaths::underRoot(dir.path());
    UserDefaults defaults{""};
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), nullptr};
    FakeClock clock;
    AppSettings settings{defaults, keychain, {}, clock};
    AccountManager account{settings};

    EXPECT_FALSE(currentSyncClient(account, paths).has_value()) << "nobody signed in";

    account.setSessionToken("session-1");
    const auto client = currentSyncClient(account, paths);
    ASSERT_TRUE(client.has_value());
    EXPECT_EQ(client->baseURL(), AppSettings::apiHost) << "the service's one fixed address";
    EXPECT_TRUE(syncDownloadFolder(paths).string().starts_with(paths.dataRoot().string()))
        << "archive downloads stay on the library's own disk";

    account.setSessionToken(std::nullopt);
    EXPECT_FALSE(currentSyncClient(account, paths).has_value()) << "signed out again";
}

} // namespace
} // namespace nembit
