#include "wiring/ProductionSync.h"

#include "account/AccountManager.h"
#include "app/AppSettings.h"
#include "base/AppPaths.h"
#include "platform/http/HttpClient.h"
#include "sync/crypto/SyncTokenSource.h"

namespace nembit {

namespace {

class AccountTokenSource final : public SyncTokenSource {
public:
    explicit AccountTokenSource(const AccountManager& account) : account_(account) {}
    std::optional<std::string> sessionToken() const override { return account_.sessionToken(); }

private:
    const AccountManager& account_;
};

} // namespace

std::filesystem::path syncDownloadFolder(const AppPaths& paths) {
    return paths.applicationSupport() / "Sync" / "Downloads";
}

std::optional<SyncClient> currentSyncClient(const AccountManager& account, const AppPaths& paths) {
    return SyncClient::current(AccountTokenSource(account), AppSettings::apiHost, HttpClient::shared(),
                               syncDownloadFolder(paths));
}

std::optional<SyncClient> currentSyncClient() { return currentSyncClient(AccountManager::shared(), AppPaths::shared()); }

} // namespace nembit
