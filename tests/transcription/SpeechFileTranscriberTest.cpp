/*
 * Checks the transcription of audio files by the speech recogniser on this computer: words and
 * times, locale fallback, permission, quitting and failures. One group of tests runs a real
 * PocketSphinx recogniser over a sentence rendered once for the suite. Another puts scripted
 * recognisers behind the same factory, so that endings and errors arrive in a chosen order. The
 * last tests cover the gate that lets a single caller win and the texts that go with each
 * permission state.
 */
#include "transcription/SpeechFileTranscriber.h"

#include "platform/speech/PocketSphinxRecognizer.h"
#include "platform/speech/SpeechAuthorisation.h"
#include "platform/speech/SpeechRecognitionRequest.h"
#include "platform/speech/SpeechRecognizer.h"
#include "support/AudioFixtures.h"
#include "support/QuitDuringWork.h"
#include "support/SpeechFixture.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"
#include "transcription/OneShotGate.h"
#include "transcription/SpeechAuthorisationDecision.h"
#include "transcription/WhisperEngineError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

namespace nembit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> wordsOf(const std::string& sentence) {
    std::istringstream in(sentence);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

std::string lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char may hold.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

class SpeechFileTranscriberTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The static folder outlives every test of the suite, so the sentence is rendered once and
        // shared. Files that tests add stay until the program ends, unless they are removed.
        static test::TempDir dir;
        folder_ = dir.path();
        speech_ = test::renderSpeech(folder_, test::kSpokenSentence);
    }
    static fs::path folder_;
    static fs::path speech_;

    // Records how often a recogniser is asked for and for which locales. The returned factory
    // holds this, so a Counting must outlive its transcriber; the tests declare it first.
    struct Counting {
        std::atomic<int> made{0};
        std::vector<std::string> locales;
        SpeechFileTranscriber::Dependencies dependencies(int status = SpeechAuthorisation::kAuthorised) {
            return {[this](std::string_view locale) -> std::unique_ptr<SpeechRecognizer> {
                        ++made;
                        locales.emplace_back(locale);
                        return PocketSphinxRecognizer::make(locale);
                    },
                    [status] { return status; }};
        }
    };
};
fs::path SpeechFileTranscriberTest::folder_;
fs::path SpeechFileTranscriberTest::speech_;

void expectTimedSentence(const SystemSpeechTranscriber::Result& out, const std::vector<std::string>& expected,
                         double fileSeconds) {
    // An ASSERT here leaves only this helper, not the test that called it. A caller that goes on
    // to index words has to check the size again.
    ASSERT_EQ(out.words.size(), expected.size()) << out.text;
    double previousEnd = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(out.words[i].word);
        EXPECT_EQ(lower(out.words[i].word), expected[i]);
        // Each word may start no earlier than the previous one ended, apart from a tiny allowance
        // for rounding.
        EXPECT_GE(out.words[i].start, previousEnd - 1e-9) << "words in order, not overlapping";
        EXPECT_GT(out.words[i].end, out.words[i].start);
        EXPECT_GE(out.words[i].probability, 0.0f);
        EXPECT_LE(out.words[i].probability, 1.0f);
        previousEnd = out.words[i].end;
    }
    EXPECT_LE(previousEnd, fileSeconds + 0.05);
}

TEST_F(SpeechFileTranscriberTest, TranscribesAFileWordForWordWithTimes) {
    Counting counting;
    SpeechFileTranscriber transcriber(counting.dependencies());
    const auto out = transcriber.transcribe(speech_, "en-US");
    EXPECT_EQ(out.text, "Hello world please call me tomorrow morning");
    // Samples divided by 16000 gives seconds, the rate of the rendered speech; no word may end
    // later than that, give or take 0.05 s.
    const double seconds = double(test::readWavSamples(speech_).size()) / 16000.0;
    expectTimedSentence(out, wordsOf(test::kSpokenSentence), seconds);
    EXPECT_EQ(out.words.front().word, "Hello");
}

