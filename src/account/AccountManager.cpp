#include "account/AccountManager.h"

#include "app/AppSettings.h"

namespace nembit {

AccountManager::AccountManager(AppSettings& settings) : settings_(settings) {}

AccountManager& AccountManager::shared() {
    static AccountManager manager(AppSettings::shared());
    return manager;
}

std::string AccountManager::bearerToken() const {
    if (sessionToken_) return *sessionToken_;
    return settings_.apiToken();
}

} // namespace nembit
