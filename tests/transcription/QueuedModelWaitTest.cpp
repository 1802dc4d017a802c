/*
 * Checks how a queued job waits for its transcription model: which states and texts it reports,
 * and which answer it ends with. Each test scripts the environment of a TranscriptionModelWait and
 * hands it to a QueuedModelWait with a manual executor, so nothing runs until the test drains it.
 * The background work is drained first and the main queue after it, because the answer is read
 * only once both have run.
 */
#include "transcription/QueuedModelWait.h"

#include "base/Error.h"
#include "base/Executor.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nembit {
namespace {

using State = TranscriptionModelWait::State;
using Answer = NoteGenerator::ModelWait::Answer;

// Offline once, then a download that lands the model.
TranscriptionModelWait::Environment offlineThenDownloads(bool& downloaded, std::stop_source* stopWhileWaiting) {
    // The count sits behind a shared pointer so that copies of the environment share it. The first
    // question is answered offline and later ones online.
    auto online = std::make_shared<int>(0);
    TranscriptionModelWait::Environment env;
    env.isDownloaded = [&downloaded](const std::string&) { return downloaded; };
    env.isOnline = [online] { return (*online)++ > 0; };
    env.download = [&downloaded](const std::string&, const std::function<void(double)>& progress, std::stop_token) {
        progress(0.42);
        downloaded = true;
    };
    // Returns at once instead of sleeping. Given a stop source, it requests the stop in the middle
    // of the wait and then throws, so the cancellation is met at a known point.
    env.sleep = [stopWhileWaiting](int, std::stop_token stop) {
        if (stopWhileWaiting) stopWhileWaiting->request_stop();
        if (stop.stop_requested()) throw TranscriptionModelWaitCancelled();
    };
    return env;
}

TEST(QueuedModelWaitTest, StatesReachTheJobThenTheRecordingsTextAndTheEndGoesAhead) {
    test::ManualMain main;
    bool downloaded = false;
    auto model = std::make_shared<TranscriptionModelWait>(offlineThenDownloads(downloaded, nullptr));
    std::vector<std::string> events;
    ManualExecutor background;
    // The state callback and the text callback write to one list, so the comparison below checks
    // their order against each other as well: each state comes before its text, and "over" comes
    // last. The progress of 0.42 shows up as 42%.
    QueuedModelWait wait(
        model, [&](std::optional<State> s) { events.push_back(s ? "state " + std::to_string(int(s->kind)) : "over"); },
        {}, background);
    std::optional<Answer> answer;
    wait.wait("base", "fast", [&](const std::string& text) { events.push_back(text); },
              [&](Answer go) { answer = go; });
    background.drain();
    main.drain();
    EXPECT_EQ(answer, Answer::ready);
    EXPECT_EQ(events, (std::vector<std::string>{
                          "state " + std::to_string(int(State::Kind::offline)),
                          "Waiting for an internet connection to download the transcription model.",
                          "state " + std::to_string(int(State::Kind::downloading)),
                          "Downloading the fast model, 0%\u2026",
                          "Downloading the fast model, 42%\u2026",
                          "over",
                      }));
}

TEST(QueuedModelWaitTest, AStoppedWaitSaysNoAndNeverTellsTheJobItIsOver) {
    test::ManualMain main;
    bool downloaded = false;
    std::stop_source stop;
    auto model = std::make_shared<TranscriptionModelWait>(offlineThenDownloads(downloaded, &stop));
    int overs = 0;
    ManualExecutor background;
    QueuedModelWait wait(
        model, [&](std::optional<State> s) { overs += s ? 0 : 1; }, stop.get_token(), background);
    std::optional<Answer> answer;
    wait.wait("base", "fast", {}, [&](Answer go) { answer = go; });
    background.drain();
    main.drain();
    EXPECT_EQ(answer, Answer::stop);
    EXPECT_EQ(overs, 0);
}

// The job is stopped as it hears the wait is over (another run took its recording meanwhile): it does not
// go on to transcribe.
TEST(QueuedModelWaitTest, AJobStoppedAsTheWaitEndsDoesNotGoAhead) {
    test::ManualMain main;
    // The model is there from the start, so there is nothing to fetch and the test turns on the
    // ending alone.
    bool downloaded = true;
    std::stop_source stop;
    ManualExecutor background;
    QueuedModelWait wait(
        std::make_shared<TranscriptionModelWait>(offlineThenDownloads(downloaded, nullptr)),
        [&](std::optional<State> s) {
            if (!s) stop.request_stop();
        },
        stop.get_token(), background);
    std::optional<Answer> answer;
    wait.wait("base", "fast", {}, [&](Answer go) { answer = go; });
    background.drain();
    main.drain();
    EXPECT_EQ(answer, Answer::stop);
}

TEST(QueuedModelWaitTest, AWaitThatGaveUpGoesAheadWithoutTakingTheModelAsReady) {
    test::ManualMain main;
    test::LogCapture log;
    TranscriptionModelWait::Environment env;
    env.isDownloaded = [](const std::string&) { return false; };
    env.isOnline = [] { return true; };
    env.download = [](const std::string&, const std::function<void(double)>&, std::stop_token) {
        throw Error("The hub did not answer.");
    };
    // No pause between attempts, so the wait runs through its tries and gives up while the queue
    // is being drained.
    env.sleep = [](int, std::stop_token) {};
    ManualExecutor background;
    int overs = 0;
    QueuedModelWait wait(std::make_shared<TranscriptionModelWait>(env), [&](std::optional<State> s) { overs += !s; },
                         {}, background);
    std::optional<Answer> answer;
    std::vector<std::string> texts;
    wait.wait("base", "fast", [&](const std::string& text) { texts.push_back(text); }, [&](Answer go) {
        answer = go;
        // Plays the part of the transcription step, which sets its own text as it begins. The
        // fallback text must come after this one, or it would be overwritten at once.
        texts.push_back("Transcribing on this computer\u2026");
    });
    background.drain();
    main.drain();
    EXPECT_EQ(answer, Answer::withoutModel) << "nothing more is fetched for it";
    // Giving up still ends the wait for the job, once, unlike a stop, which is not announced.
    EXPECT_EQ(overs, 1);
    EXPECT_TRUE(log.contains("[nembit] queue: the model base did not arrive; transcribing without taking it as ready"));
    // The recording says how it is heard once the transcription step has begun.
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "Transcribing on this computer\u2026");
    EXPECT_EQ(texts.back(), TranscriptionModelWaitWording::fallingBack());
}

} // namespace
} // namespace nembit
