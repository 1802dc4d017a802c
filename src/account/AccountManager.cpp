/*
 * Keeps one service session consistent across memory, the keyring and the user defaults, and runs
 * the requests that start, refresh or end it. Requests check first that the service has an
 * address, then send with a weak handle on the manager, so a late reply to a destroyed manager is
 * dropped. Replies change state through storeSession, clearSession and the adopt helpers, which
 * update the stored copies too. The token lives twice: one copy for the main thread, one behind a
 * mutex for other threads. Listeners are signalled after related fields have changed together, so
 * they don't see half of an update.
 */
#include "account/AccountManager.h"

#include "account/AccountError.h"
#include "account/NembitService.h"
#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/Executor.h"
#include "base/Log.h"
#include "base/UserDefaults.h"
#include "platform/http/HttpClient.h"
#include "platform/secrets/MemorySecretBackend.h"

namespace nembit {

namespace {

// Given to each request separately; a successful sign-in sends two in a row, auth/login and then
// auth/me.
constexpr auto kTimeout = std::chrono::seconds(60);

// A body that is not an object, a missing key, a value of another type and a record that fails to
// decode all give nullopt, so callers handle one kind of bad reply and no exception reaches a
// reply callback.
template <typename T>
std::optional<T> recordUnder(const json::Json& body, const char* key) {
    if (!body.is_object()) return std::nullopt;
    const auto it = body.find(key);
    if (it == body.end() || !it->is_object()) return std::nullopt;
    try {
        return json::decode<T>(*it);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Stored data that no longer parses or decodes counts as absent, so a stale cache can't stop the
// manager from being built.
template <typename T>
std::optional<T> cached(const UserDefaults& defaults, std::string_view key) {
    const auto data = defaults.data(key);
    if (!data) return std::nullopt;
    try {
        return json::decode<T>(json::parse(*data));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

template <typename T>
void cache(UserDefaults& defaults, std::string_view key, const T& value) {
    try {
        defaults.setData(key, json::dump(json::encode(value)));
    } catch (const std::exception&) {
        // The record stays in memory; the cache is only a head start at launch.
    }
}

} // namespace

// Backing objects for a manager without real dependencies. Member order matters: the service is
// built over http, so http must come first and is destroyed after it.
struct AccountManager::Detached {
    HttpClient http;
    NembitService service{"", http, Executor::background()};
    UserDefaults defaults{""};
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), nullptr};
};

AccountManager::AccountManager(Dependencies deps)
    : service_(deps.service), keychain_(deps.keychain), defaults_(deps.defaults), settings_(deps.settings) {
    auto token = keychain_.read(sessionTokenItem);
    // An empty stored token counts as signed out; otherwise it would hide the settings' token in
    // bearerToken().
    if (token && token->empty()) token.reset();
    setToken(std::move(token));
    account_ = cached<NembitAccount>(defaults_, profileKey);
    usage_ = cached<AccountUsage>(defaults_, usageKey);
    // A cached profile or usage report means nothing without a token, so both are dropped from
    // memory here; the entries in the defaults are not touched.
    if (!sessionToken_) {
        account_.reset();
        usage_.reset();
    }
}

// The references bind to objects inside detached_, which works because detached_ is declared
// before them in the class and so is initialised first.
AccountManager::AccountManager(AppSettings& settings)
    : detached_(std::make_unique<Detached>()),
      service_(detached_->service),
      keychain_(detached_->keychain),
      defaults_(detached_->defaults),
      settings_(settings) {}

// Defined here because destroying the unique_ptr needs the complete Detached type, which the
// header only declares.
AccountManager::~AccountManager() = default;

AccountManager& AccountManager::shared() {
    static AccountManager manager(Dependencies{NembitService::shared(), KeychainStore::shared(),
                                               UserDefaults::standard(), AppSettings::shared()});
    return manager;
}

const NembitService& AccountManager::service() const { return service_; }

std::string AccountManager::baseURL() const { return service_.baseURL(); }

// Returns a copy made under the lock; sessionToken_ itself is unguarded and belongs to the main
// thread.
std::optional<std::string> AccountManager::currentToken() const {
    std::lock_guard lock(tokenMutex_);
    return tokenCopy_;
}

std::string AccountManager::bearerToken() const {
    if (sessionToken_) return *sessionToken_;
    return settings_.apiToken();
}

void AccountManager::setSessionToken(std::optional<std::string> token) {
    setToken(std::move(token));
    changed();
}

// The one place that writes either copy of the token, so they can't drift apart. It doesn't
// signal, which lets callers change the profile as well and then signal once.
void AccountManager::setToken(std::optional<std::string> token) {
    sessionToken_ = std::move(token);
    std::lock_guard lock(tokenMutex_);
    tokenCopy_ = sessionToken_;
}

void AccountManager::setWorking(bool working) {
    isWorking_ = working;
    changed();
}

// Updates memory first, so a failed cache write still leaves the new profile in use. The caller
// must signal the change.
void AccountManager::adoptProfile(const NembitAccount& profile) {
    account_ = profile;
    cache(defaults_, profileKey, profile);
}

void AccountManager::adoptUsage(const AccountUsage& usage) {
    usage_ = usage;
    cache(defaults_, usageKey, usage);
}

// Signals only after both token and profile are set, because isSignedIn() needs the two together.
void AccountManager::storeSession(const std::string& token, const NembitAccount& profile) {
    keychain_.queueWrite(token, std::string(sessionTokenItem));
    setToken(token);
    adoptProfile(profile);
    changed();
}

// Removes the stored copies as well as those in memory; anything left in the keyring or defaults
// would be loaded again at the next launch.
void AccountManager::clearSession() {
    keychain_.queueRemove(std::string(sessionTokenItem));
    defaults_.remove(profileKey);
    defaults_.remove(usageKey);
    setToken(std::nullopt);
    account_.reset();
    usage_.reset();
    changed();
}

std::optional<NembitAccount> AccountManager::accountFromReply(const json::Json& body) {
    return recordUnder<NembitAccount>(body, "user");
}

// Serves both replies that carry usage, auth/me and usage, which hold it under the same key.
std::optional<AccountUsage> AccountManager::usageFromReply(const json::Json& body) {
    return recordUnder<AccountUsage>(body, "usage");
}

std::string AccountManager::twoStepHint(bool lastCodeRefused) {
    if (lastCodeRefused)
        return "That code was not accepted. Codes change every 30 seconds, so enter the current one, or one of your "
               "recovery codes.";
    return "Enter the six digit code from your authenticator app, or one of your recovery codes.";
}

// Needs a signed-in account and a known notes allowance. With a source other than "none", 3
// available and no reason against it the answer is true; with 0 available, or any reason given, it
// is false.
bool AccountManager::offersManagedAI() const {
    if (!isSignedIn() || !usage_ || !usage_->notes) return false;
    const auto& notes = *usage_->notes;
    return notes.source != "none" && notes.available > 0 && !notes.unavailableReason;
}

void AccountManager::signIn(const std::string& email, const std::string& password,
                            const std::optional<std::string>& code, Done done) {
    setWorking(true);
    json::Json body{{"email", email}, {"password", password}};
    // A blank code is left out of the body rather than sent as an empty string.
    if (code && !code->empty()) body["mfaCode"] = *code;
    ServiceRequest request{"POST", "auth/login", std::move(body), std::nullopt, kTimeout};
    std::weak_ptr<int> alive = alive_;
    // Working is switched off before the caller is told, so the callback already sees an idle
    // manager and may start another request.
    auto finish = [this, alive, done](std::exception_ptr failure) {
        if (alive.expired()) return;
        setWorking(false);
        if (done) done(failure);
    };
    // baseURL() throws when there is no address. Asking here turns that into an ordinary failure
    // answer, delivered before signIn returns.
    try {
        (void)service_.baseURL();
    } catch (...) {
        finish(std::current_exception());
        return;
    }
    service_.sendAsync(std::move(request), [this, alive, finish](std::optional<ServiceReply> reply,
                                                                 std::exception_ptr failure) {
        if (alive.expired()) return;
        if (failure) return finish(failure);
        const auto token = NembitService::textIn(reply->body, "token");
        const auto profile = accountFromReply(reply->body);
        // A 200 without a usable token or profile is a failure too, and nothing is stored.
        if (reply->status != 200 || !token || !profile)
            return finish(std::make_exception_ptr(NembitService::errorFromReply(reply->status, reply->body)));
        // Must come before refreshProfile, which reads the session token and gives up without one.
        storeSession(*token, *profile);
        logLine("AccountManager", "signed in");
        // The refresh result is ignored: the login reply already supplied a profile, so a network
        // error here still ends as a successful sign-in. Working stays on until the refresh
        // answers.
        refreshProfile([finish](bool) { finish(nullptr); });
    });
}

// Shared path for requests whose reply body matters only on failure. Exactly one status counts as
// success: with 202 expected, even a 200 is reported as an error.
void AccountManager::simpleRequest(std::string method, std::string path, std::optional<json::Json> body, bool bearer,
                                   int success, std::function<void()> onSuccess, Done done) {
    setWorking(true);
    std::weak_ptr<int> alive = alive_;
    auto finish = [this, alive, done](std::exception_ptr failure) {
        if (alive.expired()) return;
        setWorking(false);
        if (done) done(failure);
    };
    ServiceRequest request{std::move(method), std::move(path), std::move(body), std::nullopt, kTimeout};
    // Uses the session token alone, not bearerToken(), so the settings' token is not sent for
    // account actions.
    if (bearer) request.bearerToken = sessionToken_;
    try {
        (void)service_.baseURL();
    } catch (...) {
        finish(std::current_exception());
        return;
    }
    service_.sendAsync(std::move(request), [alive, success, onSuccess = std::move(onSuccess),
                                            finish](std::optional<ServiceReply> reply, std::exception_ptr failure) {
        // Also protects onSuccess, whose callers capture a bare this; it must stay ahead of that
        // call.
        if (alive.expired()) return;
        if (failure) return finish(failure);
        if (reply->status != success)
            return finish(std::make_exception_ptr(NembitService::errorFromReply(reply->status, reply->body)));
        // Runs before finish, so after a deletion the session is already cleared when the caller
        // hears of it.
        if (onSuccess) onSuccess();
        finish(nullptr);
    });
}

void AccountManager::registerAccount(const std::string& email, const std::string& password,
                                     const std::optional<std::string>& fullName, Done done) {
    json::Json body{{"email", email}, {"password", password}};
    if (fullName && !fullName->empty()) body["fullName"] = *fullName;
    // Registering stores no session; the user still has to sign in.
    simpleRequest("POST", "auth/register", std::move(body), false, 202, {}, std::move(done));
}

void AccountManager::resendVerification(const std::string& email, Done done) {
    simpleRequest("POST", "auth/resend-verification", json::Json{{"email", email}}, false, 202, {}, std::move(done));
}

// Unlike signOut, a failure leaves this session in place, since it is cleared only after a 200.
void AccountManager::signOutEverywhere(Done done) {
    simpleRequest("POST", "auth/logout-everywhere", std::nullopt, true, 200, [this] { clearSession(); },
                  std::move(done));
}

// A refused password or code leaves the user signed in with everything kept; only a 200 clears the
// session.
void AccountManager::deleteAccount(const std::string& password, const std::optional<std::string>& code, Done done) {
    json::Json body{{"password", password}};
    if (code && !code->empty()) body["mfaCode"] = *code;
    simpleRequest("DELETE", "auth/account", std::move(body), true, 200, [this] { clearSession(); }, std::move(done));
}

// Leaves isWorking alone and reports every failure as false. Without a token or an address it
// answers before returning.
void AccountManager::refreshProfile(std::function<void(bool)> done) {
    auto answer = [done](bool refreshed) {
        if (done) done(refreshed);
    };
    if (!sessionToken_) return answer(false);
    try {
        (void)service_.baseURL();
    } catch (const std::exception&) {
        return answer(false);
    }
    // Copied so that the reply can be compared with whatever session is current when it arrives.
    // If the user signs out meanwhile, sessionToken_ is empty, differs from the copy, and the
    // reply is discarded.
    const std::string token = *sessionToken_;
    std::weak_ptr<int> alive = alive_;
    service_.sendAsync(ServiceRequest{"GET", "auth/me", std::nullopt, token, kTimeout},
                       [this, alive, token, answer](std::optional<ServiceReply> reply, std::exception_ptr failure) {
                           if (alive.expired()) return;
                           // A reply for a session that has since ended or changed is not this session's.
                           if (failure || sessionToken_ != token) return answer(false);
                           // Reached only while the token that was sent is still current, so a
                           // late 401 for an old session can't end a newer one.
                           if (reply->status == 401) {
                               logLine("AccountManager", "the service no longer accepts this session; signed out");
                               clearSession();
                               return answer(false);
                           }
                           // Any other status, such as 500, keeps the profile already held.
                           const auto profile = reply->status == 200 ? accountFromReply(reply->body) : std::nullopt;
                           if (!profile) return answer(false);
                           adoptProfile(*profile);
                           // Usage is optional in this reply; without it the earlier report stays.
                           if (auto usage = usageFromReply(reply->body)) adoptUsage(*usage);
                           changed();
                           answer(true);
                       });
}

// Only a usable 200 changes anything. A 401 here does not end the session; refreshProfile does
// that.
void AccountManager::refreshUsage(std::function<void()> done) {
    auto answer = [done] {
        if (done) done();
    };
    if (!sessionToken_) return answer();
    try {
        (void)service_.baseURL();
    } catch (const std::exception&) {
        return answer();
    }
    const std::string token = *sessionToken_;
    std::weak_ptr<int> alive = alive_;
    service_.sendAsync(ServiceRequest{"GET", "usage", std::nullopt, token, kTimeout},
                       [this, alive, token, answer](std::optional<ServiceReply> reply, std::exception_ptr failure) {
                           if (alive.expired()) return;
                           // The failure test comes first because the reply is read only when
                           // there was none.
                           if (!failure && sessionToken_ == token && reply->status == 200) {
                               if (auto usage = usageFromReply(reply->body)) {
                                   adoptUsage(*usage);
                                   changed();
                               }
                           }
                           answer();
                       });
}

void AccountManager::signOut(std::function<void()> done) {
    setWorking(true);
    std::weak_ptr<int> alive = alive_;
    // Runs whether or not a request was sent, and clears the session before working goes off, so
    // listeners don't see an idle manager that is still signed in.
    auto finish = [this, alive, done] {
        if (alive.expired()) return;
        clearSession();
        logLine("AccountManager", "signed out");
        setWorking(false);
        if (done) done();
    };
    bool canSend = sessionToken_.has_value();
    if (canSend) {
        try {
            (void)service_.baseURL();
        } catch (const std::exception&) {
            canSend = false;
        }
    }
    // With no token or no address there is nobody to tell, so the sign-out completes locally
    // before this returns.
    if (!canSend) return finish();
    // Both reply and failure are ignored. The local session is cleared only once one of them
    // arrives, so until then the manager still holds the token and shows as working.
    service_.sendAsync(ServiceRequest{"POST", "auth/logout", std::nullopt, sessionToken_, kTimeout},
                       [finish](std::optional<ServiceReply>, std::exception_ptr) { finish(); });
}

} // namespace nembit
