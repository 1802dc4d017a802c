#pragma once

#include "account/AccountUsage.h"
#include "account/NembitAccount.h"
#include "base/Signal.h"

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace nembit {

class AppSettings;
class KeychainStore;
class NembitService;
class UserDefaults;

// The signed-in account of the Nembit service: the session token (kept only in
// the keyring), the profile and the usage report, and the account's requests.
// Main thread; requests run on the background executor and answer on the main
// one. Every other client of the service takes its token from here.
class AccountManager {
public:
    static constexpr std::string_view sessionTokenItem = "nembit.session.token";
    static constexpr std::string_view profileKey = "nembit_account_profile";
    static constexpr std::string_view usageKey = "nembit_account_usage";

    struct Dependencies {
        const NembitService& service;
        KeychainStore& keychain;
        UserDefaults& defaults;
        AppSettings& settings;
    };
    // Nothing, or the failure (an AccountError, whose what() is the sentence to show).
    using Done = std::function<void(std::exception_ptr)>;

    explicit AccountManager(Dependencies deps);
    // Signed out, with no service address and nothing kept: for callers that
    // only need the bearer-token rules.
    explicit AccountManager(AppSettings& settings);
    ~AccountManager();
    AccountManager(const AccountManager&) = delete;
    AccountManager& operator=(const AccountManager&) = delete;

    static AccountManager& shared();

    // Told after any of account, usage, isWorking or the token changed.
    Signal<> changed;

    const std::optional<NembitAccount>& account() const { return account_; }
    const std::optional<AccountUsage>& usage() const { return usage_; }
    bool isWorking() const { return isWorking_; }
    const std::optional<std::string>& sessionToken() const { return sessionToken_; }
    bool isSignedIn() const { return account_.has_value() && sessionToken_.has_value(); }

    // The service the account talks to, for the other clients of it.
    const NembitService& service() const;
    // The service's base address; throws AccountError::noHost.
    std::string baseURL() const;
    // The session token, readable from any thread (for clients whose requests
    // are built off the main thread).
    std::optional<std::string> currentToken() const;

    // The session token whenever there is one (even a blank one), else the
    // settings' service token entered for development.
    std::string bearerToken() const;
    // Adopts a token in memory only; for tests of callers.
    void setSessionToken(std::optional<std::string> token);

    void signIn(const std::string& email, const std::string& password, const std::optional<std::string>& code,
                Done done);
    void registerAccount(const std::string& email, const std::string& password,
                         const std::optional<std::string>& fullName, Done done);
    void resendVerification(const std::string& email, Done done);
    // True when the profile was refreshed; never fails. A 401 ends the session.
    void refreshProfile(std::function<void(bool)> done = {});
    void refreshUsage(std::function<void()> done = {});
    // Always ends signed out, whatever the service answers.
    void signOut(std::function<void()> done = {});
    void signOutEverywhere(Done done);
    void deleteAccount(const std::string& password, const std::optional<std::string>& code, Done done);

    // Whether the account offers the service's managed AI now.
    bool offersManagedAI() const;

    void storeSession(const std::string& token, const NembitAccount& profile);
    void clearSession();

    static std::string twoStepHint(bool lastCodeRefused);
    static std::optional<NembitAccount> accountFromReply(const json::Json& body);
    static std::optional<AccountUsage> usageFromReply(const json::Json& body);

private:
    struct Detached;
    void setWorking(bool working);
    void setToken(std::optional<std::string> token);
    void adoptProfile(const NembitAccount& profile);
    void adoptUsage(const AccountUsage& usage);
    // Runs one request that succeeds on `success`; `onSuccess` runs first.
    void simpleRequest(std::string method, std::string path, std::optional<json::Json> body, bool bearer,
                       int success, std::function<void()> onSuccess, Done done);

    std::unique_ptr<Detached> detached_;
    const NembitService& service_;
    KeychainStore& keychain_;
    UserDefaults& defaults_;
    AppSettings& settings_;

    std::optional<NembitAccount> account_;
    std::optional<AccountUsage> usage_;
    bool isWorking_ = false;
    std::optional<std::string> sessionToken_;
    mutable std::mutex tokenMutex_;
    std::optional<std::string> tokenCopy_;
    // Guards every callback against a manager that has gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace nembit
