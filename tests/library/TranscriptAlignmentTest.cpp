#include "library/TranscriptAlignment.h"

#include "library/AudioRecordingSession.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace nembit {
namespace {

// Word i of the text spoken from i seconds to i + 0.8, so a pause of 0.2 s follows each.
std::vector<WordTimestamp> heard(const std::string& text, const std::string& lead = "") {
    std::vector<WordTimestamp> out;
    double at = 0;
    for (std::string_view piece : TranscriptAlignment::pieces(text)) {
        out.push_back({lead + std::string(piece), at, at + 0.8, 0.7f});
        at += 1;
    }
    return out;
}

std::string reading(const std::vector<WordTimestamp>& words) {
    std::string out;
    for (const WordTimestamp& w : words) {
        const auto pieces = TranscriptAlignment::pieces(w.word);
        for (std::string_view p : pieces) out += (out.empty() ? "" : " ") + std::string(p);
    }
    return out;
}

// What every alignment keeps to: the words read as the text, in time order, inside the old span.
void expectSound(const std::vector<WordTimestamp>& before, const std::vector<WordTimestamp>& after,
                 const std::string& text) {
    std::string folded;
    for (std::string_view p : TranscriptAlignment::pieces(text)) folded += (folded.empty() ? "" : " ") + std::string(p);
    EXPECT_EQ(reading(after), folded);
    double previous = 0;
    for (const WordTimestamp& w : after) {
        EXPECT_LE(w.start, w.end) << w.word;
        EXPECT_GE(w.start, previous - 1e-9) << w.word;
        EXPECT_GE(w.start, before.front().start) << w.word;
        EXPECT_LE(w.end, before.back().end + 1e-9) << w.word;
        previous = w.start;
    }
}

struct Timed {
    std::string word;
    double start, end;
};

std::vector<Timed> timed(const std::vector<WordTimestamp>& words) {
    std::vector<Timed> out;
    for (const auto& w : words) out.push_back({w.word, w.start, w.end});
    return out;
}

void expectTimes(const std::vector<WordTimestamp>& got, const std::vector<Timed>& want) {
    ASSERT_EQ(got.size(), want.size()) << reading(got);
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].word, want[i].word) << i;
        EXPECT_NEAR(got[i].start, want[i].start, 1e-9) << got[i].word;
        EXPECT_NEAR(got[i].end, want[i].end, 1e-9) << got[i].word;
    }
}

