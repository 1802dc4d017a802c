/*
 * Feeds short transcripts to LLMSummaryEngine::onDeviceExtract and pins down the to-dos, key
 * decisions and summary that come back, then checks NameTagger::personalNames directly. The
 * expected values fix the text rules: where sentences end, which are too short to keep, how labels
 * are stripped and where long text is cut. For speech without punctuation, a small helper builds a
 * transcript together with matching word times, so that pauses can stand in for full stops. The
 * tests share no state and can run in any order.
 */
#include "notes/LLMSummaryEngine.h"
#include "platform/language/NameTagger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>

namespace nembit {
namespace {

TEST(OnDeviceExtractTest, LabelledLinesGiveAToDoForTheNamedPerson) {
    const auto r = LLMSummaryEngine::onDeviceExtract(
        "Speaker 1: Anna, we need to send the contract by Friday.\nSpeaker 2: Sounds good.", "Meeting");
    // ASSERT stops the test here on a wrong count, so the indexing below never reaches into an
    // empty vector.
    ASSERT_EQ(r.actionItems.size(), 1u);
    // The speaker label and the closing full stop are both gone from the task, while the summary
    // below gets its full stop back.
    EXPECT_EQ(r.actionItems[0].task, "Anna, we need to send the contract by Friday");
    EXPECT_EQ(r.actionItems[0].assignee, "Anna");
    EXPECT_FALSE(r.actionItems[0].isCompleted);
    // One sentence can be both a to-do and a key decision. "Sounds good" has 11 characters, one
    // below the minimum, so it appears in neither the decisions nor the summary.
    EXPECT_EQ(r.keyDecisions, std::vector<std::string>{"Anna, we need to send the contract by Friday"});
    EXPECT_EQ(r.executiveSummary, "Anna, we need to send the contract by Friday.");
    EXPECT_TRUE(r.sections.empty());
    EXPECT_FALSE(r.writtenBy);
}

TEST(OnDeviceExtractTest, WithoutCuesTheFallbackToDoIsAlreadyDone) {
    const auto r = LLMSummaryEngine::onDeviceExtract("The weather was lovely today. Twelve chars!", "Meeting");
    ASSERT_EQ(r.actionItems.size(), 1u);
    EXPECT_EQ(r.actionItems[0].task, "Go over the recording and its to-dos in nembit");
    EXPECT_EQ(r.actionItems[0].assignee, "Self");
    EXPECT_TRUE(r.actionItems[0].isCompleted);
    // "Twelve chars" has exactly 12 characters and is kept; an 11-character one is not.
    EXPECT_EQ(r.keyDecisions, (std::vector<std::string>{"The weather was lovely today", "Twelve chars"}));
    EXPECT_EQ(LLMSummaryEngine::onDeviceExtract("Eleven char.", "M").keyDecisions.size(), 0u);

    const auto empty = LLMSummaryEngine::onDeviceExtract("", "Meeting");
    // With no sentence to quote, the summary falls back to a fixed text that carries the title
    // passed as second argument.
    EXPECT_EQ(empty.executiveSummary, "Recorded (Meeting).");
    EXPECT_TRUE(empty.keyDecisions.empty());
}

TEST(OnDeviceExtractTest, AtMostEightToDosAndUnendedTextIsOneSentence) {
    std::string text;
    for (int i = 0; i < 12; ++i) text += "Item " + std::to_string(i) + " will be done soon. ";
    // The twelve sentences differ only in their number, so each would qualify as a to-do; the cap
    // alone brings the count down to 8.
    EXPECT_EQ(LLMSummaryEngine::onDeviceExtract(text, "Meeting").actionItems.size(), 8u);
    const auto one = LLMSummaryEngine::onDeviceExtract("a sentence without any end", "Meeting");
    EXPECT_EQ(one.keyDecisions, std::vector<std::string>{"a sentence without any end"});
    EXPECT_EQ(one.executiveSummary, "a sentence without any end.");
}

TEST(OnDeviceExtractTest, LabelsAreStrippedButTimesAreKept) {
    EXPECT_EQ(LLMSummaryEngine::onDeviceExtract("Agenda: budget, hiring and travel", "M").keyDecisions,
              std::vector<std::string>{"budget, hiring and travel"});
    EXPECT_EQ(LLMSummaryEngine::onDeviceExtract("At 10:30 we review the launch plan", "M").keyDecisions,
              std::vector<std::string>{"At 10:30 we review the launch plan"});
    // The colon comes after 52 characters, too far in to count as a label, so the whole text must
    // survive unchanged.
    const std::string longLead = "This lead-in runs on for well over thirty characters: and goes on";
    EXPECT_EQ(LLMSummaryEngine::onDeviceExtract(longLead, "M").keyDecisions, std::vector<std::string>{longLead});
}

TEST(OnDeviceExtractTest, TheTaggerFindsPeoplesNamesAsWritten) {
    // Neighbouring name words come back as one entry, and a repeated name is listed once per
    // mention, in text order. The capitalised "Thanks" and "Monday" are left out.
    EXPECT_EQ(NameTagger::personalNames("Thanks Mary Ann Smith. We met Ben on Monday, and Ben agreed."),
              (std::vector<std::string>{"Mary Ann Smith", "Ben", "Ben"}));
    // A sentence opener the text also writes in lower case is no name.
    EXPECT_EQ(NameTagger::personalNames("Sounds good. It sounds fine to Priya."), std::vector<std::string>{"Priya"});
}

// Spoken sentences as a recogniser that writes no sentence ends gives them: the words in one
// lower-case run, 0.05 s of silence between the words of a sentence and `pause` after it.
struct Unpunctuated {
    std::string text;
    std::vector<WordTimestamp> words;
};

// Text and words are built in the same loop, so they hold the same words in the same order.
// Splitting on whitespace leaves single spaces in the text, so input sentences must be
// single-spaced too if a test compares them with the result.
Unpunctuated unpunctuated(const std::vector<std::string>& sentences, double pause = 0.55) {
    Unpunctuated out;
    double at = 0;
    for (const std::string& sentence : sentences) {
        std::istringstream in(sentence);
        std::string word;
        while (in >> word) {
            out.text += (out.text.empty() ? "" : " ") + word;
            out.words.push_back({word, at, at + 0.35, 0.8f});
            at += 0.4;
        }
        // The last word ended 0.05 s before `at`, so that much is taken off to make the silence
        // exactly `pause`. With 0.55, a word ending at 0.35 is followed by the next sentence at
        // 0.9.
        at += pause - 0.05;
    }
    return out;
}

TEST(OnDeviceExtractTest, AnUnpunctuatedTranscriptIsCutAtItsPauses) {
    // Two minutes of talk: thirty sentences of about ten words, one of them forty words without a pause.
    std::vector<std::string> sentences = {
        "good morning everyone thanks for joining the weekly planning call",
        "we need to send the revised budget to finance by friday",
        "the launch date stays at the end of next month",
    };
    const std::vector<std::string> filler = {
        "the numbers from last quarter looked better than we expected",
        "marketing has a first draft of the campaign ready",
        "customers asked again about the export to spreadsheets",
    };
    for (int i = 0; i < 26; ++i) sentences.push_back(filler[i % 3]);
    std::string run;
    for (int i = 0; i < 40; ++i) run += (i ? " " : "") + std::string("word") + std::to_string(i);
    // Inserted after the first ten sentences, so the opening three that the summary and decisions
    // are checked against keep their places.
    sentences.insert(sentences.begin() + 10, run);
    const Unpunctuated talk = unpunctuated(sentences);
    // 306 words at 0.4 s each plus the pauses put the last word's end at about 136.9 s.
    ASSERT_GE(talk.words.back().end, 120);

    const auto r = LLMSummaryEngine::onDeviceExtract(talk.text, "Meeting", talk.words);
    EXPECT_EQ(r.executiveSummary, sentences[0] + ". " + sentences[1] + ". " + sentences[2] + ".");
    EXPECT_EQ(r.keyDecisions, (std::vector<std::string>{sentences[0], sentences[1]}));
    ASSERT_FALSE(r.actionItems.empty());
    EXPECT_EQ(r.actionItems[0].task, sentences[1]);
    for (const auto& item : r.actionItems) {
        EXPECT_LE(item.task.size(), 200u);
        // Each task must equal one whole input sentence, which fails if a cut lands inside a
        // sentence or joins two.
        EXPECT_NE(std::find(sentences.begin(), sentences.end(), item.task), sentences.end()) << item.task;
    }
    EXPECT_LE(r.actionItems.size(), 8u);

    // Without word times, or with none between its words, the text is cut every 25 words.
    for (const auto& words : {std::vector<WordTimestamp>{}, unpunctuated({talk.text}).words}) {
        // Passing the whole talk as a single sentence leaves 0.05 s between all words, so those
        // times must give the same cuts as no times at all.
        const auto cut = LLMSummaryEngine::onDeviceExtract(talk.text, "Meeting", words);
        ASSERT_EQ(cut.keyDecisions.size(), 2u);
        std::istringstream first(cut.keyDecisions[0]);
        EXPECT_EQ(std::distance(std::istream_iterator<std::string>(first), std::istream_iterator<std::string>()), 25);
        // rfind with position 0 is a prefix test: the two pieces joined by a space must open the
        // text, so no word is lost or doubled at the cut.
        EXPECT_EQ(talk.text.rfind(cut.keyDecisions[0] + " " + cut.keyDecisions[1], 0), 0u);
    }
    // Pauses too short to end a sentence still say where a run that grows too long is cut.
    const Unpunctuated shortPauses = unpunctuated(filler, 0.25);
    // The fillers have 10, 9 and 8 words. All 27 exceed the limit of 25, so the cut falls back to
    // the last pause, after word 19, instead of splitting the third filler after its sixth word.
    EXPECT_EQ(LLMSummaryEngine::onDeviceExtract(shortPauses.text, "Meeting", shortPauses.words).keyDecisions,
              (std::vector<std::string>{filler[0] + " " + filler[1], filler[2]}));
    // The pause-free run of forty words is two sentences, of 25 and 15.
    const auto runAlone = LLMSummaryEngine::onDeviceExtract(run, "Meeting", unpunctuated({run}).words);
    ASSERT_EQ(runAlone.keyDecisions.size(), 2u);
    EXPECT_EQ(runAlone.keyDecisions[1].rfind("word25 ", 0), 0u);
    EXPECT_TRUE(runAlone.keyDecisions[1].ends_with(" word39"));
}

TEST(OnDeviceExtractTest, ALongSentenceIsShortenedAtAWord) {
    std::string longSentence = "We will";
    while (longSentence.size() < 400) longSentence += " keep talking";
    const auto r = LLMSummaryEngine::onDeviceExtract(longSentence + ". The second sentence.", "Meeting");
    ASSERT_EQ(r.keyDecisions.size(), 2u);
    const std::string& shortened = r.keyDecisions[0];
    ASSERT_TRUE(shortened.ends_with("\u2026")) << shortened;
    // The ellipsis takes three bytes in UTF-8, and size() counts bytes, hence the 3.
    const std::string kept = shortened.substr(0, shortened.size() - 3);
    EXPECT_LT(kept.size(), 200u);
    EXPECT_EQ(longSentence.rfind(kept, 0), 0u);
    // A space right after the kept part in the original shows that the cut fell at the end of a
    // word.
    EXPECT_EQ(longSentence.at(kept.size()), ' ');
    EXPECT_EQ(r.actionItems.at(0).task, shortened);
    // The ellipsis already closes the sentence, so no full stop follows it in the summary.
    EXPECT_EQ(r.executiveSummary, shortened + " The second sentence.");
}

} // namespace
} // namespace nembit
