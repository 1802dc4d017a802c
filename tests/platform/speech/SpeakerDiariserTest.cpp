/*
 * Renders conversations from synthetic voices, so that the true speaker and start of each turn are
 * known, and measures the diariser's turns against them. The rendering helper joins the clips into
 * one 16 kHz signal and keeps the truth beside it; the comparing helper checks speaker count,
 * boundaries and number of turns. Further tests cover silence, a quit in the middle of a long
 * recording, and the assignment of timed words to turns, which needs no audio.
 */
#include "platform/speech/diarisation/SpeakerDiariser.h"
#include "support/QuitDuringWork.h"
#include "support/SpeechFixture.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nembit {
namespace {

struct Turn {
    const char* voice;
    const char* text;
};

// Voices taking turns, each turn's samples appended; the truth is where each turn begins.
struct Conversation {
    std::vector<float> samples;
    std::vector<double> starts;
    std::vector<int> voices;
};

// Turn i starts where the samples gathered so far end, so its start is read before its own samples
// are appended: 32,000 samples already there put it at 2.0 seconds.
Conversation speak(const test::TempDir& dir, const std::vector<Turn>& turns) {
    Conversation c;
    std::vector<std::string> seen;
    int n = 0;
    for (const Turn& t : turns) {
        const auto wav = test::renderSpeech(dir.path(), t.text, t.voice, "turn" + std::to_string(n++));
        c.starts.push_back(double(c.samples.size()) / 16000.0);
        auto it = std::find(seen.begin(), seen.end(), t.voice);
        // push_back can invalidate the iterator, so it is taken anew and points at the voice just
        // added.
        if (it == seen.end()) seen.push_back(t.voice), it = seen.end() - 1;
        // Voices are numbered in order of first appearance, the numbering the diariser's speakers
        // are held to: awb, slt, rms, awb gives 0, 1, 2, 0.
        c.voices.push_back(int(it - seen.begin()));
        // Dividing by 32768 maps the 16-bit range to -1.0 up to just under 1.0.
        for (std::int16_t s : test::readWavSamples(wav)) c.samples.push_back(float(s) / 32768.0f);
    }
    return c;
}

// Expects speakers numbered from 0 without gaps at the top, and at least one expected speaker.
void expectTurns(const Conversation& c, const std::vector<SpeakerTurn>& found, int speakers) {
    int most = -1;
    // With no turns found this stays at -1, so the assertion below compares 0 with the expected
    // count and returns before min_element's result is dereferenced.
    for (const auto& t : found) most = std::max(most, t.speaker);
    ASSERT_EQ(most + 1, speakers);
    // Every change of voice is found within half a second, with the right speaker after it.
    for (size_t i = 0; i < c.starts.size(); ++i) {
        // Two turns in a row by one voice have no boundary to find between them.
        if (i > 0 && c.voices[i] == c.voices[i - 1]) continue;
        const auto near = std::min_element(found.begin(), found.end(), [&](const SpeakerTurn& a, const SpeakerTurn& b) {
            return std::abs(a.start - c.starts[i]) < std::abs(b.start - c.starts[i]);
        });
        // The nearest found start is judged, whatever its index, so one spurious turn does not
        // shift the comparison of those after it.
        EXPECT_LT(std::abs(near->start - c.starts[i]), 0.5) << "turn " << i << " at " << c.starts[i];
        EXPECT_EQ(near->speaker, c.voices[i]) << "turn " << i;
    }
    // No turn beyond the truth's.
    size_t changes = 1;
    // Each change of voice adds one to the opening turn: voices 0, 1, 0, 1 make four turns, while
    // 0, 0, 0 would make one.
    for (size_t i = 1; i < c.voices.size(); ++i) changes += c.voices[i] != c.voices[i - 1];
    EXPECT_EQ(found.size(), changes);
}

TEST(SpeakerDiariserTest, ThreeVoicesTakingTurnsAreThreeSpeakersWithTheirBoundaries) {
    test::TempDir dir;
    const auto c = speak(dir, {{"awb", "good morning everyone, thank you all for joining the weekly planning call"},
                               {"slt", "thanks for having me, I have two updates about the budget and the hiring plan"},
                               {"rms", "before we start, could someone share the agenda in the chat please"},
                               {"awb", "of course, I will paste it now, the first item is the product launch"},
                               {"slt", "the launch date moved by one week because the supplier is late"},
                               {"rms", "that works for my team, we need the extra days for testing anyway"}});
    expectTurns(c, SpeakerDiariser().diarise(c.samples), 3);
}

TEST(SpeakerDiariserTest, ShorterTurnsInAnotherOrderAreFoundToo) {
    test::TempDir dir;
    const auto c = speak(dir, {{"rms", "let us look at the numbers for the third quarter"},
                               {"awb", "sales were up in the north and flat in the south"},
                               {"slt", "what about the new customers we signed in march"},
                               {"rms", "twelve of them, and three more are close to signing"},
                               {"slt", "great, please send me the list after the call"},
                               {"awb", "I will do that this afternoon"}});
    expectTurns(c, SpeakerDiariser().diarise(c.samples), 3);
}

TEST(SpeakerDiariserTest, TwoVoicesAreTwoSpeakers) {
    test::TempDir dir;
    const auto c = speak(dir, {{"slt", "hello there, this is the first speaker talking about the quarterly numbers"},
                               {"awb", "and this is the second speaker answering with a question about revenue"},
                               {"slt", "revenue went up by twelve percent compared with the last quarter"},
                               {"awb", "that is very good news, thank you for the summary"}});
    expectTurns(c, SpeakerDiariser().diarise(c.samples), 2);
}

TEST(SpeakerDiariserTest, OneVoiceStaysOneSpeakerAndSilenceHasNoTurns) {
    test::TempDir dir;
    const auto c = speak(dir, {{"rms", "this is a long monologue by a single speaker about the state of the project"},
                               {"rms", "the second paragraph continues with more details on timing and the risks"},
                               {"rms", "and the last part closes the meeting with the next steps for everyone"}});
    const auto turns = SpeakerDiariser().diarise(c.samples);
    // Without this the loop below would pass on an empty result.
    ASSERT_FALSE(turns.empty());
    for (const auto& t : turns) EXPECT_EQ(t.speaker, 0);
    // Five seconds of zeros at 16,000 samples a second.
    EXPECT_TRUE(SpeakerDiariser().diarise(std::vector<float>(16000 * 5, 0.0f)).empty());
}

// Mended: a quit used to leave the diariser working through the whole recording.
TEST(SpeakerDiariserTest, AQuitEndsTheDiarisationOfALongMeeting) {
    test::TempDir dir;
    const auto turns = speak(dir, {{"awb", "good morning everyone, thank you all for joining the weekly planning call"},
                                   {"slt", "thanks for having me, I have two updates about the budget and the hiring plan"},
                                   {"rms", "before we start, could someone share the agenda in the chat please"}});
    // The three turns over and over, for half an hour.
    std::vector<float> meeting;
    // Half an hour is 28,800,000 samples. Whole copies are appended, so the meeting runs somewhat
    // past it.
    while (meeting.size() < std::size_t(16000) * 1800)
        meeting.insert(meeting.end(), turns.samples.begin(), turns.samples.end());

    test::ManualMain main;
    const auto outcome = test::quitDuringWork([&] { SpeakerDiariser().diarise(meeting); });
    // Had the work ended before the quit, the two checks below would say nothing about stopping.
    ASSERT_TRUE(outcome.quitWhileWorking) << "the meeting was diarised before the quit";
    EXPECT_TRUE(outcome.stopped) << outcome.failure;
    EXPECT_LT(outcome.afterQuit, std::chrono::seconds(5));
}

TEST(SpeakerDiariserTest, WordsGoToTheTurnTheyOverlapMost) {
    // Word b shares about 0.2 seconds with each of the first two turns and is expected in the
    // earlier one; c shares 0.05 with the first and 0.5 with the second. Word d touches no turn
    // and lies about 0.05 from both neighbours, and is expected with the later. Word e starts four
    // seconds after the last turn and gets no speaker.
    const std::vector<SpeakerTurn> turns = {{0.0, 2.0, 0}, {2.1, 4.0, 1}, {4.2, 5.0, 0}};
    const std::vector<DiarisedWord> words = {{"a", 0.1f, 0.5f}, {"b", 1.8f, 2.3f}, {"c", 1.95f, 2.6f},
                                             {"d", 4.05f, 4.15f}, {"e", 9.0f, 9.5f}};
    const auto segments = SpeakerDiariser::attach(turns, words);
    // Neighbouring words of one speaker share a segment, so the five words make four: a with b,
    // then c, d and e alone.
    ASSERT_EQ(segments.size(), 4u);
    EXPECT_EQ(segments[0].speakers, std::vector<int>{0});
    EXPECT_EQ(segments[0].words.size(), 2u); // "b" lies mostly before 2.0
    EXPECT_EQ(segments[1].speakers, std::vector<int>{1});
    EXPECT_EQ(segments[1].words.front().text, "c");
    EXPECT_EQ(segments[2].speakers, std::vector<int>{0}); // in the gap, nearest turn
    EXPECT_TRUE(segments[3].speakers.empty());            // far from any turn
}

} // namespace
} // namespace nembit
