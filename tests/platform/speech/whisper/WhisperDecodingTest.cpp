/*
 * Tests Whisper decoding at two levels: whole transcripts against recorded reference runs, where
 * those are available, and properties of small generated models with random weights, whose text
 * means nothing. A log-mel window goes through the encoder, its output is set on a decoder state,
 * and decode then turns tokens into logits; the state must have its audio before the first decode.
 * The generated models show that the weight types agree with floats, that the thread count changes
 * no bit, that thresholds drive fallback and skipping, and that a stop request ends the work by an
 * exception.
 */
#include "WhisperReference.h"

#include "base/QuitStop.h"
#include "platform/speech/whisper/WhisperLogMel.h"
#include "platform/speech/whisper/WhisperModel.h"
#include "platform/speech/whisper/WhisperRuntime.h"
#include "platform/speech/whisper/WhisperThreadPool.h"
#include "platform/speech/whisper/WhisperTokenizer.h"
#include "platform/speech/whisper/WhisperTranscriber.h"
#include "support/TempDir.h"
#include "support/WhisperModelWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace nembit {
namespace {

using test::WhisperReference;

// The reference runs: greedy, no fallback, 25 tokens a window, English.
SpeechDecodingOptions referenceOptions(bool timestamps) {
    // With the three thresholds cleared, no window can be retried or dropped for its scores, so a
    // difference from the reference comes from the decoding itself.
    SpeechDecodingOptions o;
    o.language = "en";
    o.detectLanguage = false;
    o.sampleLength = 25;
    o.temperatureFallbackCount = 0;
    o.withoutTimestamps = !timestamps;
    o.windowClipTime = 0;
    o.compressionRatioThreshold.reset();
    o.logProbThreshold.reset();
    o.noSpeechThreshold.reset();
    return o;
}

// Leaves out tokens the tokenizer does not count as text, so that sequences can be compared by
// their words while times are compared separately.
std::vector<int> textTokens(const std::vector<int>& tokens, const WhisperTokenizer& tokenizer) {
    std::vector<int> out;
    for (int t : tokens)
        if (tokenizer.isText(t))
            out.push_back(t);
    return out;
}

TEST(WhisperDecodingTest, GreedyTranscriptsWithoutTimestampsMatchTheReference) {
    SKIP_WITHOUT_WHISPER_REFERENCE();
    for (const char* name : {"synthetic-en-f16", "synthetic-multi-q5_0"}) {
        WhisperRuntime runtime(WhisperReference::modelPath(name), 4);
        for (const char* audio : {"speech", "long"}) {
            SCOPED_TRACE(std::string(name) + " on " + audio + ".wav");
            auto result = runtime.transcribe(WhisperReference::wav(std::string("audio/") + audio + ".wav"),
                                             referenceOptions(false));
            const auto& windows = WhisperReference::model(name)["whisper_full"][audio]["windows"];
            // Without timestamps a window yields one segment, so segments and windows share an
            // index. The assertion keeps the loop below from reading past the end when their
            // numbers differ.
            ASSERT_EQ(result.segments.size(), windows.size()) << "windows differ in number";
            for (size_t i = 0; i < windows.size(); ++i) {
                EXPECT_EQ(result.segments[i].seek, windows[i]["seek"].get<int>()) << "window " << i;
                EXPECT_EQ(result.segments[i].tokens, windows[i]["tokens"].get<std::vector<int>>())
                    << "tokens of window " << i << " differ";
            }
            const auto& segments = WhisperReference::model(name)["whisper_full"][audio]["segments"];
            for (size_t i = 0; i < segments.size() && i < result.segments.size(); ++i)
                EXPECT_EQ(result.segments[i].text, segments[i]["text"].get<std::string>()) << "segment " << i;
        }
    }
}

TEST(WhisperDecodingTest, TimestampSegmentsMatchTheReferenceUntilItRepeatsATimestamp) {
    SKIP_WITHOUT_WHISPER_REFERENCE();
    const char* name = "synthetic-en-3dec-f16";
    WhisperRuntime runtime(WhisperReference::modelPath(name), 4);
    for (const char* audio : {"speech", "long"}) {
        SCOPED_TRACE(std::string(name) + " on " + audio + ".wav");
        auto options = referenceOptions(true);
        options.maxInitialTimestamp = 1.0f;
        auto samples = WhisperReference::wav(std::string("audio/") + audio + ".wav");
        auto result = runtime.transcribe(samples, options);
        // Our segments end with the audio at the latest.
        const long audioEnd = long(WhisperReference::model(name)["whisper_full"][audio]["n_len_org"].get<int>());
        // The reference lets a segment start where the last one ended and end there too; ours, as
        // Whisper's own decoding, wants a later timestamp, so the runs part at the first such segment.
        std::vector<nlohmann::json> expected;
        for (const auto& s : WhisperReference::model(name)["whisper_full"][audio]["segments"]) {
            // Comparison ends at the first segment of no length. With reference segments 0 to 120,
            // 120 to 250 and 250 to 250, the first two are kept and what follows the third is not
            // compared.
            if (s["t0"] == s["t1"])
                break;
            expected.push_back(s);
        }
        // Ours may go on past the point where the runs part, so more segments are allowed, but not
        // fewer.
        ASSERT_GE(result.segments.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            const auto& ours = result.segments[i];
            EXPECT_EQ(ours.text, expected[i]["text"].get<std::string>()) << "segment " << i;
            EXPECT_EQ(textTokens(ours.tokens, runtime.tokenizer()),
                      textTokens(expected[i]["tokens"].get<std::vector<int>>(), runtime.tokenizer()))
                << "segment " << i;
            // The reference counts in hundredths of a second: 1.28 seconds is 128. Rounding
            // absorbs a float product that lands just below the whole number.
            EXPECT_EQ(std::lround(ours.start * 100), expected[i]["t0"].get<int>()) << "start of segment " << i;
            // The reference's end can lie beyond the audio, so it is capped at the audio's length
            // before the comparison.
            EXPECT_EQ(std::lround(ours.end * 100), std::min<long>(audioEnd, expected[i]["t1"].get<int>())) << "end of segment " << i;
        }
    }
}

class GeneratedModelTest : public ::testing::TestWithParam<GgmlType> {};

// A tone that rises: the generated model's weights are random, so only the pipeline is under test.
std::vector<float> tone(double seconds) {
    std::vector<float> s(size_t(seconds * 16000));
    // The phase grows with the square of i, so the pitch at sample i is 200 + i/50 Hz, twice the
    // rise the factor alone suggests: three seconds, 48,000 samples, climb from 200 to 1160 Hz.
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = 0.3f * float(std::sin(2 * M_PI * (200.0 + double(i) / 100.0) * double(i) / 16000.0));
    return s;
}

TEST_P(GeneratedModelTest, EachTensorTypeLoadsAndDecodesLikeTheFloatModel) {
    test::TempDir dir;
    test::TinyWhisperSpec spec;
    spec.matrices = GgmlType::F32;
    test::writeFile(dir / "f32.bin", test::tinyWhisperModel(spec).bytes);
    // Only the matrix type changes between the two files, so a gap in the logits comes from how
    // the weights are stored and read.
    spec.matrices = GetParam();
    test::writeFile(dir / "other.bin", test::tinyWhisperModel(spec).bytes);
    WhisperRuntime reference(dir / "f32.bin", 2), other(dir / "other.bin", 2);

    auto samples = tone(3.0);
    // One log-mel serves both models, which keeps the front end out of the comparison.
    WhisperLogMel mel(samples, other.model().file().melFilters(), 80, reference.model().pool());
    auto state = reference.model().newState();
    reference.model().setAudio(state, reference.model().encode(mel.window(0)));
    // Position 0 with a single token: the decoder has nothing cached yet, and the logits rest on
    // that token and the encoded audio.
    auto expected = reference.model().decode(state, {50257}, 0);
    auto state2 = other.model().newState();
    other.model().setAudio(state2, other.model().encode(mel.window(0)));
    auto logits = other.model().decode(state2, {50257}, 0);
    // The bound is on the relative error over all logits and widens as the type gets coarser:
    // 0.005 for F16, 0.03 for Q8_0 and 0.15 for Q5_0.
    const double limit = GetParam() == GgmlType::F16 ? 5e-3 : GetParam() == GgmlType::Q8_0 ? 3e-2 : 0.15;
    EXPECT_LE(test::compare(logits, expected).relL2, limit) << "quantized weights read wrongly";

    SpeechDecodingOptions options;
    options.sampleLength = 12;
    options.wordTimestamps = true;
    options.windowClipTime = 0;
    options.noSpeechThreshold.reset();
    auto result = other.transcribe(samples, options);
    EXPECT_EQ(result.language, "en");
    // Random weights make the words unpredictable, so only rules that hold for any text are
    // checked: times in order, words inside their segment, and probabilities above 0 and at most
    // 1.
    for (const auto& s : result.segments) {
        EXPECT_LE(0.0f, s.start);
        EXPECT_LE(s.start, s.end);
        // The tone lasts three seconds; the extra millisecond allows for float rounding.
        EXPECT_LE(s.end, 3.0f + 1e-3f);
        EXPECT_FALSE(s.text.empty());
        std::string joined;
        for (const auto& w : s.words) {
            EXPECT_LE(s.start, w.start);
            EXPECT_LE(w.start, w.end);
            EXPECT_LE(w.end, s.end);
            EXPECT_GT(w.probability, 0.0f);
            EXPECT_LE(w.probability, 1.0f);
            joined += w.word;
        }
        EXPECT_EQ(joined, s.text) << "word timings cover the segment's text";
    }
}

// The work is cut by the number of threads: products into runs of weight rows, attention into
// heads. No output may move by a bit for it: not the encoder's, nor a prompt's logits, nor a token's
// through the cache. The model is large enough that every kind of product is shared.
TEST_P(GeneratedModelTest, OutputsHaveTheSameBitsOnAnyNumberOfThreads) {
    test::TempDir dir;
    test::TinyWhisperSpec spec;
    // 256 across 4 heads leaves 64 values a head.
    spec.state = 256;
    spec.heads = 4;
    spec.textCtx = 64;
    spec.matrices = GetParam();
    test::writeFile(dir / "model.bin", test::tinyWhisperModel(spec).bytes);
    const auto samples = tone(3.0);
    // Builds pool, model and state afresh for each thread count, so nothing cached in one run can
    // reach the next. The result holds the encoder's output, the prompt's logits and the next
    // token's logits, in that order.
    auto outputs = [&](int threads) {
        WhisperThreadPool pool(threads);
        WhisperModel model(dir / "model.bin", pool);
        WhisperLogMel mel(samples, model.file().melFilters(), 80, pool);
        std::vector<std::vector<float>> out{model.encode(mel.window(0))};
        auto state = model.newState();
        model.setAudio(state, out[0]);
        out.push_back(model.decode(state, {50257, 50259, 50359, 440, 1000}, 0, 5));
        // The prompt's five tokens took positions 0 to 4, so this one continues at 5 and depends
        // on what the call before it left in the state.
        out.push_back(model.decode(state, {2000}, 5));
        return out;
    };
    auto sameBits = [](const std::vector<float>& a, const std::vector<float>& b) {
        // Comparing bytes is stricter than comparing floats, where 0.0 equals -0.0. The sizes are
        // compared first because memcmp reads a's length from both.
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
    };
    const auto alone = outputs(1);
    // Three threads divide neither 256 rows nor 4 heads evenly, and eight are more than there are
    // heads, so uneven and surplus shares are both tried.
    for (int threads : {3, 8}) {
        const auto shared = outputs(threads);
        EXPECT_TRUE(sameBits(shared[0], alone[0])) << "the encoder's output on " << threads << " threads";
        EXPECT_TRUE(sameBits(shared[1], alone[1])) << "a prompt's logits on " << threads << " threads";
        EXPECT_TRUE(sameBits(shared[2], alone[2])) << "a token's logits on " << threads << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(TensorTypes, GeneratedModelTest,
                         ::testing::Values(GgmlType::F16, GgmlType::Q8_0, GgmlType::Q5_0),
                         [](const auto& info) {
                             // Test names must be unique within the suite. A type added to the
                             // values above needs its own branch here, or it too would be called
                             // q5_0.
                             return info.param == GgmlType::F16 ? "f16" : info.param == GgmlType::Q8_0 ? "q8_0" : "q5_0";
                         });

TEST(WhisperDecodingTest, FallsBackThroughTheTemperaturesAndSkipsSilence) {
    test::TempDir dir;
    test::writeFile(dir / "tiny.bin", test::tinyWhisperModel({}).bytes);
    WhisperRuntime runtime(dir / "tiny.bin", 2);
    SpeechDecodingOptions options;
    options.sampleLength = 8;
    // Silence detection is switched off first, so a window cannot be skipped before its fallbacks
    // are tried.
    options.noSpeechThreshold.reset();
    // A log probability is at most 0, so with this threshold every attempt by the random model
    // falls short and decoding moves on to the next temperature, ending at 1.0.
    options.logProbThreshold = 0.0f; // no window is ever sure enough
    auto result = runtime.transcribe(tone(2.0), options);
    ASSERT_FALSE(result.segments.empty());
    EXPECT_NEAR(result.segments[0].temperature, 1.0f, 1e-5f) << "every fallback was tried";

    // The log-probability threshold of 0 from above stays in force. Skipping takes both signs
    // together: likely silence and words the model is unsure of.
    options.noSpeechThreshold = 0.0f; // everything sounds like silence, and no window is sure of its words
    EXPECT_TRUE(runtime.transcribe(tone(2.0), options).segments.empty());
}

// A quit reaches a transcription wherever it is: past the log-mel, the encoder
// looks between its layers and the decoder between its tokens, each far less
// work than a window, so a quit inside either ends it there rather than at the
// window's end.
TEST(WhisperDecodingTest, AQuitEndsTheEncoderBetweenItsLayersAndTheDecoderBetweenItsTokens) {
    test::TempDir dir;
    test::TinyWhisperSpec spec;
    // Two encoder layers give the encoder a point between layers at which to look for the stop.
    spec.audioLayers = 2;
    test::writeFile(dir / "tiny.bin", test::tinyWhisperModel(spec).bytes);
    WhisperRuntime runtime(dir / "tiny.bin", 2);
    const WhisperModel& model = runtime.model();
    const auto samples = tone(2.0);
    const WhisperLogMel mel(samples, model.file().melFilters(), 80, model.pool());
    std::stop_source quit;
    // The stop is requested before any work begins, so the outcome does not hang on timing: the
    // first look at the token has to end the work.
    quit.request_stop();

    EXPECT_THROW(model.encode(mel.window(0), nullptr, quit.get_token()), MainLoopStopped) << "the encoder ran on";

    const WhisperTranscriber transcriber(model, runtime.tokenizer());
    auto state = model.newState();
    // This encoding gets no stop token and runs to its end, giving the decoder the audio it needs.
    model.setAudio(state, model.encode(mel.window(0)));
    SpeechDecodingOptions options;
    options.sampleLength = 16;
    std::mt19937 random(1);
    const auto start = transcriber.startSequence(runtime.tokenizer().languageToken("en"), options, {});
    // The same call without the token has to succeed first; only then can the exception below be
    // put down to the stop request.
    ASSERT_NO_THROW(transcriber.decodeWindow(state, start, 0.0f, 200, options, random)) << "without the quit";
    EXPECT_THROW(transcriber.decodeWindow(state, start, 0.0f, 200, options, random, quit.get_token()), MainLoopStopped)
        << "the decoder ran on";
}

} // namespace
} // namespace nembit
