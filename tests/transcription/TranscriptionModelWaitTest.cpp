/*
 * Checks the wait that gets a speech model onto the device before a recording is transcribed, or
 * gives up so that a fallback can be used. Most tests run it against a scripted environment whose
 * network answers, downloads and sleeps are set in advance, then compare the reported states and
 * pauses. Others use the live environment with a fake clock and a hand-drained main loop, to check
 * sleeping, cancelling and quitting. The later tests follow a give-up that is remembered in the
 * user defaults, and what ends it: a changed network, another model choice, or a retry that
 * succeeds.
 */
#include "transcription/TranscriptionModelWait.h"

#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "app/Reachability.h"
#include "base/Clock.h"
#include "base/QuitStop.h"
#include "base/UserDefaults.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/ModelHubStandIn.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"
#include "transcription/OnDeviceSpeechEngine.h"
#include "transcription/WhisperEngineError.h"

#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <thread>

namespace nembit {
namespace {

using State = TranscriptionModelWait::State;
using Outcome = TranscriptionModelWait::Outcome;

// A scripted world: the network's answers in turn (the last one repeats), and what each
// download does in turn.
struct World {
    bool downloaded = false;
    // Must hold at least one answer, since each question reads the front.
    std::deque<bool> online = {true};
    // Needs one entry for each download the wait will start, as taking the front of an empty deque
    // is undefined.
    std::deque<std::function<void()>> downloads;
    std::vector<int> sleeps;
    int downloadsRun = 0;
    std::stop_source stopDuringSleep; // requested when sleeping, if set to
    bool cancelOnSleep = false;

