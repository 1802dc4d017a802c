#pragma once

#include <optional>
#include <string>

namespace nembit {

class AppSettings;

// The signed-in account of the Nembit service; main thread.
class AccountManager {
public:
    explicit AccountManager(AppSettings& settings);
    static AccountManager& shared();

    // The service's bearer token while signed in.
    const std::optional<std::string>& sessionToken() const { return sessionToken_; }
    void setSessionToken(std::optional<std::string> token) { sessionToken_ = std::move(token); }
    // The session token whenever there is one (even a blank one), else the
    // settings' API token; read anew at each call.
    std::string bearerToken() const;

private:
    AppSettings& settings_;
    std::optional<std::string> sessionToken_;
};

} // namespace nembit
