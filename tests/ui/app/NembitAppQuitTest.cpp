#include "app/KeychainStore.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "library/MemoryTranscriptionQueueLedger.h"
#include "library/RecordingStore.h"
#include "platform/qt/QtMainExecutor.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "pocket/link/PocketCardMemory.h"
#include "pocket/link/PocketLink.h"
#include "pocket/sim/SimulatedCard.h"
#include "pocket/sim/SimulatedWiFiPort.h"
#include "pocket/transfer/PocketHardwareAudioProvider.h"
#include "support/CardAudioFixture.h"
#include "support/QtTestApp.h"
#include "support/ScriptedTranscriptionWork.h"
#include "support/TempDir.h"
#include "transcription/OnDeviceSpeechEngine.h"
#include "transcription/TranscriptionQueue.h"
#include "ui/app/NembitApp.h"
#include "wiring/ProductionQueue.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace nembit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The app's own main loop (Qt's, as in the app), quit through the app object
// while background work is under way. After the loop ends, as at the end of
// main(), whatever is left must end within a few seconds.
class NembitAppQuitTest : public ::testing::Test {
protected:
    QApplication& qt = test::qtTestApp();
    test::TempDir dir;
    std::unique_ptr<NembitApp> app;

    void SetUp() override { QtMainExecutor::install(); }

    // Lets the loop run until `done` holds, for at most a generous minute.
    static bool runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }
    // Quits as the menu does and runs the loop until it has ended; 0 when the quit ended it.
    static int quit() {
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
        guard.start(30000);
        return QApplication::exec();
    }
    // Runs `work`; should it outlast `bound` (a thread that never ends), the test program
    // fails at once instead of hanging.
    static void endsWithin(std::chrono::seconds bound, const char* what, const std::function<void()>& work) {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::thread watchdog([&] {
            std::unique_lock lock(mutex);
            if (finished.wait_for(lock, bound, [&] { return done; })) return;
            std::fprintf(stderr, "FAILED: %s had not ended %lld s after the app quit\n", what,
                         static_cast<long long>(bound.count()));
            std::fflush(nullptr);
            std::_Exit(1);
        });
        work();
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        finished.notify_all();
        watchdog.join();
    }
};

TEST_F(NembitAppQuitTest, QuittingWithATranscriptionWaitingForTheModelEndsItsWait) {
    // The model hub does not answer, so the queue's wait for the model retries on the clock.
    OnDeviceSpeechEngine engine({dir / "Documents", "http://127.0.0.1:9", {}, {}, nullptr});
    auto environment = TranscriptionModelWait::Environment::live(engine, Clock::system());
    // Counts the retries' pauses under way, so the test sees the quit end them by itself.
    struct Pauses {
        std::mutex mutex;
        std::condition_variable ended;
        int running = 0;
    };
    auto pauses = std::make_shared<Pauses>();
    environment.sleep = [pauses, sleep = environment.sleep](int seconds, std::stop_token stop) {
        struct Running {
            Pauses& p;
            explicit Running(Pauses& p) : p(p) {
                std::lock_guard lock(p.mutex);
                ++p.running;
            }
            ~Running() {
                {
                    std::lock_guard lock(p.mutex);
                    --p.running;
                }
                p.ended.notify_all();
            }
        } running(*pauses);
        sleep(seconds, std::move(stop));
    };
    MemoryTranscriptionQueueLedger ledger;
    test::ScriptedTranscriptionWork script;
    script.waitForModel = true;
    auto queue = std::make_unique<TranscriptionQueue>(ledger, script.work(), queueModelWaits(std::move(environment)),
                                                      Clock::system());
    queue->restore();
    const Uuid recording = Uuid::random();
    ASSERT_TRUE(queue->enqueue(recording, "Meeting"));
    app = std::make_unique<NembitApp>(NembitApp::Services{});
    ASSERT_TRUE(runUntil([&] { return queue->stage(recording) == TranscriptionQueue::Stage::waitingForModel; }));

    ASSERT_TRUE(runUntil([&] {
        std::lock_guard lock(pauses->mutex);
        return pauses->running > 0;
    })) << "the wait never paused between attempts";

    EXPECT_EQ(quit(), 0);
    app.reset();
    // The quit alone ends the pause: nothing stops the queue yet.
    endsWithin(10s, "the wait for the model", [&] {
        std::unique_lock lock(pauses->mutex);
        pauses->ended.wait(lock, [&] { return pauses->running == 0; });
    });
    // The queue joins the thread its wait runs on.
    endsWithin(10s, "the queue", [&] { queue.reset(); });
    EXPECT_TRUE(script.finished.empty());
}

