#pragma once

#include "support/LoopbackServer.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nembit::test {

class SyncServerStandIn;

// The Nembit service on 127.0.0.1, answering the account, usage, archive and
// share routes as the app relies on them: accounts with passwords, e-mail
// confirmation, two-step codes and a lock after failed sign-ins; bearer
// sessions; a usage report; archived recordings; share links and e-mailed notes.
class NembitServiceStandIn {
public:
    using Json = nlohmann::json;

    struct Account {
        std::string id;
        std::string email;
        std::string password;
        std::optional<std::string> fullName;
        bool verified = true;
        // The current two-step code; none when the account has no two-step sign-in.
        std::optional<std::string> mfaCode;
        std::string role = "member";
    };
    struct Received {
        std::string method;
        std::string path;
        std::string authorization;
        std::string contentType;
        std::string body;
    };

    NembitServiceStandIn();
    // Over TLS for the certificates' host names, as the real service is reached.
    explicit NembitServiceStandIn(const TestCertificates& certificates);
    ~NembitServiceStandIn();

    std::string baseUrl() const { return server_.baseUrl(); }
    HttpClient::Options clientOptions() const { return server_.clientOptions(); }

    // Adds an account and answers its id.
    std::string addAccount(Account account);
    bool hasAccount(const std::string& email) const;
    void verify(const std::string& email);
    // A token that is valid for the account, as if it had signed in elsewhere.
    std::string issueToken(const std::string& email);
    void revokeAllTokens();
    bool tokenValid(const std::string& token) const;
    // Failed sign-ins before an account locks (default 5), and the lock's end as sent.
    void setLockPolicy(int failures, std::string lockedUntil);
    // The "usage" object of "auth/me" and "usage".
    void setUsage(Json usage);
    // Answers the next request to `method path` with this status and raw body, once.
    // With `until`: the answer waits (at most 30 s) until it is ready, so a
    // test can see the client while its request is out.
    void answerNext(const std::string& method, const std::string& path, int status, std::string body,
                    std::string contentType = "application/json", std::shared_future<void> until = {});

    // For routes of later clients (sync, managed AI and transcription): add
    // handlers here, and check their bearer with accountFor().
    httplib::Server& server() { return server_.server(); }
    // The account whose live session the request's bearer names.
    std::optional<Account> accountFor(const httplib::Request& request) const;

    std::vector<Received> received() const;
    std::vector<Received> receivedAt(const std::string& path) const;
    // Waits, at most `bound`, until `count` requests to `path` have come in; false when they did not.
    bool waitForRequests(const std::string& path, std::size_t count, std::chrono::milliseconds bound) const;
    // The share links made, with what the app sent ("sealed", "passcode", "expiresInDays").
    std::vector<Json> shares() const;
    // The sync routes: items, the change feed and their knobs.
    SyncServerStandIn& sync() { return *sync_; }

    // Archived recordings by id, as sent.
    std::optional<std::string> archived(const std::string& recordingId) const;
    // Puts an archived recording as another device would have uploaded it.
    void setArchived(const std::string& recordingId, std::string bytes);

    static Json defaultUsage();

private:
    struct State;
    void install();

    LoopbackServer server_;
    std::unique_ptr<State> state_;
    std::unique_ptr<SyncServerStandIn> sync_;
};

} // namespace nembit::test
