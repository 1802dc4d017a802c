#pragma once

#include "base/Clock.h"
#include "platform/http/HttpClient.h"
#include "sync/crypto/SyncClient.h"
#include "sync/crypto/SyncCrypto.h"
#include "sync/engine/SyncEngine.h"
#include "support/MemorySyncLibrary.h"
#include "support/NembitServiceStandIn.h"
#include "support/SyncServerStandIn.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace nembit::test {

// One computer syncing: its clock, its library and its engine.
struct SyncComputer {
    std::string name;
    FakeClock clock;
    std::filesystem::path folder;
    std::shared_ptr<MemorySyncLibrary> library;
    std::shared_ptr<SyncEngine> engine;

    std::filesystem::path stateFile() const { return folder / "state.json"; }
};

// The real SyncClient and sealing against the service stand-in on 127.0.0.1,
// with a manual main executor that the test drains.
class SyncEngineRig {
public:
    SyncEngineRig()
        : accountId(service.addAccount(account())),
          http(service.clientOptions()),
          client(std::make_shared<SyncClient>(service.baseUrl(), service.issueToken("sync@example.com"), http,
                                              dir / "downloads")),
          key(SyncCrypto::newKeyData()) {}

    ~SyncEngineRig() { finish(); }
    // Stops every engine and waits for their passes: no pass may outlive the
    // computers, the client and the stand-in it talks to. Fixtures call it
    // before their computers go.
    void finish() {
        for (const auto& weak : engines_)
            if (auto engine = weak.lock()) engine->stop();
        main.executor().drainUntil([&] {
            for (const auto& weak : engines_)
                if (auto engine = weak.lock(); engine && engine->isSyncing()) return false;
            return true;
        });
    }

    static NembitServiceStandIn::Account account() {
        NembitServiceStandIn::Account a;
        a.email = "sync@example.com";
        a.password = "correct horse battery";
        return a;
    }

    SyncServerStandIn& server() { return service.sync(); }

    std::unique_ptr<SyncComputer> computer(const std::string& name, Date start = Date{800000000},
                                           std::string appVersion = "1.0") {
        auto c = std::make_unique<SyncComputer>();
        c->name = name;
        c->clock.set(start);
        c->folder = dir / name;
        c->library = std::make_shared<MemorySyncLibrary>(c->clock, c->folder);
        restart(*c, std::move(appVersion));
        return c;
    }
    // A new engine over the same library and state file, as after a relaunch.
    void restart(SyncComputer& c, std::string appVersion = "1.0") {
        SyncEngine::Options options;
        options.appVersion = std::move(appVersion);
        restart(c, std::move(options));
    }
    void restart(SyncComputer& c, SyncEngine::Options options) {
        if (c.engine) c.engine->stop();
        options.stateFile = c.stateFile();
        c.engine = SyncEngine::make(client, c.library, key, c.clock, std::move(options));
        engines_.push_back(c.engine);
    }

    // Runs passes until the engine is idle again (a pass already running,
    // say from the debounce, is followed by one more).
    bool pass(SyncComputer& c) {
        bool done = false;
        c.engine->syncNow([&] { done = true; });
        return main.executor().drainUntil([&] { return done && !c.engine->isSyncing(); }, std::chrono::seconds(30));
    }
    std::size_t drain() { return main.drain(); }
    // Drains the main executor until `condition` holds; for conditions that
    // change on other threads (a request reaching the stand-in).
    bool until(const std::function<bool()>& condition, std::chrono::seconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            main.drain();
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // A convergence run's knobs: the service keeps the first computer's time
    // and serves pages of two.
    void convergenceKnobsOn(std::function<Date()> now) {
        server().setClock(std::move(now));
        server().setPageSize(2);
    }
    // The run's one history loss. A feed below the lost stretch is served only
    // from its start, so a re-read lists the whole library in one page, as it
    // does for any library under the re-read's page of 500; small pages would
    // skip items no computer ever changes again.
    void loseHistory() {
        server().loseHistory();
        server().setPageSize(std::nullopt);
    }
    // With the knobs off, runs `round` (a pass on every computer, false when
    // one fails) until one sends nothing; false when a round failed or the
    // last of `rounds` still sent, its writes left in server().requests().
    bool roundsUntilQuiet(const std::function<bool()>& round, int rounds = 15) {
        server().reset();
        for (int r = 0; r < rounds; ++r) {
            server().clearRequests();
            if (!round()) return false;
            bool quiet = true;
            for (const auto& request : server().requests())
                if (request.method == "PUT" || request.method == "DELETE") quiet = false;
            if (quiet) return true;
        }
        return false;
    }

    ManualMain main;
    NembitServiceStandIn service;
    std::string accountId;
    TempDir dir;
    HttpClient http;
    std::shared_ptr<SyncClient> client;
    SecretBytes key;

private:
    std::vector<std::weak_ptr<SyncEngine>> engines_;
};

} // namespace nembit::test