TEST_F(SpeechFileTranscriberTest, GoesOnAcrossPausesAndPlacesWordsInTheFile) {
    // Half a second of silence, the sentence, two seconds of silence, the sentence again,
    // at 44.1 kHz so the recording is resampled on the way.
    const auto speech = test::readWavSamples(speech_);
    // 8000 samples at 16 kHz are the half second of silence, and the 32000 added later are the two
    // seconds.
    std::vector<std::int16_t> at16k(8000, 0);
    at16k.insert(at16k.end(), speech.begin(), speech.end());
    at16k.resize(at16k.size() + 32000, 0);
    // Remembers where the second sentence begins in samples, which divided by 16000 is the time
    // its first word is expected at.
    const std::size_t secondStart = at16k.size();
    at16k.insert(at16k.end(), speech.begin(), speech.end());
    std::vector<std::int16_t> at44k(at16k.size() * 441 / 160);
    // Picks the source sample by position without smoothing: 441 output samples cover 160 input
    // samples, so output 441 takes input 160. The minimum keeps the index inside the source.
    for (std::size_t i = 0; i < at44k.size(); ++i) at44k[i] = at16k[std::min(at16k.size() - 1, i * 160 / 441)];
    test::writeWav(folder_ / "twice.wav", at44k, 44100, 1);

    Counting counting;
    SpeechFileTranscriber transcriber(counting.dependencies());
    const auto out = transcriber.transcribe(folder_ / "twice.wav", "en-US");
    const auto once = wordsOf(test::kSpokenSentence);
    auto expected = once;
    expected.insert(expected.end(), once.begin(), once.end());
    const std::size_t half = once.size();
    expectTimedSentence(out, expected, double(at16k.size()) / 16000.0);
    // The helper may have given up on a wrong word count without ending this test, so the words
    // are indexed only when the count is right.
    if (out.words.size() == expected.size()) {
        EXPECT_GT(out.words.front().start, 0.4);
        // Shows that times run on through the pause and are not counted from the start of the
        // second sentence.
        EXPECT_NEAR(out.words[half].start, double(secondStart) / 16000.0, 0.5);
    }
}

// Mended: every channel is heard, not only the first.
TEST_F(SpeechFileTranscriberTest, SpeechOnTheSecondChannelIsHeard) {
    const auto speech = test::readWavSamples(speech_);
    std::vector<std::int16_t> stereo(speech.size() * 2, 0);
    // Stereo samples alternate between channels, so the odd places are the second one. The first
    // stays silent, and a reader that used it alone would hear nothing.
    for (std::size_t i = 0; i < speech.size(); ++i) stereo[2 * i + 1] = speech[i];
    test::writeWav(folder_ / "right.wav", stereo, 16000, 2);
    Counting counting;
    SpeechFileTranscriber transcriber(counting.dependencies());
    const auto out = transcriber.transcribe(folder_ / "right.wav", "en-US");
    EXPECT_EQ(out.text, "Hello world please call me tomorrow morning");
}

// One loaded recogniser lent to every transcription.
class LentRecognizer final : public SpeechRecognizer {
public:
    // Keeps only a reference, so the inner recogniser must outlive each wrapper. The transcriber
    // can then own and destroy a wrapper while the loaded model stays.
    explicit LentRecognizer(SpeechRecognizer& inner) : inner_(inner) {}
    bool isAvailable() const override { return inner_.isAvailable(); }
    bool supportsOnDeviceRecognition() const override { return true; }
    std::unique_ptr<SpeechRecognitionTask> recognitionTask(std::shared_ptr<SpeechRecognitionRequest> request,
                                                           SpeechResultHandler handler) override {
        return inner_.recognitionTask(std::move(request), std::move(handler));
    }

private:
    SpeechRecognizer& inner_;
};

TEST_F(SpeechFileTranscriberTest, ALoadedRecogniserTimesEachFileFromItsStart) {
    auto shared = PocketSphinxRecognizer::make("en-US");
    ASSERT_TRUE(shared);
    SpeechFileTranscriber transcriber({[&](std::string_view) { return std::make_unique<LentRecognizer>(*shared); },
                                         [] { return SpeechAuthorisation::kAuthorised; }});
    const auto first = transcriber.transcribe(speech_, "en-US");
    const auto second = transcriber.transcribe(speech_, "en-US");
    ASSERT_EQ(first.words.size(), second.words.size());
    // Both runs read the same file, so the times must agree. A clock carried over from the first
    // run would push the second set back by the length of the file.
    for (std::size_t i = 0; i < first.words.size(); ++i) EXPECT_NEAR(second.words[i].start, first.words[i].start, 0.05);
}

TEST_F(SpeechFileTranscriberTest, FallsBackToAmericanEnglish) {
    Counting counting;
    SpeechFileTranscriber transcriber(counting.dependencies());
    const auto out = transcriber.transcribe(speech_, "en-AU");
    EXPECT_EQ(out.text, "Hello world please call me tomorrow morning");
    // The requested locale is tried first, and American English only after it has given no
    // recogniser.
    EXPECT_EQ(counting.locales, (std::vector<std::string>{"en-AU", "en-US"}));

    // A factory that has nothing for any locale: once the fallback fails too, the error says that
    // transcription could not start.
    SpeechFileTranscriber none({[](std::string_view) { return std::unique_ptr<SpeechRecognizer>(); },
                                  [] { return SpeechAuthorisation::kAuthorised; }});
    try {
        none.transcribe(speech_, "fr-FR");
        FAIL();
    } catch (const WhisperEngineError& e) {
        EXPECT_EQ(e.which(), WhisperEngineErrorCase::pipelineNotReady);
        EXPECT_STREQ(e.what(), "Transcription could not start.");
    }
}

