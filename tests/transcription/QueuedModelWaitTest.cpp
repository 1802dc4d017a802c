#include "transcription/QueuedModelWait.h"

#include "base/Error.h"
#include "base/Executor.h"
#include "support/TestEnvironment.h"
#include "transcription/TranscriptionModelWait.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

using Kind = TranscriptionModelWaitState::Kind;

struct WaitRun {
    std::vector<std::optional<TranscriptionModelWaitState>> changes;
    std::vector<std::string> texts;
    std::optional<bool> mayGoAhead;
};

// A model wait whose downloads all fail (or succeed), with sleeps that pass at once.
std::shared_ptr<TranscriptionModelWait> modelWait(bool downloads, bool& downloaded) {
    TranscriptionModelWait::Environment env;
    env.isDownloaded = [&downloaded](const std::string&) { return downloaded; };
    env.isOnline = [] { return true; };
    env.download = [downloads, &downloaded](const std::string&, const std::function<void(double)>& progress) {
        progress(0.5);
        if (!downloads) throw Error("The hub did not answer.");
        downloaded = true;
    };
    env.sleep = [](int, std::stop_token stop) {
        if (stop.stop_requested()) throw TranscriptionModelWaitCancelled();
    };
    return std::make_shared<TranscriptionModelWait>(env);
}

WaitRun run(std::shared_ptr<TranscriptionModelWait> model, std::stop_token stop = {}) {
    test::ManualMain main;
    ManualExecutor waits;
    WaitRun r;
    QueuedModelWait wait(model, [&](auto state) { r.changes.push_back(state); }, stop, waits);
    wait.wait("openai_whisper-base", "fast", [&](const std::string& t) { r.texts.push_back(t); },
              [&](bool go) { r.mayGoAhead = go; });
    waits.drain();
    main.drain();
    return r;
}

TEST(QueuedModelWaitTest, StatesReachTheJobAndTheModelLetsItGoAhead) {
    bool downloaded = false;
    const WaitRun r = run(modelWait(true, downloaded));
    EXPECT_EQ(r.mayGoAhead, true);
    ASSERT_EQ(r.changes.size(), 2u);
    EXPECT_EQ(r.changes[0], (TranscriptionModelWaitState{Kind::downloading, 0}));
    EXPECT_EQ(r.changes[1], std::nullopt);
    EXPECT_EQ(r.texts, (std::vector<std::string>{"Downloading the fast model, 0%\u2026",
                                                 "Downloading the fast model, 50%\u2026"}));
}

TEST(QueuedModelWaitTest, AWithdrawnJobDoesNotGoAheadAndAWaitThatGaveUpGoesOnWithoutTheModel) {
    bool downloaded = false;
    std::stop_source withdrawn;
    withdrawn.request_stop();
    const WaitRun cancelled = run(modelWait(false, downloaded), withdrawn.get_token());
    EXPECT_EQ(cancelled.mayGoAhead, false);
    EXPECT_TRUE(cancelled.changes.empty());

    test::LogCapture log;
    const WaitRun gaveUp = run(modelWait(false, downloaded));
    EXPECT_EQ(gaveUp.mayGoAhead, true);
    EXPECT_EQ(gaveUp.changes.back(), std::nullopt);
    EXPECT_TRUE(log.contains("[nembit] queue: the model openai_whisper-base did not arrive; transcribing without taking "
                             "it as ready"));
    EXPECT_FALSE(downloaded);
}

} // namespace
} // namespace nembit
