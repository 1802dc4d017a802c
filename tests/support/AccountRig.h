/*
 * Turns the account manager's callback-based operations into blocking calls for tests. An
 * operation starts on the test thread, which then drains the main executor until the callback has
 * stored its answer. Sign-in hands back the failure as an exception pointer, while a profile
 * refresh hands back a plain bool.
 */
#pragma once

#include "account/AccountManager.h"
#include "account/NembitService.h"
#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "platform/http/HttpClient.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/NembitServiceStandIn.h"
#include "support/TestEnvironment.h"

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace nembit::test {

// An account manager talking to the service stand-in, with an in-memory
// keyring and user defaults; the test thread is the main thread.
struct AccountRig {
    // Members are built in this order and destroyed in reverse, and later initializers use earlier
    // members: the client options and base URL come from `peer`, so it must precede `http` and
    // `service`.
    ManualMain main;
    NembitServiceStandIn peer;
    HttpClient http{peer.clientOptions()};
    ThreadPoolExecutor background{2, "account-test"};
    NembitService service{peer.baseUrl(), http, background};
    FakeClock clock;
    UserDefaults defaults{""};
    std::shared_ptr<MemorySecretBackend> secrets = std::make_shared<MemorySecretBackend>();
    KeychainStore keychain{secrets, nullptr};
    AppSettings settings{defaults, keychain, {}, clock};
    // Stays last, because make() reads the service, keychain, defaults and settings, which must
    // already be built.
    std::unique_ptr<AccountManager> account = make();

    // Once the keyring has made the writes queued so far.
    void keyringWritten() {
        if (!Executor::waitForAllIdle(std::chrono::steady_clock::now() + std::chrono::seconds(30)))
            throw std::runtime_error("the keyring's writes did not end in time");
    }
    std::unique_ptr<AccountManager> make() {
        return std::make_unique<AccountManager>(AccountManager::Dependencies{service, keychain, defaults, settings});
    }
    // Runs an operation that ends in a Done and answers its failure.
    template <typename Start>
    std::exception_ptr run(Start start) {
        // Kept apart from `failure`, since a null exception pointer is also the answer of a
        // success.
        bool finished = false;
        std::exception_ptr failure;
        start([&](std::exception_ptr e) {
            failure = e;
            finished = true;
        });
        if (!main.executor().drainUntil([&] { return finished; })) throw std::runtime_error("no answer in time");
        return failure;
    }
    std::exception_ptr signIn(const std::string& email, const std::string& password,
                              std::optional<std::string> code = std::nullopt) {
        return run([&](AccountManager::Done done) { account->signIn(email, password, code, done); });
    }
    bool refresh() {
        std::optional<bool> answer;
        account->refreshProfile([&](bool r) { answer = r; });
        main.executor().drainUntil([&] { return answer.has_value(); });
        // No answer by the end of the drain reads as false, just like a refresh that answered
        // false; unlike run(), nothing is thrown.
        return answer.value_or(false);
    }
};

} // namespace nembit::test
