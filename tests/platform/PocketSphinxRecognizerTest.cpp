/*
 * Drives the recogniser from rendered speech to reported text. Samples appended to a request are
 * decoded on another thread, and the handler passed to recognitionTask() feeds a Collector, whose
 * mutex and condition variable let the test thread wait for a final result or an error. The
 * fixture renders the sentence once and keeps its samples for the whole suite. The remaining tests
 * cover which locales yield a recogniser and how raw text is capitalised.
 */
#include "platform/speech/PocketSphinxRecognizer.h"
#include "platform/speech/SpeechRecognitionRequest.h"
#include "support/SpeechFixture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace nembit {
namespace {

// Gathers what a task reports, from the recogniser's thread.
class Collector {
public:
    // The handler captures this, so the collector has to outlive the reports. The tests declare it
    // before the task, so that the task handle is destroyed first.
    SpeechResultHandler handler() {
        return [this](std::optional<SpeechRecognitionResult> result, std::optional<std::string> error) {
            std::lock_guard lock(mutex_);
            if (result) (result->isFinal ? finals_ : partials_).push_back(result->formattedString);
            if (error) errors_.push_back(*error);
            changed_.notify_all();
        };
    }
    // Waits for the task's final result or error. The bound only ends a hung task: on a loaded
    // machine, sixteen tests loading the model at once have taken over half a minute.
    bool waitForEnd() {
        std::unique_lock lock(mutex_);
        // The predicate is checked under the lock before waiting, so a result that came before
        // this call is not missed. False means the bound passed with neither a final result nor an
        // error.
        return changed_.wait_for(lock, std::chrono::minutes(5), [this] { return !finals_.empty() || !errors_.empty(); });
    }
    // These return copies made under the lock, so the caller can look at them while the
    // recogniser's thread goes on adding.
    std::vector<std::string> partials() const { std::lock_guard l(mutex_); return partials_; }
    std::vector<std::string> finals() const { std::lock_guard l(mutex_); return finals_; }
    std::vector<std::string> errors() const { std::lock_guard l(mutex_); return errors_; }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> partials_, finals_, errors_;
};

class PocketSphinxRecognizerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static test::TempDir dir;
        speech_ = test::readWavSamples(test::renderSpeech(dir.path(), test::kSpokenSentence));
    }
    static std::vector<std::int16_t> speech_;
};
std::vector<std::int16_t> PocketSphinxRecognizerTest::speech_;

constexpr const char* kExpected = "Hello world please call me tomorrow morning";

TEST_F(PocketSphinxRecognizerTest, RecognisesSpeechWithGrowingPartialResults) {
    auto recognizer = PocketSphinxRecognizer::make("en-US");
    ASSERT_TRUE(recognizer);
    EXPECT_TRUE(recognizer->isAvailable());
    auto request = std::make_shared<SpeechRecognitionRequest>();
    Collector collector;
    auto task = recognizer->recognitionTask(request, collector.handler());
    // Buffer by buffer, as the audio input delivers it.
    for (std::size_t at = 0; at < speech_.size(); at += 1024) {
        // std::min keeps the last piece inside the vector: 2500 samples would go in as 1024, 1024
        // and 452.
        request->append(std::span(speech_).subspan(at, std::min<std::size_t>(1024, speech_.size() - at)));
    }
    request->endAudio();
    ASSERT_TRUE(collector.waitForEnd());
    EXPECT_EQ(collector.finals(), std::vector<std::string>{kExpected});
    EXPECT_TRUE(collector.errors().empty());
    const auto partials = collector.partials();
    ASSERT_GE(partials.size(), 2u);
    EXPECT_LT(partials.front().size(), partials.back().size()) << "the text grows as the speaker goes on";
    EXPECT_NE(partials.back().find("tomorrow"), std::string::npos) << partials.back();
}

TEST_F(PocketSphinxRecognizerTest, EndsTheTaskWhenTheSpeakerPauses) {
    auto recognizer = PocketSphinxRecognizer::make("en-US");
    ASSERT_TRUE(recognizer);
    auto request = std::make_shared<SpeechRecognitionRequest>();
    request->shouldReportPartialResults = false;
    Collector collector;
    auto task = recognizer->recognitionTask(request, collector.handler());
    std::vector<std::int16_t> audio(8000, 0);
    audio.insert(audio.end(), speech_.begin(), speech_.end());
    // Two seconds of silence after the speech are the pause that has to end the task, since
    // endAudio() is not called here.
    audio.resize(audio.size() + 2 * SpeechRecognitionRequest::kSampleRate, 0);
    request->append(audio); // and never ends the audio
    ASSERT_TRUE(collector.waitForEnd());
    ASSERT_EQ(collector.finals().size(), 1u);
    EXPECT_NE(collector.finals().front().find("call me tomorrow morning"), std::string::npos);
    EXPECT_TRUE(collector.partials().empty());
}

TEST_F(PocketSphinxRecognizerTest, ACancelledTaskStaysSilentAndFreesTheModel) {
    auto recognizer = PocketSphinxRecognizer::make("en-US");
    ASSERT_TRUE(recognizer);
    auto first = std::make_shared<SpeechRecognitionRequest>();
    Collector cancelled;
    auto firstTask = recognizer->recognitionTask(first, cancelled.handler());
    first->append(speech_);
    // Cancelled with its audio already appended. Neither that audio nor the endAudio() that
    // follows may bring out a result.
    firstTask->cancel();
    first->endAudio();

    auto second = std::make_shared<SpeechRecognitionRequest>();
    Collector next;
    // Uses the same recogniser, so a full result here shows that the cancelled task no longer
    // holds the model.
    auto secondTask = recognizer->recognitionTask(second, next.handler());
    second->append(speech_);
    second->endAudio();
    ASSERT_TRUE(next.waitForEnd());
    EXPECT_EQ(next.finals(), std::vector<std::string>{kExpected});
    // Looked at only after the second task has ended, which gives a late report from the first one
    // time to show up.
    EXPECT_TRUE(cancelled.finals().empty());
    EXPECT_TRUE(cancelled.errors().empty());
}

TEST(PocketSphinxRecognizerLocaleTest, OnlyInstalledLanguagesMakeARecognizer) {
    EXPECT_TRUE(PocketSphinxRecognizer::make("en-US"));
    // Letter case and the kind of separator do not matter, but another region does: en-GB is not
    // served by the en-US model.
    EXPECT_TRUE(PocketSphinxRecognizer::make("en_us"));
    for (const char* locale : {"en-GB", "", "../en-us", "fr-FR"}) {
        EXPECT_FALSE(PocketSphinxRecognizer::make(locale)) << locale;
    }
    test::TempDir empty;
    // With an empty directory as the second argument, even a language that is otherwise installed
    // yields no recogniser.
    EXPECT_FALSE(PocketSphinxRecognizer::make("en-US", empty.path()));
}

TEST(PocketSphinxRecognizerFormatTest, CapitalisesTheFirstWordAndI) {
    EXPECT_EQ(PocketSphinxRecognizer::format("i think i'm in it"), "I think I'm in it");
    EXPECT_EQ(PocketSphinxRecognizer::format("hello it is"), "Hello it is");
    EXPECT_EQ(PocketSphinxRecognizer::format(""), "");
}

} // namespace
} // namespace nembit