TEST_F(NembitAppQuitTest, QuittingDuringACardSyncRunStopsTheRunBeforeTheAppEnds) {
    const std::string audio = test::cardAudioFixture("Notes from the card", 2);
    if (audio.empty()) GTEST_SKIP() << "flite or ffmpeg is not installed";
    const AppPaths paths = AppPaths::underRoot(dir / "library");
    UserDefaults defaults{""};
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), nullptr};
    PocketCardMemory memory{defaults, keychain, Clock::system()};
    SerialQueue bluetooth{"com.nembit.test.ble"};
    SimulatedCentral central{bluetooth, Clock::system()};
    RecordingStore store(paths, Clock::system(), defaults);
    MemoryTranscriptionQueueLedger ledger;
    test::ScriptedTranscriptionWork script;
    TranscriptionQueue queue(ledger, script.work(), script.modelWait(), Clock::system());
    auto workers = std::make_unique<ThreadPoolExecutor>(3, "card.worker");
    auto link = std::make_unique<PocketLink>(central, bluetooth, Executor::main(), *workers, Executor::background(),
                                             Clock::system(), memory, dir / "PocketReports");
    auto port = std::make_shared<SimulatedWiFiPort>();
    PocketWiFiEndpoint endpoint;
    endpoint.host = "127.0.0.1";
    endpoint.port = port->port();
    auto source = std::make_unique<PocketHardwareAudioProvider>(PocketHardwareAudioProviderDeps{
        *link, Executor::main(), *workers, Clock::system(), defaults, store, queue, paths.temporary(),
        paths.recordings(), dir / "PocketReports", endpoint, [] { return false; },
        [] { return std::string("Meeting"); }});
    // A card this computer paired with, whose copy stops sending part-way.
    const std::string key = "AbCdEfGh12345678";
    SimulatedCardOptions options;
    options.heldKey = key;
    options.stallAfterBytes = 2000;
    auto card = central.add(options);
    card->wifiPort = port;
    card->files.push_back({"20250131", "PH250131090000", static_cast<double>(audio.size()) / 4000.0, audio});
    memory.rememberAcceptedKey(key, options.name);
    defaults.setBool("pocket.cardRemembered", true);

    NembitApp::Services services;
    services.cardSource = [&] { return source.get(); };
    app = std::make_unique<NembitApp>(std::move(services));
    // The listing starts a run, whose copy then waits for bytes that do not come.
    link->search(6);
    ASSERT_TRUE(runUntil([&] {
        return source->autoSyncStatus() && source->autoSyncStatus()->starts_with("Copying over Bluetooth: ");
    }));

    EXPECT_EQ(quit(), 0);
    EXPECT_FALSE(source->isAutoSyncing()) << "the run had ended before the app did";
    EXPECT_FALSE(queue.isHeld());
    EXPECT_TRUE(!fs::exists(paths.temporary()) || fs::is_empty(paths.temporary()));
    EXPECT_EQ(card->files.size(), 1u);
    app.reset();
    endsWithin(10s, "the card workers", [&] { workers.reset(); });
    source.reset();
    link.reset();
}

} // namespace
} // namespace nembit