TEST_F(SpeechFileTranscriberTest, RefusedPermissionMakesNoRecogniser) {
    // 7 is not one of the named states, and like the known refusals it must stop the run before a
    // recogniser is made.
    for (int status : {SpeechAuthorisation::kNotDetermined, SpeechAuthorisation::kDenied, 7}) {
        Counting counting;
        SpeechFileTranscriber transcriber(counting.dependencies(status));
        try {
            transcriber.transcribe(speech_, "en-US");
            FAIL();
        } catch (const WhisperEngineError& e) {
            EXPECT_EQ(e.which(), WhisperEngineErrorCase::speechNotAuthorised);
            EXPECT_EQ(e.what(), *SpeechAuthorisation::decision(status).refusal);
        }
        EXPECT_EQ(counting.made, 0);
    }
}

TEST_F(SpeechFileTranscriberTest, AFileThatIsNotAudioFails) {
    test::writeFile(folder_ / "notes.wav", "not audio at all");
    Counting counting;
    SpeechFileTranscriber transcriber(counting.dependencies());
    EXPECT_THROW(transcriber.transcribe(folder_ / "notes.wav", "en-US"), Error);
}

// Mended: a quit used to leave the recogniser working through the rest of the file.
TEST_F(SpeechFileTranscriberTest, AQuitEndsTheTranscriptionOfALongFile) {
    // Ten minutes of the sentence with pauses.
    const auto speech = test::readWavSamples(speech_);
    std::vector<std::int16_t> samples;
    // Repeats the sentence with half a second of silence until there are at least 600 seconds of
    // samples.
    while (samples.size() < std::size_t(16000) * 600) {
        samples.insert(samples.end(), speech.begin(), speech.end());
        samples.resize(samples.size() + 8000, 0);
    }
    const fs::path longFile = folder_ / "ten-minutes-of-speech.wav";
    test::writeWav(longFile, samples, 16000, 1);

    test::ManualMain main;
    Counting counting;
    SpeechFileTranscriber transcriber(counting.dependencies());
    // Well into the recognition: the model is loaded and words are being decoded.
    const auto outcome = test::quitDuringWork([&] { transcriber.transcribe(longFile, "en-US"); }, 2s);
    // If the machine finished the file before the quit, the checks below would prove nothing, so
    // the test fails here and says why.
    ASSERT_TRUE(outcome.quitWhileWorking) << "the file was transcribed before the quit";
    EXPECT_TRUE(outcome.stopped) << outcome.failure;
    EXPECT_LT(outcome.afterQuit, 5s);
    // The folder is shared by the suite, so this file of about 19 MB is not left lying in it.
    fs::remove(longFile);
}

// A recogniser that answers with what the test scripts, from its own thread.
class ScriptedRecognizer final : public SpeechRecognizer {
public:
    using Script = std::function<void(const SpeechResultHandler&)>;
    explicit ScriptedRecognizer(Script script) : script_(std::move(script)) {}
    bool isAvailable() const override { return true; }
    bool supportsOnDeviceRecognition() const override { return true; }
    std::unique_ptr<SpeechRecognitionTask> recognitionTask(std::shared_ptr<SpeechRecognitionRequest>,
                                                           SpeechResultHandler handler) override {
        // The thread is detached and owns its own script and handler, so it may go on calling
        // after the recogniser and even the transcription are gone.
        std::thread([script = script_, handler = std::move(handler)] { script(handler); }).detach();
        struct Task : SpeechRecognitionTask {
            // Cancelling does nothing, so later answers still come in. The test of repeated
            // endings depends on that.
            void cancel() override {}
        };
        return std::make_unique<Task>();
    }

private:
    Script script_;
};

SystemSpeechTranscriber::Result runScripted(ScriptedRecognizer::Script script, const fs::path& file) {
    // The script is captured by value and copied into each recogniser, because the factory may be
    // asked more than once.
    SpeechFileTranscriber transcriber(
        {[script](std::string_view) { return std::make_unique<ScriptedRecognizer>(script); },
         [] { return SpeechAuthorisation::kAuthorised; }});
    return transcriber.transcribe(file, "en-US");
}

