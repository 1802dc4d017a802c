/*
 * Runs the dictation engine against a live sound server. The fixture loads a null sink and opens
 * the engine on its monitor, so what is played into the sink reaches the tap as input samples. One
 * test passes them on to a recognition request, one takes the sink away while the engine runs, and
 * one compares thread priorities in the starting task and in the tap. Results cross from the
 * callbacks to the test through a mutex and a condition variable.
 */
#include "platform/audio/PulseDictationEngine.h"
#include "base/Executor.h"
#include "platform/speech/PocketSphinxRecognizer.h"
#include "platform/speech/SpeechRecognitionRequest.h"
#include "support/SpeechFixture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace nembit {
namespace {

// Returns the command's output without trailing newlines and spaces. A command that could not be
// started and one that printed nothing both give an empty string, and the exit status is dropped.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, pipe)) out += buf;
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// Needs a PulseAudio server (scripts/with-services.sh starts one). Each test
// gets a null sink of its own whose monitor is the input, so tests running
// side by side never hear each other.
class PulseDictationEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A temporary engine on the default input serves as the probe. Skipping returns from here
        // with module still empty, which is why TearDown() checks it.
        if (!(PulseDictationEngine().inputSampleRate() > 0)) GTEST_SKIP() << "no PulseAudio server with an input";
        // pactl prints the index of the module it loaded, which is needed later to unload this one
        // and no other.
        module = run("pactl load-module module-null-sink sink_name=" + sink);
        ASSERT_FALSE(module.empty());
        engine = std::make_unique<PulseDictationEngine>(sink + ".monitor");
        ASSERT_GT(engine->inputSampleRate(), 0);
    }
    void TearDown() override {
        // The engine goes before the sink whose monitor it was opened on.
        engine.reset();
        if (!module.empty()) run("pactl unload-module " + module);
    }
    // The process id keeps the sink names of test processes running at the same time apart.
    const std::string sink = "nembit_dictation_" + std::to_string(::getpid());
    std::string module;
    std::unique_ptr<PulseDictationEngine> engine;
};

TEST_F(PulseDictationEngineTest, SpeechPlayedIntoTheInputIsRecognised) {
    test::TempDir dir;
    const auto fixture = test::renderSpeech(dir.path(), test::kSpokenSentence);
    auto recognizer = PocketSphinxRecognizer::make("en-US");
    ASSERT_TRUE(recognizer);
    auto request = std::make_shared<SpeechRecognitionRequest>();
    request->shouldReportPartialResults = false;

    std::mutex mutex;
    std::condition_variable done;
    std::optional<std::string> heard;
    auto task = recognizer->recognitionTask(request, [&](auto result, auto error) {
        std::lock_guard lock(mutex);
        // With partial results off, the first call is taken as the outcome. An error is stored as
        // text too, so it ends the wait and shows up in the final comparison.
        heard = result ? result->formattedString : "error: " + error.value_or("");
        done.notify_all();
    });
    // The tap holds its own reference to the request. It is installed before start(), and the
    // player begins only after that, so the first words are not lost.
    engine->installTap([request](std::span<const std::int16_t> samples) { request->append(samples); });
    engine->start();
    std::thread player([&] {
        const std::string command = "paplay --device=" + sink + " '" + fixture.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    });
    {
        std::unique_lock lock(mutex);
        // Nothing calls endAudio(); the task ends at the pause the recogniser hears once playback
        // is over.
        EXPECT_TRUE(done.wait_for(lock, std::chrono::minutes(1), [&] { return heard.has_value(); }));
    }
    player.join();
    engine->stop();
    engine->removeTap();
    EXPECT_EQ(heard, "Hello world please call me tomorrow morning");
}

TEST_F(PulseDictationEngineTest, ReportsWhenTheInputIsTakenAway) {
    std::mutex mutex;
    std::condition_variable changed;
    bool taken = false;
    auto connection = engine->configurationChanged.connect([&] {
        std::lock_guard lock(mutex);
        taken = true;
        changed.notify_all();
    });
    engine->installTap([](std::span<const std::int16_t>) {});
    engine->start();
    run("pactl unload-module " + module);
    // Keeps TearDown() from unloading the same module a second time.
    module.clear();
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return taken; }));
    }
    engine->stop();
}

// Quick dictation's engine, first used from a task of a pool that yields as in the app: its audio still
// arrives at the priority the pool gave way to.
TEST_F(PulseDictationEngineTest, AnEngineFirstStartedFromAYieldingPoolTaskHearsAtTheMainThreadsPriority) {
    // On Linux a nice value belongs to a thread and 0 names the calling one, so this same call can
    // answer differently here, in the pool's task and in the tap.
    const int own = ::getpriority(PRIO_PROCESS, 0);
    struct Seen {
        std::mutex mutex;
        std::condition_variable cv;
        std::optional<int> taskNice, tapNice;
        std::string error;
    };
    // Shared with the task and the tap, so that a callback arriving after an early return from the
    // test still writes into live memory.
    auto seen = std::make_shared<Seen>();
    auto fresh = std::make_shared<PulseDictationEngine>(sink + ".monitor");
    ThreadPoolExecutor pool(1);
    pool.yieldToOtherThreads();
    pool.post([seen, fresh] {
        fresh->installTap([seen](std::span<const std::int16_t>) {
            std::lock_guard lock(seen->mutex);
            if (!seen->tapNice) seen->tapNice = ::getpriority(PRIO_PROCESS, 0);
            seen->cv.notify_all();
        });
        std::string error;
        try {
            fresh->start();
        } catch (const std::exception& e) {
            error = e.what();
        }
        std::lock_guard lock(seen->mutex);
        seen->taskNice = ::getpriority(PRIO_PROCESS, 0);
        seen->error = std::move(error);
        seen->cv.notify_all();
    });
    {
        std::unique_lock lock(seen->mutex);
        // Waits for the task and for either a first buffer or an error, so a failed start() does
        // not use up the whole thirty seconds.
        ASSERT_TRUE(seen->cv.wait_for(lock, std::chrono::seconds(30),
                                      [&] { return seen->taskNice && (seen->tapNice || !seen->error.empty()); }));
        ASSERT_EQ(seen->error, "");
        // Yielding adds 10 up to the limit of 19: from 0 the task runs at 10, from 12 at 19.
        EXPECT_EQ(*seen->taskNice, std::min(own + 10, 19)) << "the task that started the engine gives way";
        EXPECT_EQ(*seen->tapNice, own);
    }
    // Called with the mutex released, because a tap call still under way needs it to finish.
    fresh->stop();
    fresh->removeTap();
}

} // namespace
} // namespace nembit
