/*
 * Runs the chat engine against an HTTP server on this machine and lets a test look at both ends of
 * the exchange. A test registers replies with answer(), then calls chat(), which starts a request
 * and drains the main executor until the engine reports back. The handlers note what arrived in a
 * mutex-guarded list, since they may run on another thread than the test that reads it. The
 * account fake is made of plain fields a test may change between requests, and sentenceOf() and
 * errorAs() turn the resulting exception pointer into something to compare.
 */
#pragma once

#include "ai/AIChatEngine.h"
#include "ai/AIConsent.h"
#include "ai/AIServiceAccount.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "platform/http/HttpClient.h"
#include "support/LoopbackServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nembit::test {

// The account as the AI layer sees it, set by the test.
class FakeServiceAccount final : public AIServiceAccount {
public:
    bool signedIn = false;
    std::optional<std::string> token;
    std::string base;
    std::optional<std::vector<std::string>> providers;
    // Assigning the fields above does not fire this; a test that wants observers told has to fire
    // it itself.
    Signal<> changed;

    // Needs both the flag and a token, while sessionToken() hands out the token even with the flag
    // off.
    bool isSignedIn() const override { return signedIn && token.has_value(); }
    std::optional<std::string> sessionToken() const override { return token; }
    std::string baseURL() const override { return base; }
    std::optional<std::vector<std::string>> notesProviders() const override { return providers; }
    Connection observe(std::function<void()> slot) override { return changed.connect(std::move(slot)); }
};

// What a stand-in saw of the last request.
struct SeenRequest {
    std::string method;
    std::string path;
    std::string query;
    httplib::Headers headers;
    std::string body;

    std::string header(const std::string& name) const {
        // httplib's header lookup ignores case. A missing header and one with an empty value both
        // give "".
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

class SeenRequests {
public:
    void add(const httplib::Request& in) {
        std::string query;
        // Rebuilt from the parsed parameters, so it comes in key order rather than as sent:
        // b=2&a=1 is kept as a=1&b=2.
        for (const auto& [k, v] : in.params) query += (query.empty() ? "" : "&") + k + "=" + v;
        std::lock_guard lock(mutex_);
        list_.push_back({in.method, in.path, query, in.headers, in.body});
    }
    std::vector<SeenRequest> all() const {
        std::lock_guard lock(mutex_);
        return list_;
    }
    SeenRequest last() const {
        std::lock_guard lock(mutex_);
        return list_.empty() ? SeenRequest{} : list_.back();
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return list_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<SeenRequest> list_;
};

// The chat engine against a local stand-in for every vendor and the service,
// with a manual main executor the test drains.
struct AIEngineRig {
    ManualExecutor main;
    ThreadPoolExecutor background{2, "ai-test"};
    UserDefaults defaults{std::filesystem::path()};
    AIConsent consent{defaults, main};
    LoopbackServer peer;
    HttpClient http{peer.clientOptions()};
    FakeServiceAccount account;
    AIProvider planNotes = AIProvider::claude;
    SeenRequests seen;
    // Declared after the members it is built from, so it is constructed last and destroyed first.
    // The lambda reads planNotes at each call, so a change needs no new rig.
    AIChatEngine engine{{http, background, main, consent, &account, [this] { return planNotes; },
                         {peer.baseUrl(), peer.baseUrl(), peer.baseUrl()}}};

    AIEngineRig() { account.base = peer.baseUrl(); }

    // Answers `path` (any method) with this status and body, noting the request.
    void answer(const std::string& path, int status, std::string body) {
        // Status and body are captured by value because the handler outlives this call.
        auto handler = [this, status, body](const httplib::Request& in, httplib::Response& out) {
            seen.add(in);
            out.status = status;
            out.set_content(body, "application/json");
        };
        peer.server().Post(path, handler);
        peer.server().Get(path, handler);
    }

    struct Result {
        std::string reply;
        std::exception_ptr error;
    };
    Result chat(AIChatRequest request) {
        std::optional<Result> result;
        engine.chat(std::move(request), [&](std::string reply, std::exception_ptr error) {
            result = Result{std::move(reply), error};
        });
        // A timeout marks the test as failed but does not stop it; the caller then gets a Result
        // with no reply and no error.
        EXPECT_TRUE(main.drainUntil([&] { return result.has_value(); }));
        return result.value_or(Result{});
    }
};

// The sentence of a failure, or "" when there was none.
inline std::string sentenceOf(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
}

// A type derived from E matches too and comes back copied as a plain E; any other type gives
// nothing, as does a null pointer.
template <typename E>
std::optional<E> errorAs(const std::exception_ptr& error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const E& e) {
        return e;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace nembit::test