TEST_F(SpeechFileTranscriberTest, TheFirstEndingWinsAndTheSecondIsIgnored) {
    const auto out = runScripted(
        [](const SpeechResultHandler& handler) {
            // Three endings arrive in a row: a final result, an error and an empty ending. The
            // first settles the outcome, and the other two must neither throw nor change the text.
            handler(SpeechRecognitionResult{"Only text", true, {}}, std::nullopt);
            handler(std::nullopt, std::string("late error"));
            handler(std::nullopt, std::nullopt);
        },
        speech_);
    EXPECT_EQ(out.text, "Only text");
    EXPECT_TRUE(out.words.empty());

    try {
        // An ending with neither result nor error, and nothing before it, becomes an error of its
        // own instead of an empty transcript.
        runScripted([](const SpeechResultHandler& handler) { handler(std::nullopt, std::nullopt); }, speech_);
        FAIL();
    } catch (const WhisperEngineError& e) {
        EXPECT_EQ(e.which(), WhisperEngineErrorCase::speechEndedWithoutResult);
        EXPECT_STREQ(e.what(), "Speech recognition stopped without producing a transcript.");
    }
    try {
        runScripted([](const SpeechResultHandler& handler) { handler(std::nullopt, std::string("decoder broke")); },
                    speech_);
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "decoder broke");
    }
}

TEST_F(SpeechFileTranscriberTest, ARecogniserThatHasFailedIsFedNoMoreOfTheFile) {
    // Ten minutes at 16 kHz: far more than one read of the file.
    const fs::path longFile = folder_ / "ten-minutes.wav";
    test::writeWav(longFile, std::vector<std::int16_t>(16000 * 600, 0), 16000, 1);
    // Fails as soon as it is asked, and keeps the audio it is handed for the test to count.
    struct FailingRecognizer final : SpeechRecognizer {
        // Points at the test's own variable, so the request stays alive for counting after the
        // transcription has thrown.
        std::shared_ptr<SpeechRecognitionRequest>* kept;
        bool isAvailable() const override { return true; }
        bool supportsOnDeviceRecognition() const override { return true; }
        std::unique_ptr<SpeechRecognitionTask> recognitionTask(std::shared_ptr<SpeechRecognitionRequest> request,
                                                               SpeechResultHandler handler) override {
            *kept = request;
            // The failure is reported before the task has been returned, so the transcriber has to
            // cope with an ending that comes before it holds a task.
            handler(std::nullopt, std::string("The recogniser could not start."));
            struct Task : SpeechRecognitionTask {
                void cancel() override {}
            };
            return std::make_unique<Task>();
        }
    };
    std::shared_ptr<SpeechRecognitionRequest> request;
    SpeechFileTranscriber transcriber({[&](std::string_view) {
                                           auto r = std::make_unique<FailingRecognizer>();
                                           r->kept = &request;
                                           return r;
                                       },
                                       [] { return SpeechAuthorisation::kAuthorised; }});
    EXPECT_THROW(transcriber.transcribe(longFile, "en-US"), Error);
    ASSERT_TRUE(request);
    // Counts the audio left in the request. Up to ten seconds out of the 600 are tolerated, since
    // some may be read before the failure is noticed.
    std::size_t handed = 0;
    std::vector<std::int16_t> block;
    while (request->nextBlock(block, {})) handed += block.size();
    EXPECT_LT(handed, std::size_t(16000 * 10)) << "decoded on after the recogniser had failed";
}

TEST(OneShotGate, OneClaimWinsAcrossThreads) {
    // A race may not show in a single try, so the claim is repeated with a fresh gate each round.
    // All four threads are joined before the winners are counted.
    for (int round = 0; round < 50; ++round) {
        OneShotGate gate;
        std::atomic<int> winners{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) threads.emplace_back([&] { winners += gate.claim() ? 1 : 0; });
        for (auto& t : threads) t.join();
        EXPECT_EQ(winners, 1);
    }
}

TEST(SpeechAuthorisationDecision, OnlyAuthorisedProceeds) {
    using namespace SpeechAuthorisation;
    EXPECT_TRUE(decision(kAuthorised).proceeds());
    EXPECT_EQ(decision(kAuthorised), decision(kAuthorised));
    EXPECT_EQ(decision(kDenied), decision(kDenied));
    EXPECT_EQ(*decision(kNotDetermined).refusal,
              "Speech recognition has not been allowed yet. Allow it when asked, then transcribe the recording again.");
    EXPECT_EQ(*decision(kDenied).refusal,
              "nembit is not allowed to use speech recognition. Turn it on in system settings, Privacy and Security, "
              "Speech Recognition, then transcribe the recording again.");
    EXPECT_EQ(*decision(kRestricted).refusal,
              "Speech recognition is restricted on this device, so the recording could not be transcribed here.");
    // A state that is not known is refused as well, and its number is put into the text so that it
    // can be reported.
    EXPECT_EQ(*decision(7).refusal, "Speech recognition is unavailable: the system reported a permission state this "
                                    "version of nembit does not recognise (7).");
}

} // namespace
} // namespace nembit