TEST(TranscriptAlignmentTest, WordsThatStayedKeepTheirTimesAndAChangedRunSharesItsTime) {
    const std::string spoken = "we should move the launch to march and tell the team today";
    const auto words = heard(spoken);
    struct Case {
        const char* name;
        std::string edited;
        std::vector<Timed> want;
    };
    const std::vector<Case> cases = {
        // "march" (6.0 to 6.8) becomes two words, shared by their lengths.
        {"middle",
         "we should move the launch to early April and tell the team today",
         {{"we", 0, 0.8}, {"should", 1, 1.8}, {"move", 2, 2.8}, {"the", 3, 3.8}, {"launch", 4, 4.8}, {"to", 5, 5.8},
          {"early", 6, 6.0 + 0.8 * 5 / 10}, {"April", 6.0 + 0.8 * 5 / 10, 6.8}, {"and", 7, 7.8}, {"tell", 8, 8.8},
          {"the", 9, 9.8}, {"team", 10, 10.8}, {"today", 11, 11.8}}},
        // The first six words (0.0 to 5.8) become three.
        {"start",
         "Let's postpone until march and tell the team today",
         {{"Let's", 0, 5.8 * 5 / 18}, {"postpone", 5.8 * 5 / 18, 5.8 * 13 / 18}, {"until", 5.8 * 13 / 18, 5.8},
          {"march", 6, 6.8}, {"and", 7, 7.8}, {"tell", 8, 8.8}, {"the", 9, 9.8}, {"team", 10, 10.8},
          {"today", 11, 11.8}}},
        // The last two words (10.0 to 11.8) become one.
        {"end",
         "we should move the launch to march and tell the staff",
         {{"we", 0, 0.8}, {"should", 1, 1.8}, {"move", 2, 2.8}, {"the", 3, 3.8}, {"launch", 4, 4.8}, {"to", 5, 5.8},
          {"march", 6, 6.8}, {"and", 7, 7.8}, {"tell", 8, 8.8}, {"the", 9, 9.8}, {"staff", 10, 11.8}}},
        // A word typed into the pause after "launch" takes that pause.
        {"inserted in a pause",
         "we should move the launch date to march and tell the team today",
         {{"we", 0, 0.8}, {"should", 1, 1.8}, {"move", 2, 2.8}, {"the", 3, 3.8}, {"launch", 4, 4.8},
          {"date", 4.8, 5.0}, {"to", 5, 5.8}, {"march", 6, 6.8}, {"and", 7, 7.8}, {"tell", 8, 8.8}, {"the", 9, 9.8},
          {"team", 10, 10.8}, {"today", 11, 11.8}}},
        // Before the first word there is no pause to take: it shares the first word's time.
        {"inserted before the first word",
         "So we should move the launch to march and tell the team today",
         {{"So", 0, 0.8 * 2 / 4}, {"we", 0.8 * 2 / 4, 0.8}, {"should", 1, 1.8}, {"move", 2, 2.8}, {"the", 3, 3.8},
          {"launch", 4, 4.8}, {"to", 5, 5.8}, {"march", 6, 6.8}, {"and", 7, 7.8}, {"tell", 8, 8.8}, {"the", 9, 9.8},
          {"team", 10, 10.8}, {"today", 11, 11.8}}},
        {"deleted", "we should move the launch to march",
         {{"we", 0, 0.8}, {"should", 1, 1.8}, {"move", 2, 2.8}, {"the", 3, 3.8}, {"launch", 4, 4.8}, {"to", 5, 5.8},
          {"march", 6, 6.8}}},
        // Spacing and line breaks are no edit.
        {"spacing only", "we should move the launch\n\nto  march and tell the team today", timed(words)},
        {"cleared", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = TranscriptAlignment::following(words, spoken, c.edited);
        expectTimes(got, c.want);
        if (!got.empty()) expectSound(words, got, c.edited);
    }
}

TEST(TranscriptAlignmentTest, WordsTheTextNeverHeldStayWhereNothingChanged) {
    // The recogniser's words hold a note the shown text left out, and lead with a space.
    std::vector<WordTimestamp> words = heard("hello there [music] general kenobi", " ");
    const std::string before = "hello there general kenobi";
    const auto got = TranscriptAlignment::following(words, before, "hello there general Grievous");
    expectTimes(got, {{" hello", 0, 0.8}, {" there", 1, 1.8}, {" [music]", 2, 2.8}, {" general", 3, 3.8},
                      {" Grievous", 4, 4.8}});
    // The typed word takes the probability of a word the user vouched for; the others keep theirs.
    EXPECT_FLOAT_EQ(got[0].probability, 0.7f);
    EXPECT_FLOAT_EQ(got[4].probability, 1.0f);
}

TEST(TranscriptAlignmentTest, ALongTranscriptEditedAtBothEndsChangesOnlyThere) {
    std::ostringstream text;
    for (int i = 0; i < 20000; ++i) text << "word" << i % 997 << ' ';
    const std::string spoken = text.str();
    const auto words = heard(spoken);
    const std::string edited = "Opening " + spoken.substr(spoken.find(' ') + 1) + "closing";
    const auto got = TranscriptAlignment::following(words, spoken, edited);
    ASSERT_EQ(got.size(), words.size() + 1);
    expectSound(words, got, edited);
    EXPECT_EQ(got.front().word, "Opening");
    EXPECT_EQ(got.front().start, 0);
    EXPECT_EQ(got.front().end, 0.8);
    for (std::size_t i = 1; i < words.size(); ++i) ASSERT_EQ(got[i].word, words[i].word) << i;
    // A word added after the last has no time beyond it: it shares the last word's.
    EXPECT_EQ(got.back().word, "closing");
    EXPECT_GT(got.back().start, words.back().start);
    EXPECT_EQ(got.back().end, words.back().end);

    // A rewrite past any word-by-word lining up still reads as the new text, in the old span.
    std::ostringstream other;
    for (int i = 0; i < 3000; ++i) other << "other" << i << ' ';
    const auto rewritten = TranscriptAlignment::following(words, spoken, other.str());
    expectSound(words, rewritten, other.str());
}

// A misheard name corrected all through a transcript: however many times, every other word keeps the
// time it was heard at, and each corrected name takes the time of the name it replaces.
TEST(TranscriptAlignmentTest, WordsKeepTheirTimesHoweverOftenANameIsCorrected) {
    static constexpr const char* vocabulary[] = {"we", "ship", "the", "release", "before", "friday", "budget",
                                                 "customer", "roadmap", "design", "review", "team", "launch"};
    const struct {
        int words, every, corrected;
    } cases[] = {{4000, 7, 500}, {4000, 7, 501}, {4000, 4, 1000}, {100000, 8, 520}, {100000, 10, 10000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.words) + " words, " + std::to_string(c.corrected) + " corrected");
        std::mt19937 random(3);
        std::string before, after;
        int done = 0;
        for (int i = 0; i < c.words; ++i) {
            const bool name = i % c.every == 0;
            const std::string word = name ? "Jon" : vocabulary[random() % std::size(vocabulary)];
            const std::string now = name && done++ < c.corrected ? "John" : word;
            before += (i ? " " : "") + word;
            after += (i ? " " : "") + now;
        }
        const auto words = heard(before);
        const auto got = TranscriptAlignment::following(words, before, after);
        ASSERT_EQ(got.size(), words.size());
        std::size_t moved = 0;
        for (std::size_t i = 0; i < words.size(); ++i)
            moved += got[i].start != words[i].start || got[i].end != words[i].end;
        EXPECT_EQ(moved, 0u);
        EXPECT_EQ(reading(got), reading(heard(after)));
    }
}

