#pragma once

#include "app/KeychainStore.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "pocket/link/PocketCardMemory.h"
#include "pocket/link/PocketLink.h"
#include "pocket/sim/SimulatedCard.h"
#include "support/CardAudioFixture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace nembit::test {

// A card of the default kind with this name.
inline SimulatedCardOptions named(std::string name) {
    SimulatedCardOptions options;
    options.name = std::move(name);
    return options;
}

// Workers whose busy count the pump can see.
class CountingWorkers final : public Executor {
public:
    void post(Task task) override {
        ++busy_;
        pool_.post([this, task = std::move(task)] {
            task();
            --busy_;
        });
    }
    int busy() const { return busy_; }

private:
    std::atomic<int> busy_{0};
    ThreadPoolExecutor pool_{4, "card.worker"};
};

// The link over a simulated airspace, with every queue drained by the test and
// time on a fake clock.
class PocketLinkRig : public ::testing::Test {
protected:
    TempDir dir;
    FakeClock clock{Date::fromUnixSeconds(1738315800)};
    ManualExecutor linkQueue, mainQueue, background;
    std::shared_ptr<MemorySecretBackend> secrets = std::make_shared<MemorySecretBackend>();
    KeychainStore keychain{secrets, nullptr};
    UserDefaults defaults{""};
    PocketCardMemory memory{defaults, keychain, clock};
    SimulatedCentral central{linkQueue, clock};
    CountingWorkers workers;
    std::unique_ptr<PocketLink> link;

    std::filesystem::path reports() const { return dir.path() / "PocketReports"; }

    void SetUp() override {
        link = std::make_unique<PocketLink>(central, linkQueue, mainQueue, workers, background, clock, memory, reports());
    }
    void TearDown() override {
        // Let every card worker finish before the link goes.
        pump([this] { return workers.busy() == 0; }, 120);
        link.reset();
    }

    std::size_t drainOnce() { return linkQueue.drain() + mainQueue.drain() + background.drain(); }

    // Drains the queues and moves fake time on while nothing else happens; false once either limit
    // passes, the wall clock's also while work keeps coming, so a loop fails the test instead of hanging it.
    bool pump(const std::function<bool()>& done, double maxFakeSeconds = 60,
              std::chrono::steady_clock::duration wallSeconds = std::chrono::seconds(30)) {
        double advanced = 0;
        const auto wallLimit = std::chrono::steady_clock::now() + wallSeconds;
        for (;;) {
            if (std::chrono::steady_clock::now() > wallLimit) return done();
            if (drainOnce() > 0) continue;
            if (done()) return true;
            // A card worker may be inside a real socket on a loaded machine:
            // fake time waits longer before it moves on past its reads.
            const auto pause = std::chrono::milliseconds(workers.busy() > 0 ? 10 : 2);
            bool idle = true;
            for (int i = 0; i < 3 && idle; ++i) {
                std::this_thread::sleep_for(pause);
                idle = drainOnce() == 0;
            }
            if (!idle) continue;
            if (done()) return true;
            if (advanced >= maxFakeSeconds || std::chrono::steady_clock::now() > wallLimit) return false;
            clock.advance(Clock::Duration(0.25));
            advanced += 0.25;
        }
    }
    void settle(double fakeSeconds = 0.5) {
        double start = clock.monotonicSeconds();
        pump([&] { return clock.monotonicSeconds() - start >= fakeSeconds && workers.busy() == 0; }, fakeSeconds + 30);
    }

    // A waiting call made from a card worker of the test's own, pumped until it returns.
    template <typename F>
    auto call(F f) -> decltype(f()) {
        auto future = std::async(std::launch::async, std::move(f));
        EXPECT_TRUE(pump([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 120))
            << "the call never returned";
        return future.get();
    }

    std::string log() const {
        auto text = readFileIfExists(reports() / "sync-latest.txt");
        return text ? *text : "";
    }
    static std::optional<std::string> readFileIfExists(const std::filesystem::path& p) {
        if (!std::filesystem::exists(p)) return std::nullopt;
        return readFile(p);
    }
    std::vector<std::filesystem::path> reportFiles() const {
        std::vector<std::filesystem::path> out;
        if (!std::filesystem::exists(reports())) return out;
        for (const auto& e : std::filesystem::directory_iterator(reports()))
            if (e.path().filename().string().starts_with("pocket-")) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }

    // A card this computer already paired with.
    std::shared_ptr<SimulatedCard> pairedCard(SimulatedCardOptions options = {}) {
        const std::string key = "AbCdEfGh12345678";
        if (!options.heldKey) options.heldKey = key;
        auto card = central.add(options);
        memory.rememberAcceptedKey(key, options.name);
        defaults.setBool("pocket.cardRemembered", true);
        return card;
    }
    void addRecording(SimulatedCard& card, std::string folder, std::string name, std::string audio) {
        const double seconds = static_cast<double>(audio.size()) / 4000.0;
        card.files.push_back({std::move(folder), std::move(name), seconds, std::move(audio)});
    }
    // Connects to the paired card and waits until the handshake run has ended.
    void connectPaired() {
        link->search(6);
        ASSERT_TRUE(pump([&] { return link->report().exchanges.size() >= 5 && !link->isRunning() && workers.busy() == 0; }));
    }
};

} // namespace nembit::test
