/*
 * Checks the gate that decides which passages of a transcription hold speech, and the text cleanup
 * beside it. Each passage is classified from its text and three model signals, and the filter
 * joins the passages that pass and tallies the rest by reason and duration. That tally then feeds
 * a log line and a sentence for the user. A separate loudness check works on raw samples, before
 * there is any text.
 */
#include "transcription/DictationCleanup.h"
#include "transcription/SpeechGate.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

using DictationCleanup::SpeechGate;
using Rejection = SpeechGate::Rejection;

TEST(SpeechGateTest, ClassifiesPassagesInOrderOfTheTests) {
    struct Case {
        const char* text;
        float noSpeech, logprob, compression;
        std::optional<Rejection> expected;
    };
    // Silence needs both signals past their limits: no-speech above 0.6 and log-probability below
    // -1.0. Repetition needs a compression above 2.4, so 2.4 itself passes and 2.41 does not. The
    // last two rows have harmless signals and are rejected for their text alone, which holds
    // nothing but an annotation and punctuation.
    const Case cases[] = {
        {"hello", 0.61f, -1.2f, 1.0f, Rejection::silence},
        {"hello", 0.61f, -1.0f, 1.0f, std::nullopt}, // log-probability at the threshold is not silence
        {"hello", 0.6f, -1.2f, 1.0f, std::nullopt},  // nor is the no-speech threshold itself
        {"hello", 0.1f, -0.2f, 2.4f, std::nullopt},
        {"hello", 0.1f, -0.2f, 2.41f, Rejection::repetition},
        {"hello", 0.9f, -2.0f, 3.0f, Rejection::silence}, // both: silence wins
        {"[BLANK_AUDIO]", 0.1f, -0.2f, 1.0f, Rejection::noSpeech},
        {" (music) ...", 0.1f, -0.2f, 1.0f, Rejection::noSpeech},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SpeechGate::rejection(c.text, c.noSpeech, c.logprob, c.compression), c.expected) << c.text;
        // keeps must be the exact opposite of rejection, so that the two can't drift apart.
        EXPECT_EQ(SpeechGate::keeps(c.text, c.noSpeech, c.logprob, c.compression), !c.expected) << c.text;
    }
    EXPECT_EQ(SpeechGate::rejectionFromRawValue("noSpeech"), Rejection::noSpeech);
    // Raw values are matched with their case, so a capital letter makes the name unknown.
    EXPECT_EQ(SpeechGate::rejectionFromRawValue("Silence"), std::nullopt);
}

TEST(SpeechGateTest, FilterKeepsSpeechAndCountsWhatItDrops) {
    const WordTimestamp hello{"hello", 0.0, 0.4, 0.9f}, there{"there", 2.0, 2.3, 0.8f};
    // The second field is the duration in seconds. The four dropped passages add up to 2.0 + 1.25
    // + 0.5 + 0.25 = 4.0.
    const std::vector<SpeechGate::Passage> passages = {
        {" Hello", 1.5, 0.1f, -0.3f, 1.1f, {hello}},
        {"[BLANK_AUDIO]", 2.0, 0.1f, -0.3f, 1.0f, {}},
        {"la la la la la la", 1.25, 0.1f, -0.3f, 3.0f, {}},
        {" there.", 1.0, 0.2f, -0.4f, 1.2f, {there}},
        {"you", 0.5, 0.8f, -1.5f, 1.0f, {}},
        {"(laughs)", 0.25, 0.1f, -0.3f, 1.0f, {}},
    };
    const auto f = SpeechGate::filter(passages);
    // Kept texts are joined with a space and not trimmed, so the leading space of " there." makes
    // two in a row.
    EXPECT_EQ(f.text, " Hello  there.");
    EXPECT_EQ(f.words, (std::vector<WordTimestamp>{hello, there}));
    EXPECT_EQ(f.keptCount, 2);
    EXPECT_EQ(f.dropped.passages, 4);
    EXPECT_DOUBLE_EQ(f.dropped.seconds, 4.0);
    EXPECT_EQ(f.dropped.byReason,
              (std::map<Rejection, int>{{Rejection::noSpeech, 2}, {Rejection::repetition, 1}, {Rejection::silence, 1}}));
    EXPECT_FALSE(f.onlyKeptSignals);
    EXPECT_EQ(f.logSummary(), "kept 2, dropped 4 (2 noSpeech, 1 repetition, 1 silence)");
    EXPECT_EQ(SpeechGate::droppedSummary(f.dropped), "4 passages holding no speech were left out, 4 seconds in total.");

    const auto empty = SpeechGate::filter({});
    EXPECT_EQ(empty, SpeechGate::Filtered{});
    EXPECT_EQ(empty.logSummary(), "kept 0, dropped none");

    // The signals are kept for a lone passage that passed. With a second passage in the input they
    // are left out, even if that one is dropped and one is kept.
    const auto one = SpeechGate::filter({passages[0]});
    ASSERT_TRUE(one.onlyKeptSignals);
    EXPECT_EQ(one.logSummary(),
              "kept 1, dropped none; one passage only, signals noSpeech 0.100 avgLogprob -0.300 compression 1.10");
    EXPECT_FALSE(SpeechGate::filter({passages[0], passages[1]}).onlyKeptSignals);
}

