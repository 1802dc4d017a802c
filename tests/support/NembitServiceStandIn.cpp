/*
 * Runs an account and sharing service in memory behind a loopback HTTP server, so a client can be
 * tested against real requests. Each route set up by install() goes through one wrapper, which
 * logs the request, wakes waiting tests and then sends a queued canned reply or calls the real
 * handler. Handlers and the test-side methods meet in one State under one mutex, which is not
 * recursive: its helpers expect the lock to be held already. State must exist before install(),
 * because the handlers keep a reference to it, and it must outlive the last running handler.
 */
#include "support/NembitServiceStandIn.h"

#include "base/Uuid.h"
#include "support/SyncServerStandIn.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace nembit::test {

namespace {

using Json = nlohmann::json;

// Turns 24 random bytes into 48 lowercase hex characters, high half first: the byte 0xA7 becomes
// "a7".
std::string randomToken() {
    unsigned char bytes[24];
    systemRandomBytes(bytes, sizeof bytes);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

void reply(httplib::Response& out, int status, const Json& body) {
    out.status = status;
    out.set_content(body.dump(), "application/json");
}

// Parses without exceptions, so broken JSON gives a discarded value that is not an object. That,
// an empty body and a bare array all come back as an empty object, and handlers need no error path
// of their own.
Json bodyOf(const httplib::Request& in) {
    auto parsed = Json::parse(in.body, nullptr, false);
    return parsed.is_object() ? parsed : Json::object();
}

// A missing key and a value of another type both read as an empty string, so callers test for
// emptiness alone.
std::string textIn(const Json& body, const char* key) {
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

// Everything here is guarded by `mutex`. The member functions do not lock, so a handler can call
// them while it holds the lock.
struct NembitServiceStandIn::State {
    mutable std::mutex mutex;
    std::map<std::string, Account> accounts; // by e-mail
    // Counts failed sign-ins since the last full success. Only the login route changes it.
    std::map<std::string, int> failures;     // by e-mail
    std::map<std::string, std::string> tokens; // token -> e-mail
    std::map<std::string, std::string> archive; // recording id -> bytes
    std::vector<Json> shares;
    int lockAfter = 5;
    std::string lockedUntil = "2030-01-01T12:30:00Z";
    Json usage = defaultUsage();
    // A default-made `until` is not valid and means no wait. Being a shared future, it can be
    // copied out of the queue along with the rest.
    struct Canned {
        int status;
        std::string body, contentType;
        std::shared_future<void> until;
    };
    // Replies for one key are used up in the order they were queued.
    std::map<std::string, std::vector<Canned>> canned; // "METHOD /path"
    std::vector<Received> received;
    mutable std::condition_variable receivedMore;

    // Leaves out the password and the two-step code, and omits "fullName" entirely when there is
    // none rather than sending null.
    Json userJson(const Account& a) const {
        Json u{{"id", a.id}, {"email", a.email}, {"emailVerified", a.verified}, {"role", a.role}};
        if (a.fullName) u["fullName"] = *a.fullName;
        return u;
    }
    // The account a bearer header names, or none.
    Account* bearer(const httplib::Request& in) const {
        // The prefix test is case-sensitive, and 7 is the length of "Bearer " with its space. A
        // token whose account no longer exists also gives null. The pointer leads into `accounts`,
        // so use it only under the lock and before that entry is erased.
        const auto header = in.get_header_value("Authorization");
        if (header.rfind("Bearer ", 0) != 0) return nullptr;
        const auto it = tokens.find(header.substr(7));
        if (it == tokens.end()) return nullptr;
        const auto account = accounts.find(it->second);
        return account == accounts.end() ? nullptr : const_cast<Account*>(&account->second);
    }
    void dropTokensOf(const std::string& email) {
        // erase() hands back the next iterator. Advancing an erased one would be undefined, so the
        // loop steps forward only when it keeps the entry.
        for (auto it = tokens.begin(); it != tokens.end();) {
            if (it->second == email) it = tokens.erase(it);
            else ++it;
        }
    }
};

// The figures agree with each other: 10737418240 - 1048576 = 10736369664 bytes remaining, about
// 0.01 percent used, and 36000 seconds is 10 hours. Keep them in step when changing one. The
// routes here never update them, so uploads and shares leave the report as it was.
Json NembitServiceStandIn::defaultUsage() {
    return Json{{"periodYm", "2026-12"},
                {"storage",
                 {{"usedBytes", 1048576},
                  {"quotaBytes", 10737418240LL},
                  {"remainingBytes", 10736369664LL},
                  {"percentUsed", 0.01},
                  {"objectCount", 3}}},
                {"aiCredits", {{"used", 4}, {"limit", 100}, {"remaining", 96}}},
                {"emails", {{"sent", 1}, {"limit", 50}, {"remaining", 49}}},
                {"shares", {{"active", 2}, {"limit", 20}, {"remaining", 18}}},
                {"notes", {{"source", "plan"}, {"available", 40}, {"providers", {"anthropic"}}}},
                {"backup", {{"retentionDays", 90}}},
                {"transcription", {{"source", "plan"}, {"availableSeconds", 36000.0}, {"hoursAbout", 10.0}}}};
}

// The state is made in the initializer list because install() binds its handlers to it. The sync
// part comes last, as it is handed this object with its server and state in place.
NembitServiceStandIn::NembitServiceStandIn() : state_(std::make_unique<State>()) {
    install();
    sync_ = std::make_unique<SyncServerStandIn>(*this);
}

NembitServiceStandIn::NembitServiceStandIn(const TestCertificates& certificates)
    : server_(certificates), state_(std::make_unique<State>()) {
    install();
    sync_ = std::make_unique<SyncServerStandIn>(*this);
}

NembitServiceStandIn::~NembitServiceStandIn() {
    // No sync handler may still run once its state is gone.
    sync_->reset();
    // Members are destroyed in reverse order, so the state would go before the server. Waiting
    // until the server has stopped running keeps a late handler from touching freed state.
    server_.server().stop();
    while (server_.server().is_running()) std::this_thread::yield();
}

// An empty id is replaced by "u-" and 8 hex characters. An account with the same e-mail is
// overwritten, while its tokens and failure count stay.
std::string NembitServiceStandIn::addAccount(Account account) {
    std::lock_guard lock(state_->mutex);
    if (account.id.empty()) account.id = "u-" + randomToken().substr(0, 8);
    // Copied now because the account is moved from on the next line.
    const auto id = account.id;
    state_->accounts[account.email] = std::move(account);
    return id;
}

bool NembitServiceStandIn::hasAccount(const std::string& email) const {
    std::lock_guard lock(state_->mutex);
    return state_->accounts.count(email) > 0;
}

// Throws std::out_of_range when no account has this e-mail.
void NembitServiceStandIn::verify(const std::string& email) {
    std::lock_guard lock(state_->mutex);
    state_->accounts.at(email).verified = true;
}

// Does not check that the account exists. For an unknown e-mail tokenValid() says true, yet the
// routes answer 401, since bearer() also needs the account.
std::string NembitServiceStandIn::issueToken(const std::string& email) {
    std::lock_guard lock(state_->mutex);
    auto token = randomToken();
    state_->tokens[token] = email;
    return token;
}

void NembitServiceStandIn::revokeAllTokens() {
    std::lock_guard lock(state_->mutex);
    state_->tokens.clear();
}

bool NembitServiceStandIn::tokenValid(const std::string& token) const {
    std::lock_guard lock(state_->mutex);
    return state_->tokens.count(token) > 0;
}

// Counts already gathered are kept, so a lower limit can lock an account at once and a higher one
// can unlock it. With 0, every known account is locked. The end time is only text to send: no
// clock is compared with it.
void NembitServiceStandIn::setLockPolicy(int failures, std::string lockedUntil) {
    std::lock_guard lock(state_->mutex);
    state_->lockAfter = failures;
    state_->lockedUntil = std::move(lockedUntil);
}

void NembitServiceStandIn::setUsage(Json usage) {
    std::lock_guard lock(state_->mutex);
    state_->usage = std::move(usage);
}

void NembitServiceStandIn::answerNext(const std::string& method, const std::string& path, int status, std::string body,
                                      std::string contentType, std::shared_future<void> until) {
    std::lock_guard lock(state_->mutex);
    // The key must equal the method and path as received, such as "PUT /recordings/abc", not the
    // route's pattern.
    state_->canned[method + " " + path].push_back({status, std::move(body), std::move(contentType), std::move(until)});
}

// Hands out a copy, which stays usable after the lock is released. It takes the lock itself, so it
// must not be called with the lock held.
std::optional<NembitServiceStandIn::Account> NembitServiceStandIn::accountFor(const httplib::Request& request) const {
    std::lock_guard lock(state_->mutex);
    const Account* a = state_->bearer(request);
    if (!a) return std::nullopt;
    return *a;
}

std::vector<NembitServiceStandIn::Received> NembitServiceStandIn::received() const {
    std::lock_guard lock(state_->mutex);
    return state_->received;
}

std::vector<NembitServiceStandIn::Received> NembitServiceStandIn::receivedAt(const std::string& path) const {
    // Works on the copy from received(), which has locked and unlocked by then. Locking here first
    // would deadlock.
    auto all = received();
    all.erase(std::remove_if(all.begin(), all.end(), [&](const Received& r) { return r.path != path; }), all.end());
    return all;
}

bool NembitServiceStandIn::waitForRequests(const std::string& path, std::size_t count,
                                           std::chrono::milliseconds bound) const {
    std::unique_lock lock(state_->mutex);
    // Counts every request since the start, not since this call: with two already in and `count`
    // 3, it waits for one more. A request is logged before it is answered, so true does not mean
    // the client has its reply.
    return state_->receivedMore.wait_for(lock, bound, [&] {
        return std::size_t(std::count_if(state_->received.begin(), state_->received.end(),
                                         [&](const Received& r) { return r.path == path; })) >= count;
    });
}

std::vector<NembitServiceStandIn::Json> NembitServiceStandIn::shares() const {
    std::lock_guard lock(state_->mutex);
    return state_->shares;
}

void NembitServiceStandIn::setArchived(const std::string& recordingId, std::string bytes) {
    std::lock_guard lock(state_->mutex);
    state_->archive[recordingId] = std::move(bytes);
}

// An empty upload gives an empty string, which differs from nullopt for an id that is not stored.
std::optional<std::string> NembitServiceStandIn::archived(const std::string& recordingId) const {
    std::lock_guard lock(state_->mutex);
    const auto it = state_->archive.find(recordingId);
    if (it == state_->archive.end()) return std::nullopt;
    return it->second;
}

void NembitServiceStandIn::install() {
    auto& s = server_.server();
    State& st = *state_;

    // Every route records what it received and may answer with a canned reply first.
    auto route = [&st](auto handler) {
        // The handler is copied into the closure because it must live as long as the server, while
        // `st` stays a reference to the shared state.
        return [&st, handler](const httplib::Request& in, httplib::Response& out) {
            std::optional<State::Canned> canned;
            {
                std::lock_guard lock(st.mutex);
                // Logged before any reply is chosen, so canned and refused requests show up in
                // received() too.
                st.received.push_back({in.method, in.path, in.get_header_value("Authorization"),
                                       in.get_header_value("Content-Type"), in.body});
                st.receivedMore.notify_all();
                auto it = st.canned.find(in.method + " " + in.path);
                if (it != st.canned.end() && !it->second.empty()) {
                    canned = it->second.front();
                    it->second.erase(it->second.begin());
                }
            }
            // Runs after the lock is released, since handlers take it themselves. A canned reply
            // skips the handler, so it changes no accounts, tokens or shares.
            if (!canned) return handler(in, out);
            // Waits without the lock so the test can still call waitForRequests() or other methods
            // while the reply is held back. After 30 seconds the reply goes out regardless.
            if (canned->until.valid()) canned->until.wait_for(std::chrono::seconds(30));
            out.status = canned->status;
            out.set_content(canned->body, canned->contentType);
        };
    };

    s.Post("/auth/login", route([&st](const httplib::Request& in, httplib::Response& out) {
        std::lock_guard lock(st.mutex);
        const auto body = bodyOf(in);
        const auto email = textIn(body, "email");
        auto it = st.accounts.find(email);
        // Checked before the password, so a locked account refuses even the right one. With the
        // default of 5, five failures are answered 401 and the sixth attempt gets 423. Testing
        // `it` first keeps unknown addresses out of `failures`.
        if (it != st.accounts.end() && st.failures[email] >= st.lockAfter)
            return reply(out, 423, {{"error", "Locked."}, {"lockedUntil", st.lockedUntil}});
        // An unknown address and a wrong password get the same answer, but only a known account
        // gathers failures.
        if (it == st.accounts.end() || it->second.password != textIn(body, "password")) {
            if (it != st.accounts.end()) ++st.failures[email];
            return reply(out, 401, {{"error", "Incorrect email or password."}});
        }
        Account& a = it->second;
        // Comes after the password check, so only someone with the right password learns that the
        // address is unconfirmed.
        if (!a.verified) return reply(out, 403, {{"error", "Confirm your email address before signing in."}});
        if (a.mfaCode) {
            const auto code = textIn(body, "mfaCode");
            // A missing code is not counted as a failure: the client learns here that it must ask
            // for one and sends the sign-in again. A wrong code below does count.
            if (code.empty()) return reply(out, 401, {{"error", "Two-step code required."}, {"mfaRequired", true}});
            if (code != *a.mfaCode) {
                ++st.failures[email];
                return reply(out, 401, {{"error", "Two-step code not accepted."}, {"mfaRequired", true}});
            }
        }
        // Reached only after every check has passed, so a right password with a wrong code does
        // not clear the count.
        st.failures[email] = 0;
        const auto token = randomToken();
        st.tokens[token] = email;
        reply(out, 200, {{"token", token}, {"user", st.userJson(a)}, {"mfaRequired", false}});
    }));

    s.Post("/auth/register", route([&st](const httplib::Request& in, httplib::Response& out) {
        std::lock_guard lock(st.mutex);
        const auto body = bodyOf(in);
        const auto email = textIn(body, "email");
        const auto password = textIn(body, "password");
        if (email.find('@') == std::string::npos) return reply(out, 400, {{"error", "Enter a valid email address."}});
        // size() counts bytes, so a password with non-ASCII letters can pass with fewer than 12
        // characters.
        if (password.size() < 12) return reply(out, 400, {{"error", "That password is too short."}});
        // A known address keeps its account and password untouched. A new one cannot sign in until
        // verify() is called for it.
        if (!st.accounts.count(email)) {
            Account a;
            a.id = "u-" + randomToken().substr(0, 8);
            a.email = email;
            a.password = password;
            if (const auto name = textIn(body, "fullName"); !name.empty()) a.fullName = name;
            a.verified = false;
            st.accounts[email] = a;
        }
        // The same answer whether or not the address was known.
        reply(out, 202, Json::object());
    }));

    s.Post("/auth/resend-verification", route([](const httplib::Request& in, httplib::Response& out) {
        if (textIn(bodyOf(in), "email").find('@') == std::string::npos)
            return reply(out, 400, {{"error", "Enter a valid email address."}});
        reply(out, 202, Json::object());
    }));

    s.Get("/auth/me", route([&st](const httplib::Request& in, httplib::Response& out) {
        std::lock_guard lock(st.mutex);
        const Account* a = st.bearer(in);
        if (!a) return reply(out, 401, {{"error", "Your session has expired. Sign in again."}});
        reply(out, 200, {{"user", st.userJson(*a)}, {"usage", st.usage}});
    }));

    s.Get("/usage", route([&st](const httplib::Request& in, httplib::Response& out) {
        std::lock_guard lock(st.mutex);
        if (!st.bearer(in)) return reply(out, 401, {{"error", "Your session has expired. Sign in again."}});
        reply(out, 200, {{"usage", st.usage}});
    }));

    s.Post("/auth/logout", route([&st](const httplib::Request& in, httplib::Response& out) {
        std::lock_guard lock(st.mutex);
        const auto header = in.get_header_value("Authorization");
        // Ends only the session presented. A missing or unknown token still gets 200, so signing
        // out twice succeeds.
        if (header.rfind("Bearer ", 0) == 0) st.tokens.erase(header.substr(7));
        reply(out, 200, Json::object());
    }));

    s.Post("/auth/logout-everywhere", route([&st](const httplib::Request& in, httplib::Response& out) {
        std::lock_guard lock(st.mutex);
        const Account* a = st.bearer(in);
        if (!a) return reply(out, 401, {{"error", "Your session has expired. Sign in again."}});
        // The e-mail is passed by reference into `accounts`, which stays valid because only
        // `tokens` is changed.
        st.dropTokensOf(a->email);
        reply(out, 200, Json::object());
    }));

    s.Delete("/auth/account", route([&st](const httplib::Request& in, httplib::Response& out) {
        std::lock_guard lock(st.mutex);
        const Account* a = st.bearer(in);
        if (!a) return reply(out, 401, {{"error", "Your session has expired. Sign in again."}});
        const auto body = bodyOf(in);
        if (textIn(body, "password") != a->password) return reply(out, 401, {{"error", "That password is not right."}});
        if (a->mfaCode) {
            const auto code = textIn(body, "mfaCode");
            if (code.empty() || code != *a->mfaCode)
                return reply(out, 401, {{"error", "Two-step code required."}, {"mfaRequired", true}});
        }
        // Copied because erasing the account destroys the string that `a` points to.
        const auto email = a->email;
        st.dropTokensOf(email);
        st.accounts.erase(email);
        reply(out, 200, Json::object());
    }));

    s.Put(R"(/recordings/([^/]+))", route([&st](const httplib::Request& in, httplib::Response& out) {
        std::lock_guard lock(st.mutex);
        const Account* a = st.bearer(in);
        if (!a) return reply(out, 401, {{"error", "Your session has expired. Sign in again."}});
        const std::string id = in.matches[1];
        // A second upload under the same id replaces the first. The map is keyed by recording id
        // alone; the account appears only in the key sent back.
        st.archive[id] = in.body;
        reply(out, 200, {{"key", "users/" + a->id + "/" + id + ".nsa"}});
    }));

    s.Get(R"(/recordings/([^/]+))", route([&st](const httplib::Request& in, httplib::Response& out) {
        std::lock_guard lock(st.mutex);
        if (!st.bearer(in)) return reply(out, 401, {{"error", "Your session has expired. Sign in again."}});
        const auto it = st.archive.find(in.matches[1]);
        if (it == st.archive.end()) return reply(out, 404, {{"error", "Not found."}});
        out.status = 200;
        out.set_content(it->second, "application/octet-stream");
    }));

    s.Delete(R"(/recordings/([^/]+))", route([&st](const httplib::Request& in, httplib::Response& out) {
        std::lock_guard lock(st.mutex);
        if (!st.bearer(in)) return reply(out, 401, {{"error", "Your session has expired. Sign in again."}});
        // erase() returns how many entries went, so deleting the same recording again gives 404.
        if (!st.archive.erase(in.matches[1])) return reply(out, 404, {{"error", "Not found."}});
        reply(out, 200, Json::object());
    }));

    s.Post("/shares/email", route([&st](const httplib::Request& in, httplib::Response& out) {
        std::lock_guard lock(st.mutex);
        if (!st.bearer(in)) return reply(out, 401, {{"error", "Your session has expired. Sign in again."}});
        const auto body = bodyOf(in);
        // Echoes the recipients array as sent, without checking its entries. A missing or
        // non-array value gives an empty list, still with 200.
        Json sent = Json::array();
        if (const auto to = body.find("recipients"); to != body.end() && to->is_array()) sent = *to;
        reply(out, 200, {{"sent", sent}, {"failed", Json::array()}});
    }));

    // Links as a sharing service keeps them: the sealed note it cannot read,
    // no title, turned off rather than forgotten.
    s.Post("/shares", route([&st](const httplib::Request& in, httplib::Response& out) {
        std::lock_guard lock(st.mutex);
        if (!st.bearer(in)) return reply(out, 401, {{"error", "Your session has expired. Sign in again."}});
        const auto body = bodyOf(in);
        if (textIn(body, "sealed").empty()) return reply(out, 400, {{"error", "Nothing to share."}});
        // Two tokens give 96 hex characters, cut to 43.
        std::string token = randomToken() + randomToken();
        token.resize(43);
        // The number in the link is the count of shares so far, so the first is /s/0. It stays
        // unique because shares are never removed from the list.
        Json share{{"id", Uuid::random().toString()},
                   {"url", "https://share.example.test/s/" + std::to_string(st.shares.size()) + "#" + token},
                   {"title", ""},
                   {"sealed", textIn(body, "sealed")},
                   {"actionItemCount", body.value("actionItemCount", 0)},
                   {"hasPasscode", !textIn(body, "passcode").empty()},
                   {"createdAt", "2026-12-16T09:00:00Z"}};
        // The end date is fixed, not worked out: it lies 30 days after "createdAt" whatever number
        // was sent.
        if (const auto days = body.find("expiresInDays"); days != body.end()) {
            share["expiresInDays"] = *days;
            share["expiresAt"] = "2027-01-15T09:00:00Z";
        }
        if (const auto passcode = body.find("passcode"); passcode != body.end()) share["passcode"] = *passcode;
        st.shares.push_back(share);
        // The stored share keeps the sealed note and passcode for shares(), and the client gets a
        // copy without them. The link goes out only in this answer, as the listing drops it.
        Json answer = share;
        answer.erase("sealed");
        answer.erase("passcode");
        reply(out, 201, answer);
    }));

    s.Get("/shares", route([&st](const httplib::Request& in, httplib::Response& out) {
        std::lock_guard lock(st.mutex);
        if (!st.bearer(in)) return reply(out, 401, {{"error", "Your session has expired. Sign in again."}});
        Json listed = Json::array();
        // Taken by value, so the erasures leave the stored share whole. Revoked shares are listed
        // too, with their "revokedAt".
        for (Json share : st.shares) {
            share.erase("sealed");
            share.erase("passcode");
            share.erase("url");
            listed.push_back(std::move(share));
        }
        reply(out, 200, {{"shares", listed}});
    }));

    s.Delete(R"(/shares/([^/]+))", route([&st](const httplib::Request& in, httplib::Response& out) {
        std::lock_guard lock(st.mutex);
        if (!st.bearer(in)) return reply(out, 401, {{"error", "Your session has expired. Sign in again."}});
        const std::string id = in.matches[1];
        for (auto& share : st.shares) {
            // Skipping shares already revoked makes a second delete of the same id end in the 404
            // below.
            if (share.value("id", "") != id || share.contains("revokedAt")) continue;
            share["revokedAt"] = "2026-12-16T10:00:00Z";
            return reply(out, 200, Json::object());
        }
        reply(out, 404, {{"error", "Not found."}});
    }));
}

} // namespace nembit::test