    // The callbacks capture this, so the World must stay where it is and outlive every wait built
    // on them.
    TranscriptionModelWait::Environment environment() {
        TranscriptionModelWait::Environment env;
        env.isDownloaded = [this](const std::string&) { return downloaded; };
        env.isOnline = [this] {
            const bool answer = online.front();
            if (online.size() > 1) online.pop_front();
            return answer;
        };
        env.download = [this](const std::string&, const std::function<void(double)>& progress, std::stop_token) {
            ++downloadsRun;
            progress(0.5);
            auto next = downloads.front();
            // The step is taken off the queue before it runs, so one that throws is used up as
            // well.
            downloads.pop_front();
            next();
        };
        env.sleep = [this](int seconds, std::stop_token stop) {
            // Notes the pause and returns at once, so minutes of retries take no real time.
            sleeps.push_back(seconds);
            if (cancelOnSleep) stopDuringSleep.request_stop();
            // Seen only if the test handed the wait a token from stopDuringSleep. Throwing is how
            // a sleep tells the wait that it was cancelled.
            if (stop.stop_requested()) throw TranscriptionModelWaitCancelled();
        };
        return env;
    }
};

auto succeeds(World& w) {
    return [&w] { w.downloaded = true; };
}
auto fails() {
    return [] { throw Error("The network connection was lost."); };
}

// Builds a new wait without user defaults, so no give-up carries over from an earlier run. Returns
// the states in the order they were reported.
std::vector<State> run(World& w, Outcome expected, std::stop_token stop = {}) {
    TranscriptionModelWait wait(w.environment());
    std::vector<State> reports;
    EXPECT_EQ(wait.wait("openai_whisper-base", [&](const State& s) { reports.push_back(s); }, [](double) {}, stop),
              expected);
    return reports;
}

TEST(TranscriptionModelWaitTest, AModelOnTheDiskIsReadyWithNothingReported) {
    World w;
    w.downloaded = true;
    EXPECT_TRUE(run(w, Outcome::ready).empty());
    EXPECT_EQ(w.downloadsRun, 0);
}

TEST(TranscriptionModelWaitTest, OfflineIsReportedOnceThenTheDownloadRunsWhenTheNetworkReturns) {
    World w;
    // Three looks find no network and each costs a 2 s sleep, but the offline state is reported
    // just once.
    w.online = {false, false, false, true};
    w.downloads = {succeeds(w)};
    EXPECT_EQ(run(w, Outcome::ready), (std::vector<State>{State::offline(), State::downloading()}));
    EXPECT_EQ(w.sleeps, (std::vector<int>{2, 2, 2}));
}

TEST(TranscriptionModelWaitTest, FourFailuresWhileOnlineRetryAfterFiveThirtyAndOneHundredTwentySeconds) {
    World w;
    // A download that returns without error still counts as failed if the model isn't there
    // afterwards. Four tries have three pauses between them, and after the fourth the wait gives
    // up without sleeping.
    w.downloads = {fails(), [] {}, fails(), fails()}; // the second "succeeds" but leaves no model
    test::LogCapture log;
    EXPECT_EQ(run(w, Outcome::gaveUp),
              (std::vector<State>{State::downloading(), State::retrying(5), State::downloading(), State::retrying(30),
                                  State::downloading(), State::retrying(120), State::downloading()}));
    EXPECT_EQ(w.sleeps, (std::vector<int>{5, 30, 120}));
    EXPECT_TRUE(log.contains("[nembit] queue: the model did not download (The network connection was lost.); trying "
                             "again in 5 s"));
    EXPECT_TRUE(log.contains("(not on the device afterwards); trying again in 30 s"));
}

TEST(TranscriptionModelWaitTest, AFailureWhileOfflineAndABusyEngineAreNotCountedAsAttempts) {
    World w;
    // download fails, online; fails, offline afterwards; busy; fails, online; succeeds.
    w.online = {true, true, true, false, false, true, true, true, true};
    w.downloads = {fails(), fails(), [] { throw WhisperEngineError::modelBusy(); }, fails(), succeeds(w)};
    const auto reports = run(w, Outcome::ready);
    EXPECT_EQ(reports, (std::vector<State>{State::downloading(), State::retrying(5), State::downloading(),
                                           State::offline(), State::downloading(), State::anotherIsFetching(),
                                           State::downloading(), State::retrying(30), State::downloading()}));
    EXPECT_EQ(w.sleeps, (std::vector<int>{5, 2, 2, 30}));
}

TEST(TranscriptionModelWaitTest, TwoWaitsAtOnceDownloadTheModelOnce) {
    std::atomic<bool> downloaded{false}, secondWaiting{false};
    std::atomic<int> downloads{0};
    TranscriptionModelWait::Environment env;
    env.isDownloaded = [&](const std::string&) { return downloaded.load(); };
    env.isOnline = [] { return true; };
    env.download = [&](const std::string&, const std::function<void(double)>&, std::stop_token) {
        // Held here until the second wait has reported that it is waiting. Otherwise the model
        // could arrive before the second wait looked, and the test would not show two waits at
        // once.
        ++downloads;
        while (!secondWaiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        downloaded = true;
    };
    env.sleep = [](int, std::stop_token) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
    TranscriptionModelWait wait(env);
    std::vector<State> firstReports;
    auto first = std::async(std::launch::async, [&] {
        return wait.wait("m", [&](const State& s) { firstReports.push_back(s); }, {});
    });
    while (downloads == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // By now the first wait is inside its download, so the second is certain to find it taken.
    std::vector<State> secondReports;
    // The report is stored before the flag is set, and the flag is what lets the first download
    // finish.
    EXPECT_EQ(wait.wait("m", [&](const State& s) { secondReports.push_back(s), secondWaiting = true; }, {}),
              Outcome::ready);
    EXPECT_EQ(first.get(), Outcome::ready);
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(secondReports, std::vector<State>{State::anotherIsFetching()});
}

TEST(TranscriptionModelWaitTest, CancellationEndsTheWaitAndFreesTheDownloadForOthers) {
    World w;
    w.cancelOnSleep = true;
    w.downloads = {fails(), succeeds(w)};
    TranscriptionModelWait wait(w.environment());
    // The download fails, and the 5 s pause that follows requests the stop and throws. The second
    // scripted download is left for the next wait.
    EXPECT_THROW(wait.wait("m", {}, [](double) {}, w.stopDuringSleep.get_token()), TranscriptionModelWaitCancelled);
    w.cancelOnSleep = false;
    EXPECT_EQ(wait.wait("m", {}, [](double) {}), Outcome::ready); // not kept out by the cancelled wait
}

TEST(TranscriptionModelWaitTest, LiveSleepWaitsForTheClockAndStopsWhenCancelled) {
    test::ManualMain main;
    FakeClock clock;
    test::TempDir dir;
    OnDeviceSpeechEngine engine({dir / "Documents", "http://127.0.0.1:9", {}, {}, nullptr});
    auto env = TranscriptionModelWait::Environment::live(engine, clock);
    std::atomic<bool> woke{false};
    // The live sleep blocks its caller until the timer fires, so it needs its own thread while
    // this one drains the main loop and moves the clock.
    std::thread sleeper([&] {
        env.sleep(5, {});
        woke = true;
    });
    while (clock.pendingTimers() == 0) main.drain();
    // The timer is already pending here, so the 5 s are counted from before this step: 4 s must
    // not wake the sleeper, and 1 s more must.
    clock.advance(std::chrono::seconds(4));
    main.drain();
    EXPECT_FALSE(woke);
    clock.advance(std::chrono::seconds(1));
    while (!woke) main.drain();
    sleeper.join();

    std::stop_source stop;
    std::atomic<bool> cancelled{false};
    std::thread cancelledSleeper([&] {
        try {
            env.sleep(120, stop.get_token());
        } catch (const TranscriptionModelWaitCancelled&) {
            cancelled = true;
        }
    });
    while (clock.pendingTimers() == 0) main.drain();
    // The clock isn't moved, so only the stop can end this 120 s sleep.
    stop.request_stop();
    while (!cancelled) main.drain();
    cancelledSleeper.join();
    // A cancelled sleep must also take its timer with it.
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(TranscriptionModelWaitTest, OfflineAsLongAsTheRetriesWouldTakeGivesUpSoTheRecordingIsStillTranscribed) {
    World w;
    w.online = {false};
    TranscriptionModelWait::Environment env = w.environment();
    // Far longer than the wait should last: a wait that never gives up is cut short here.
    env.sleep = [&w](int seconds, std::stop_token) {
        w.sleeps.push_back(seconds);
        // Ends the test with a failure instead of a hang. About 78 looks are expected, far below
        // this limit.
        if (w.sleeps.size() > 1000) throw TranscriptionModelWaitCancelled();
    };
    TranscriptionModelWait wait(env);
    std::vector<State> reports;
    try {
        EXPECT_EQ(wait.wait("m", [&](const State& s) { reports.push_back(s); }, [](double) {}), Outcome::gaveUp);
    } catch (const TranscriptionModelWaitCancelled&) {
        FAIL() << "still waiting for the network after " << w.sleeps.size() << " looks";
    }
    EXPECT_EQ(reports, std::vector<State>{State::offline()});
    int slept = 0;
    for (int seconds : w.sleeps) slept += seconds;
    // The offline limit equals the sum of the retry pauses, 155 s. With 2 s looks, 77 sleeps make
    // 154 s, which is too short, and 78 make 156 s, less than one look over.
    EXPECT_GE(slept, 5 + 30 + 120);
    EXPECT_LT(slept, 5 + 30 + 120 + TranscriptionModelWait::pollSeconds);
    EXPECT_EQ(w.downloadsRun, 0);
}

TEST(TranscriptionModelWaitTest, TheDownloadIsHandedTheWaitsStop) {
    World w;
    std::stop_source stop;
    bool stoppedDuringDownload = false;
    TranscriptionModelWait::Environment env = w.environment();
    env.download = [&](const std::string&, const std::function<void(double)>&, std::stop_token token) {
        stop.request_stop();
        stoppedDuringDownload = token.stop_requested();
        // The download reports its cancellation as an ordinary error. As the stop was requested,
        // the wait must end as cancelled and not count this as a failed try with a pause to
        // follow.
        throw Error("The speech model ggml-base.bin did not download: it was cancelled.");
    };
    TranscriptionModelWait wait(env);
    EXPECT_THROW(wait.wait("m", {}, [](double) {}, stop.get_token()), TranscriptionModelWaitCancelled);
    EXPECT_TRUE(stoppedDuringDownload);
}

TEST(TranscriptionModelWaitTest, LiveWaitsEndWhenTheAppQuits) {
    // A main loop that, as after a quit, runs nothing any more.
    test::ManualMain main;
    FakeClock clock;
    test::TempDir dir;
    OnDeviceSpeechEngine engine({dir / "Documents", "http://127.0.0.1:9", {}, {}, nullptr});
    auto env = TranscriptionModelWait::Environment::live(engine, clock);
    // Runs a blocking call on its own thread. The future gives true if the call ended by
    // cancellation and false if it returned normally.
    auto cancelled = [](std::function<void()> wait) {
        return std::async(std::launch::async, [wait = std::move(wait)] {
            try {
                wait();
            } catch (const TranscriptionModelWaitCancelled&) {
                return true;
            }
            return false;
        });
    };
    auto sleeping = cancelled([&] { env.sleep(120, {}); });
    // The live answer comes by way of the main loop, which nothing drains here, so without the
    // quit this call would stay blocked.
    auto askingReachability = cancelled([&] { env.isOnline(); });
    // Should a wait not end, free it before the test ends (the fault shows as a failed expectation).
    struct Release {
        test::ManualMain& main;
        FakeClock& clock;
        // Declared after the two futures and so destroyed before them. A future from std::async
        // waits for its thread when destroyed, so a call still blocked would hang the test.
        ~Release() {
            // Moves the clock 500 s in all, more than the 120 s sleep needs.
            for (int i = 0; i < 100; ++i) {
                main.drain();
                clock.advance(std::chrono::seconds(5));
            }
        }
    } release{main, clock};
    stopMainLoop();
    // Must be an assertion that leaves the test, because get() below would block on a call that
    // hasn't ended.
    ASSERT_EQ(sleeping.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the sleep outlived the quit";
    ASSERT_EQ(askingReachability.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the reachability question outlived the quit";
    EXPECT_TRUE(sleeping.get());
    EXPECT_TRUE(askingReachability.get());
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

// Every download fails, however often it is tried.
void failEveryDownload(World& w) {
    w.downloads.clear();
    // Eight is more than the four downloads one wait makes. The clear above drops what an earlier
    // wait left over.
    for (int i = 0; i < 8; ++i) w.downloads.push_back(fails());
}

// Once a wait gave up on a model, the next wait for it gives up at once (no download, no pause),
// after a restart too, until the network or the chosen model changes.
TEST(TranscriptionModelWaitTest, AGiveUpHoldsUntilTheNetworkOrTheModelChanges) {
    const std::string base = "openai_whisper-base";
    // The wait points to the defaults and its callbacks to the world, so it is declared last and
    // destroyed first.
    struct Rig {
        test::TempDir dir;
        World world;
        std::unique_ptr<UserDefaults> defaults;
        std::unique_ptr<TranscriptionModelWait> wait;
        // A launch: what the last one kept is read from the defaults file, written by the time it quit.
        void launch() {
            // The wait goes before the defaults it points to. The old defaults must be gone before
            // the new ones read the file, and assignment alone would build the new object first.
            wait.reset();
            defaults.reset();
            defaults = std::make_unique<UserDefaults>(dir / "user-defaults.json");
            wait = std::make_unique<TranscriptionModelWait>(world.environment(), defaults.get());
        }
    };
    const std::vector<int> retries = {5, 30, 120};
    struct Case {
        const char* what;
        bool gaveUpOffline; // else after four failed downloads
        std::function<void(Rig&)> between;
        std::string nextModel;
        Outcome outcome;
        std::vector<int> sleeps; // of the next wait
        int downloads;
    };
    const std::vector<Case> cases = {
        {"nothing changed", false, [](Rig&) {}, base, Outcome::gaveUp, {}, 0},
        // A start may try the download once, with no retries.
        {"a restart", false, [](Rig& r) { r.launch(); }, base, Outcome::gaveUp, {}, 1},
        {"a restart still offline", true, [](Rig& r) { r.launch(); }, base, Outcome::gaveUp, {}, 0},
        {"the network reads as it did", false, [](Rig& r) { r.wait->networkChanged(true); }, base, Outcome::gaveUp,
         {}, 0},
        {"the same model chosen", false, [&](Rig& r) { r.wait->modelChosen(base); }, base, Outcome::gaveUp, {}, 0},
        {"the network went and came back", false,
         [](Rig& r) {
             // Both calls are needed: the give-up happened online, so a single report of being
             // online is no change.
             r.wait->networkChanged(false);
             r.wait->networkChanged(true);
         },
         base, Outcome::gaveUp, retries, 4},
        {"the network came back after an offline give-up, then a restart", true,
         [](Rig& r) {
             // Here the give-up happened offline, so one report of being online ends it. The
             // restart shows that the end is kept in the file too and the old give-up doesn't come
             // back.
             r.world.online = {true};
             r.wait->networkChanged(true);
             r.launch();
         },
         base, Outcome::gaveUp, retries, 4},
        {"another model chosen and this one again", false,
         [&](Rig& r) {
             // Choosing another model ends the give-up, and choosing the first one again doesn't
             // restore it.
             r.wait->modelChosen("openai_whisper-small");
             r.wait->modelChosen(base);
         },
         base, Outcome::gaveUp, retries, 4},
        {"a wait for another model", false, [](Rig&) {}, "openai_whisper-small", Outcome::gaveUp, retries, 4},
        {"the model arrived", false, [](Rig& r) { r.world.downloaded = true; }, base, Outcome::ready, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        // One answer that repeats: offline the first wait gives up without a download, online
        // after four failed ones.
        rig.world.online = {!c.gaveUpOffline};
        failEveryDownload(rig.world);
        rig.launch();
        ASSERT_EQ(rig.wait->wait(base, {}, [](double) {}), Outcome::gaveUp);
        c.between(rig);
        // Cleared so that the pauses and downloads checked below belong to the second wait alone.
        rig.world.sleeps.clear();
        rig.world.downloadsRun = 0;
        failEveryDownload(rig.world);
        std::vector<State> reports;
        EXPECT_EQ(rig.wait->wait(c.nextModel, [&](const State& s) { reports.push_back(s); }, [](double) {}),
                  c.outcome);
        EXPECT_EQ(rig.world.sleeps, c.sleeps);
        EXPECT_EQ(rig.world.downloadsRun, c.downloads);
        // A give-up at once, or a model already there, must not show a state to the user. The
        // restart that tries one download is left out of this check.
        if (c.sleeps.empty() && c.downloads == 0) {
            EXPECT_TRUE(reports.empty());
        }
    }
}

// A desktop that stays online through an outage of the model's host: the recordings after
// the give-up fall back at once, yet the model is tried again once after each start and
// at most once an hour, and fetched as soon as the host serves it again.
TEST(TranscriptionModelWaitTest, AGiveUpTriesTheHostAgainOnceAStartAndOnceAnHourUntilTheModelArrives) {
    test::ManualMain main;
    test::ModelHubStandIn hub;
    test::TempDir dir;
    FakeClock clock;
    OnDeviceSpeechEngine engine({dir / "Documents", hub.base(), {}, {}, nullptr});
    auto env = TranscriptionModelWait::Environment::live(engine, clock);
    env.isOnline = [] { return true; };
    std::vector<int> sleeps;
    // The pauses move the same clock that the hourly limit is measured by, and return at once.
    env.sleep = [&](int seconds, std::stop_token) {
        sleeps.push_back(seconds);
        clock.advance(std::chrono::seconds(seconds));
    };
    const std::string model = "openai_whisper-base";
    // Outlives each wait that points to it, and carries the give-up over the restart below.
    UserDefaults defaults{dir / "user-defaults.json"};
    auto wait = std::make_unique<TranscriptionModelWait>(env, &defaults);
    struct Attempt {
        Outcome outcome;
        std::size_t requests; // to the host
        std::vector<int> sleeps;
    };
    auto attempt = [&] {
        sleeps.clear();
        const std::size_t before = hub.paths().size();
        const Outcome outcome = wait->wait(model, {}, [](double) {});
        return Attempt{outcome, hub.paths().size() - before, sleeps};
    };
    auto expect = [](const Attempt& a, Outcome outcome, std::size_t requests, std::vector<int> slept = {}) {
        EXPECT_EQ(a.outcome, outcome);
        EXPECT_EQ(a.requests, requests);
        EXPECT_EQ(a.sleeps, slept);
    };
    const auto minutes = [](int n) { return std::chrono::minutes(n); };

    hub.refuse = true;
    {
        SCOPED_TRACE("the outage: four downloads, then the give-up");
        expect(attempt(), Outcome::gaveUp, 4, {5, 30, 120});
    }
    {
        SCOPED_TRACE("the next recording falls back at once");
        expect(attempt(), Outcome::gaveUp, 0);
    }
    clock.advance(minutes(60));
    {
        SCOPED_TRACE("an hour on: one download, and it fails, so back at once");
        expect(attempt(), Outcome::gaveUp, 1);
        expect(attempt(), Outcome::gaveUp, 0);
    }
    {
        SCOPED_TRACE("a restart within the hour tries once, no more");
        // A new wait on the same defaults stands for a restart: the give-up is remembered, but the
        // one try allowed per start is available again.
        wait = std::make_unique<TranscriptionModelWait>(env, &defaults);
        expect(attempt(), Outcome::gaveUp, 1);
        expect(attempt(), Outcome::gaveUp, 0);
    }
    hub.refuse = false;
    // The tries since the last advance had no pauses, so the clock hasn't moved. These 59 minutes
    // stop one short of the hour, and the minute added later completes it.
    clock.advance(minutes(59));
    {
        SCOPED_TRACE("the host is back, but the hour is not over");
        expect(attempt(), Outcome::gaveUp, 0);
        EXPECT_FALSE(engine.isModelDownloaded(model));
    }
    clock.advance(minutes(1));
    {
        SCOPED_TRACE("the hour is over: the model arrives and the give-up ends");
        expect(attempt(), Outcome::ready, 1);
        EXPECT_TRUE(engine.isModelDownloaded(model));
        // Success must also remove the stored give-up, or a later start would still find it.
        EXPECT_FALSE(defaults.data(TranscriptionModelWait::gaveUpKey));
    }
}

// In the app the wait hears of the network and of the chosen model from the app's own objects.
TEST(TranscriptionModelWaitTest, TheAppsNetworkAndModelChoiceEndAGiveUp) {
    test::ManualMain main;
    FakeClock clock;
    UserDefaults defaults{""};
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), nullptr};
    AppSettings settings{defaults, keychain,
                         [] { return std::vector<std::string>{std::string(transcriptionQuality::accurateModelName)}; },
                         clock};
    Reachability reachability{[] { return std::unique_ptr<NetworkMonitor>(); }};
    World w;
    TranscriptionModelWait wait(w.environment(), &defaults);
    // Kept in a variable for the rest of the test and, being declared after the wait, destroyed
    // before it.
    const auto following = wait.followChanges(reachability, settings);
    const std::string chosen = settings.onDeviceModelName();
    // The outcome is a give-up either way, so the pauses tell the cases apart: retries sleep, a
    // remembered give-up doesn't.
    auto waitedOutTheRetries = [&] {
        w.sleeps.clear();
        failEveryDownload(w);
        EXPECT_EQ(wait.wait(chosen, {}, [](double) {}), Outcome::gaveUp);
        return !w.sleeps.empty();
    };
    ASSERT_TRUE(waitedOutTheRetries());
    // The monitor's first answer after a start is the network the wait gave up on.
    reachability.setStatusIfChanged(NetworkStatus::online(false, false));
    EXPECT_FALSE(waitedOutTheRetries());
    // Going offline and back is a real change, so the next wait runs all its retries. That wait
    // gives up in turn, and the one after it falls back at once.
    reachability.setStatusIfChanged(NetworkStatus::offline());
    reachability.setStatusIfChanged(NetworkStatus::online(false, false));
    EXPECT_TRUE(waitedOutTheRetries());
    EXPECT_FALSE(waitedOutTheRetries());
    // The choice moves away and then on again, which must reach the wait through the settings and
    // end the give-up.
    settings.setTranscriptionQuality("accurate");
    settings.setTranscriptionQuality("fast");
    EXPECT_TRUE(waitedOutTheRetries());
}

TEST(TranscriptionModelWaitTest, Wording) {
    namespace W = TranscriptionModelWaitWording;
    using W::downloading, W::retrying, W::isModelWaitText, W::offline;
    auto text = [](const State& s, const std::string& name) { return W::text(s, name); };
    // The percentage is cut off, not rounded: 0.424 gives 42, and 0.999 further down gives 99, so
    // 100% isn't shown early.
    EXPECT_EQ(downloading("accurate", 0.424), "Downloading the accurate model, 42%\u2026");
    // The state carries no progress, so its text starts at 0%.
    EXPECT_EQ(text(State::downloading(), "fast"), "Downloading the fast model, 0%\u2026");
    EXPECT_EQ(text(State::offline(), "fast"), "Waiting for an internet connection to download the transcription model.");
    EXPECT_EQ(text(State::anotherIsFetching(), "fast"), "Waiting to be transcribed");
    EXPECT_EQ(retrying(5), "The transcription model did not download. Trying again in 5 seconds.");
    EXPECT_EQ(text(State::retrying(30), "x"), retrying(30));
    EXPECT_TRUE(isModelWaitText(retrying(5)));
    EXPECT_TRUE(isModelWaitText(retrying(120)));
    // A retry text is recognised by the pauses really used, such as 5 and 120 s. The same sentence
    // with 10 s is not.
    EXPECT_FALSE(isModelWaitText(retrying(10)));
    EXPECT_TRUE(isModelWaitText("Waiting to be transcribed"));
    EXPECT_TRUE(isModelWaitText(offline));
    EXPECT_FALSE(isModelWaitText(downloading("fast", 0.5)));
    EXPECT_EQ(W::fallingBack(), "The transcription model could not be downloaded, so this recording is transcribed "
                                "with the smaller recogniser built into nembit instead.");

    test::ManualMain main;
    std::string shown;
    TranscriptionModelWait::showDownloadProgress([&](const std::string& t) { shown = t; }, "fast", 0.999);
    // The text is passed on through the main loop, so nothing is shown until that is drained.
    EXPECT_EQ(shown, "");
    main.drain();
    EXPECT_EQ(shown, "Downloading the fast model, 99%\u2026");
}

} // namespace
} // namespace nembit