TEST(SpeechGateTest, DroppedSummaryWording) {
    EXPECT_EQ(SpeechGate::droppedSummary({}), std::nullopt);
    // Seconds are rounded to the nearest whole number, a half going up: 0.4 gives 0, 0.5 gives 1
    // and 12.2 gives 12. Singular or plural is chosen from the rounded number, and separately for
    // the passages.
    EXPECT_EQ(SpeechGate::droppedSummary({1, 0.4, {}}), "1 passage holding no speech was left out, 0 seconds in total.");
    EXPECT_EQ(SpeechGate::droppedSummary({2, 0.5, {}}), "2 passages holding no speech were left out, 1 second in total.");
    EXPECT_EQ(SpeechGate::droppedSummary({3, 12.2, {}}), "3 passages holding no speech were left out, 12 seconds in total.");
}

TEST(SpeechGateTest, VoiceActivityLooksForOneLoudEnoughWindow) {
    std::vector<float> quiet(16000, 0.001f);
    EXPECT_FALSE(SpeechGate::hasVoiceActivity(quiet, 1600, SpeechGate::voiceRMSThreshold));
    EXPECT_FALSE(SpeechGate::hasVoiceActivity({}, 1600, SpeechGate::voiceRMSThreshold));
    // One sample at the threshold: enough when each sample is its own window, not in a 0.1 s window.
    quiet[9000] = 0.0018f;
    EXPECT_TRUE(SpeechGate::hasVoiceActivity(quiet, 0, SpeechGate::voiceRMSThreshold));
    // Averaged over 1600 samples the one louder sample hardly counts: the RMS stays near 0.0010,
    // below 0.0018.
    EXPECT_FALSE(SpeechGate::hasVoiceActivity(quiet, 1600, SpeechGate::voiceRMSThreshold));
    // The last, shorter window counts on its own.
    std::vector<float> tail(1700, 0.0f);
    // The first 1600 samples are zeros, so a positive answer can come only from the 100 left over,
    // whose RMS is 0.01.
    for (size_t i = 1600; i < tail.size(); ++i) tail[i] = 0.01f;
    EXPECT_TRUE(SpeechGate::hasVoiceActivity(tail, 1600, SpeechGate::voiceRMSThreshold));
}

TEST(DictationCleanupTest, SpokenTextDropsAnnotationsAndTidiesSpacing) {
    // Bracketed annotations go, runs of white space become one plain space, and a space before a
    // stop is removed. Text left without a letter or digit becomes empty, while digits alone, as
    // in "42", stay. A single no-break space between words is kept as it is.
    const std::pair<const char*, const char*> cases[] = {
        {"Hello ,  world !", "Hello, world!"},
        {"...", ""},
        {"(laughs) 42", "42"},
        {"[Music]\n\n  So we  begin .", "So we begin."},
        {"Señor (inaudible) Müller", "Señor Müller"},
        {"[a] (b)", ""},
        // Unicode's white space folds and leaves stops like ASCII's.
        {"Hello\u3000\u00A0world\u2003!", "Hello world!"},
        {"one\u2028\u2029two\u0085,", "one two,"},
        {"caf\u00E9\u00A0cr\u00E8me", "caf\u00E9\u00A0cr\u00E8me"},
        {"\u2003\u3000Hi\u3000\u2003", "Hi"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(DictationCleanup::spokenText(in), out) << in;
    // Letters outside ASCII count as speech too.
    EXPECT_TRUE(DictationCleanup::hasSpeech("日本"));
    EXPECT_FALSE(DictationCleanup::hasSpeech("  ?! "));
}

} // namespace
} // namespace nembit