// Stretches rewritten all through a long transcript take the time of what they replace; the stretches
// between them, left as they were, keep their times word for word.
TEST(TranscriptAlignmentTest, StretchesLeftAloneBetweenManyRewritesKeepTheirTimes) {
    std::mt19937 random(5);
    std::string before, after;
    constexpr int words = 40000, stretch = 400;
    for (int i = 0; i < words; ++i) {
        const std::string word = "w" + std::to_string(random() % 40);
        const bool rewritten = (i / stretch) % 2 == 1;
        before += (i ? " " : "") + word;
        after += (i ? " " : "") + (rewritten ? "new" + std::to_string(random() % 40) : word);
    }
    const auto old = heard(before);
    const auto got = TranscriptAlignment::following(old, before, after);
    ASSERT_EQ(got.size(), old.size());
    expectSound(old, got, after);
    std::size_t moved = 0;
    for (std::size_t i = 0; i < old.size(); ++i)
        if ((i / stretch) % 2 == 0) moved += got[i].start != old[i].start || got[i].end != old[i].end;
    EXPECT_EQ(moved, 0u);
}

TEST(TranscriptAlignmentTest, ARecordFollowsItsWordsAsSpoken) {
    AudioRecordingSession r;
    r.transcriptText = "one two three";
    r.wordTimestamps = heard("one two three");
    const std::string spoken = TranscriptAlignment::spokenWords(r);

    // A translation leaves the words as spoken, and their times, as they were.
    AudioRecordingSession translated = r;
    translated.originalTranscript = OriginalTranscript{"German", r.transcriptText, {}};
    translated.transcriptText = "eins zwei drei";
    TranscriptAlignment::follow(translated, spoken);
    EXPECT_EQ(translated.wordTimestamps, r.wordTimestamps);

    AudioRecordingSession edited = r;
    edited.transcriptText = "one 2 three";
    TranscriptAlignment::follow(edited, spoken);
    EXPECT_EQ(reading(*edited.wordTimestamps), "one 2 three");

    AudioRecordingSession cleared = r;
    cleared.transcriptText.reset();
    TranscriptAlignment::follow(cleared, spoken);
    EXPECT_FALSE(cleared.wordTimestamps);
}

} // namespace
} // namespace nembit
