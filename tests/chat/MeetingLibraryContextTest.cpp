/*
 * Checks the text that MeetingLibraryContext hands to the AI for a question about the recordings.
 * Context::build turns a list of recordings and a question into digests, newest first, each under
 * a handle such as R1, followed by transcript excerpts ranked by how well they match the
 * question's words. Most tests build from in-memory fixtures and compare the text, the listed and
 * excerpted ids and the omitted count. A Budget carries two limits, the first for the whole text
 * and the second for one excerpt. The last test goes through a RecordingStore in a temporary
 * folder, because it depends on an edit made after storing.
 */
#include "chat/MeetingLibraryContext.h"

#include "ChatFixtures.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/LocalDateText.h"
#include "base/UserDefaults.h"
#include "library/RecordingStore.h"
#include "library/TranscriptAlignment.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

using test::chatRecording;
using test::chatSegment;
using test::spokenRecording;
using Context = MeetingLibraryContext;

// Rebuilds the first two lines of a digest. Length and kind are fixed text, so it suits only
// fixtures that last 1800 seconds. The date goes through localDateTimeText, which keeps the
// expectation independent of the machine's time zone.
std::string header(const AudioRecordingSession& r, const std::string& handle) {
    return "## [" + handle + "] " + r.title + "\nRecorded " + localDateTimeText(r.createdAt) + ", 30 min, Meeting";
}

TEST(MeetingLibraryContextTest, AnEmptyLibrarySaysSo) {
    const auto context = Context::build(std::vector<AudioRecordingSession>{}, "budget");
    EXPECT_EQ(context.text, "There are no recordings yet: nothing has been recorded on this device.");
    EXPECT_TRUE(context.sources.empty());
    EXPECT_EQ(context.statusLine(), "Searched 0 recordings.");
}

TEST(MeetingLibraryContextTest, ListsDigestsNewestFirstThenTheBestExcerpts) {
    // The second fixture argument sets the age: 0 is the newest recording and 3 the oldest, as the
    // listing order below shows.
    auto budget = spokenRecording("Budget review", 3,
                                  {chatSegment("Ana", 5, "We will cut the travel budget by ten percent."),
                                   chatSegment("Ben", 754, "Fine, the budget review closes Friday.")});
    budget.summary = "Travel spending trimmed.";
    budget.actionItems = {{Uuid::random(), "Send the budget", "Ana", "Friday", false, {}, {}, {}}};
    auto standup = chatRecording("Standup", 1);
    // Has a transcript but not the word "budget", so it gets a digest without the "Not
    // transcribed" line and no excerpt.
    standup.transcriptText = "Nothing about money here, only deploys.";
    auto plain = chatRecording("Supplier call", 2);
    plain.transcriptText = "The supplier asked about the budget for next year.";
    auto silent = chatRecording("Unrecorded thoughts", 0);

    // The input is deliberately in neither listing nor ranking order, so both orders checked below
    // have to come from build itself.
    const auto context = Context::build(std::vector{budget, standup, plain, silent}, "What about the budget?");
    EXPECT_EQ(context.listedIds, (std::vector{silent.id, standup.id, plain.id, budget.id}));
    // Excerpts follow the match, not the date: the oldest recording comes first because "budget"
    // is in its title as well as its transcript.
    EXPECT_EQ(context.excerptedIds, (std::vector{budget.id, plain.id}));
    EXPECT_EQ(context.omittedCount, 0);
    // The last field is true only for the recording with speaker segments, the one whose moments
    // may be cited.
    EXPECT_EQ(context.sources,
              (std::vector<Citations::Source>{{silent.id, "R1", 1800, false},
                                              {standup.id, "R2", 1800, false},
                                              {plain.id, "R3", 1800, false},
                                              {budget.id, "R4", 1800, true}}));
    // Digests and excerpts are separated by one blank line. Ben's turn at 754 s is 12 * 60 + 34,
    // hence [12:34].
    const std::string expected =
        header(silent, "R1") +
        "\nNot transcribed, so only the above is known about this recording."
        "\nNo timing information for this recording: do not cite a moment from it.\n\n" +
        header(standup, "R2") + "\nNo timing information for this recording: do not cite a moment from it.\n\n" +
        header(plain, "R3") + "\nNo timing information for this recording: do not cite a moment from it.\n\n" +
        header(budget, "R4") +
        "\nSummary: Travel spending trimmed.\nActions: Send the budget, Ana, Friday\n\n"
        "### Transcript excerpt: [R4] Budget review\n"
        "[0:05] Ana: We will cut the travel budget by ten percent.\n"
        "[12:34] Ben: Fine, the budget review closes Friday.\n\n"
        "### Transcript excerpt: [R3] Supplier call (no timing information: do not cite a moment from this "
        "recording)\nThe supplier asked about the budget for next year.";
    EXPECT_EQ(context.text, expected);
    EXPECT_EQ(context.coverageLine(), "Searched 4 recordings, reading the transcript of 2.");
}

TEST(MeetingLibraryContextTest, StopWordsAndShortWordsGiveNoExcerpts) {
    // The transcript holds the question's own words, so an empty result shows that they were
    // filtered out, not that they failed to match.
    const auto r = spokenRecording("Budget review", 0, {chatSegment("Ana", 0, "what is it to be")});
    const auto context = Context::build(std::vector{r}, "What is it to be? ok");
    EXPECT_TRUE(context.excerptedIds.empty());
    EXPECT_EQ(context.coverageLine(), "Searched 1 recording.");
    // "The" goes as a stop word, the possessive ending is cut, the hyphen splits a word in two,
    // and "a1" and "x" are too short. The umlaut has to survive as a letter.
    EXPECT_EQ(Context::words("The Budget's REVIEW, über-plan a1 x"),
              (std::vector<std::string>{"budget", "review", "über", "plan"}));
}

TEST(MeetingLibraryContextTest, KeepsWithinTheBudget) {
    auto huge = chatRecording("Huge", 0);
    huge.summary = std::string(500, 's');
    auto small1 = chatRecording("Small one", 1);
    auto longOne = chatRecording("Long", 2);
    longOne.summary = std::string(300, 'l');
    auto small2 = chatRecording("Small two", 3);

    // The newest digest alone exceeds the budget: listed anyway, the rest left out.
    Context::Budget tiny{100, 2000};
    // "Huge" is the newest, though second in the input. Its 500-character summary alone passes the
    // limit of 100, yet one digest is still listed so that the context is never empty here.
    auto context = Context::build(std::vector{small1, huge, small2}, "anything", tiny);
    EXPECT_EQ(context.listedIds, std::vector{huge.id});
    EXPECT_EQ(context.omittedCount, 2);
    EXPECT_EQ(context.coverageLine(),
              "Searched 1 recording. 2 older recordings were left out, to stay within what the AI can read at once.");

    // A long digest between two short ones is left out; handles stay consecutive.
    const auto alone = [](const AudioRecordingSession& r) { return Context::build(std::vector{r}, "").text.size(); };
    // Leaves 150 characters beyond the two short digests. The 300-character summary cannot fit in
    // that, but the third recording still can, so a digest that is too long is skipped without
    // ending the list.
    Context::Budget room{static_cast<int>(alone(small1) + alone(small2) + 150), 2000};
    context = Context::build(std::vector{small1, longOne, small2}, "", room);
    EXPECT_EQ(context.listedIds, (std::vector{small1.id, small2.id}));
    // Handles are given after the selection. Numbering the input instead would make this R3 and
    // leave a gap.
    EXPECT_EQ(context.sources.at(1).handle, "R2");
    EXPECT_EQ(context.omittedCount, 1);
    EXPECT_NE(context.text.find("## [R2] Small two"), std::string::npos);
}

TEST(MeetingLibraryContextTest, AnExcerptThatDoesNotFitStopsTheRest) {
    // Ranks first through its title, and its excerpt runs past 400 characters.
    auto first = spokenRecording("Budget budget", 0, {chatSegment("Ana", 0, std::string(400, 'x') + " budget")});
    auto second = spokenRecording("Other", 1, {chatSegment("Ben", 0, "budget")});
    const auto digests = Context::build(std::vector{first, second}, "");
    // About 100 characters remain after the digests. The second excerpt needs only 53, heading
    // included, so it would fit by itself; it is missing because the better-ranked one before it
    // did not.
    Context::Budget budget{static_cast<int>(digests.text.size() - 2 + 100), 2000};
    const auto context = Context::build(std::vector{first, second}, "budget", budget);
    EXPECT_EQ(context.listedIds.size(), 2u);
    EXPECT_TRUE(context.excerptedIds.empty());
}

TEST(MeetingLibraryContextTest, ExcerptsCentreOnTheQuestionsWords) {
    // Timed units: a turn longer than the excerpt budget is still taken whole.
    std::vector<SpeakerSegment> turns;
    for (int i = 0; i < 10; ++i) turns.push_back(chatSegment("Ana", i * 60.0, "filler talk number " + std::to_string(i)));
    // Turn 7 starts at 7 * 60 = 420 s, shown as [7:00]. Its text alone exceeds the excerpt limit
    // of 120, and the marks on both sides show that turns were left out before and after it.
    turns[7].text = std::string(300, 'z') + " launch";
    auto context = Context::build(std::vector{spokenRecording("Weekly", 0, turns)}, "launch", {24000, 120});
    EXPECT_NE(context.text.find("### Transcript excerpt: [R1] Weekly\n\u2026\n[7:00] Ana: " + std::string(300, 'z') +
                                " launch\n\u2026"),
              std::string::npos)
        << context.text;

    // Two windows with one hit each: the earlier wins.
    turns[7].text = "filler talk number 7";
    turns[1].text = "launch talk number 1";
    turns[8].text = "launch talk number 8";
    // Each stamped line is 32 characters, so three lines with their breaks take 98 and a fourth
    // would reach 131, over the limit of 120. The window starts at the first turn, so no mark
    // precedes it.
    context = Context::build(std::vector{spokenRecording("Weekly", 0, turns)}, "launch", {24000, 120});
    EXPECT_NE(context.text.find("[R1] Weekly\n[0:00] Ana: filler talk number 0\n[1:00] Ana: launch talk number 1\n"
                                "[2:00] Ana: filler talk number 2\n\u2026"),
              std::string::npos)
        << context.text;

    // A plain transcript: the window around the densest hits, cut with marks.
    auto plain = chatRecording("Notes", 0);
    // The two hits start at offsets 201 and 240. The expected window runs from 190 to 250, 30
    // characters either side of their midpoint: 10 + 9 + 30 + 9 + 2 = 60, with the marks not
    // counted.
    plain.transcriptText = std::string(200, 'a') + " pricing " + std::string(30, 'b') + " pricing " +
                           std::string(200, 'c');
    context = Context::build(std::vector{plain}, "pricing", {24000, 60});
    // Finds the end of the excerpt heading, which is 11 characters long with its line break. The
    // digest's own timing note does not contain this sequence.
    const auto at = context.text.find("recording)\n");
    // Has to stop the test on failure: npos + 11 wraps round to 10, and the comparison would then
    // run on unrelated text.
    ASSERT_NE(at, std::string::npos);
    const std::string body = context.text.substr(at + 11);
    EXPECT_EQ(body, "\u2026" + std::string(10, 'a') + " pricing " + std::string(30, 'b') + " pricing " +
                        std::string(2, 'c') + "\u2026");
}

TEST(MeetingLibraryContextTest, TimedUnitsFromSegmentsOrWordRuns) {
    auto r = chatRecording("Words", 0);
    // Given out of order, so the units must be sorted by start time.
    r.speakerSegments = std::vector{chatSegment("Ben", 9, "later"), chatSegment("Ana", 2, "earlier")};
    EXPECT_EQ(Context::timedUnits(r), (std::vector<Context::TimedUnit>{{2, "Ana", "earlier"}, {9, "Ben", "later"}}));

    r.speakerSegments.reset();
    // The first run goes from 0 to exactly 15.0, where "[music]" ends, and the next opens at 20
    // with its own time. Bracketed and parenthesised sounds are removed from the text, and word
    // runs carry no speaker.
    r.wordTimestamps = std::vector<WordTimestamp>{
        {"Hello", 0, 1, 1}, {" there", 1, 14.9, 1}, {"[music]", 14.9, 15.0, 1}, {"next", 20, 21, 1}, {"(cough)", 21, 22, 1}};
    // The run closes on the word that reaches 15 s, which belongs to it; a run
    // left with no words after clean-up gives no unit.
    EXPECT_EQ(Context::timedUnits(r), (std::vector<Context::TimedUnit>{{0, std::nullopt, "Hello there"},
                                                                        {20, std::nullopt, "next"}}));
    r.wordTimestamps = std::vector<WordTimestamp>{{"[noise]", 0, 1, 1}};
    EXPECT_TRUE(Context::timedUnits(r).empty());

    // Fractions are cut off, since rounding 59.9 would show 1:00. From one hour on the minutes are
    // padded: 3725 is 3600 + 2 * 60 + 5.
    EXPECT_EQ(Context::stamp(59.9), "0:59");
    EXPECT_EQ(Context::stamp(754), "12:34");
    EXPECT_EQ(Context::stamp(3725), "1:02:05");
    // An empty speaker name counts as none, so no stray colon follows the stamp.
    EXPECT_EQ(Context::stampedLines({{5, "", "no name"}, {3600, "Ana", "hour"}}), "[0:05] no name\n[1:00:00] Ana: hour");
}

TEST(MeetingLibraryContextTest, TitleWordsScoreOnceEach) {
    // Twelve from the title ("budget" and "review", 6 each), however often
    // they repeat, against 1 for a transcript mention: the titled one ranks first.
    auto titled = spokenRecording("Budget review budget review", 5, {chatSegment("Ana", 0, "nothing")});
    // The newer of the two, so ranking by date would put it first.
    auto mention = spokenRecording("Other", 0, {chatSegment("Ben", 0, "budget")});
    const auto context = Context::build(std::vector{mention, titled}, "budget review");
    EXPECT_EQ(context.excerptedIds, (std::vector{titled.id, mention.id}));
}

TEST(MeetingLibraryContextTest, AnEditedTranscriptIsQuotedAsEdited) {
    test::TempDir dir;
    const AppPaths paths = AppPaths::underRoot(dir.path());
    FakeClock clock{test::kChatDay};
    UserDefaults defaults{std::filesystem::path()};
    RecordingStore store(paths, clock, defaults);

    // Sixteen words a second apart, from 40 s on, edited at the start, in the middle and at the end.
    auto r = chatRecording("Planning", 0);
    r.localAudioURL = paths.recordings() / "planning.wav";
    r.transcriptText = "so the plan for today is to review the budget and then agree on hiring soon";
    r.wordTimestamps.emplace();
    // The size is read before the word is appended, so it serves as the index: "so" starts at 40 s
    // and "soon", the sixteenth word, at 55 s.
    for (std::string_view word : TranscriptAlignment::pieces(*r.transcriptText))
        r.wordTimestamps->push_back({std::string(word), 40.0 + double(r.wordTimestamps->size()),
                                     40.8 + double(r.wordTimestamps->size()), 0.8f});
    // The next statement dereferences the stored recording, so a failed add must end the test
    // here.
    ASSERT_TRUE(store.add(r));
    AudioRecordingSession edited = *store.recording(r.id);
    // Only the text changes and the copy keeps the times of the old words, so the new words must
    // be matched to those times before they can be stamped.
    edited.transcriptText = "Our agenda this morning: to review our costs and then agree on hiring in May";
    store.update(edited);

    const auto context = Context::build(store.recordings(), "costs");
    // "costs" occurs only in the edited text, so getting an excerpt at all means that the edit was
    // searched.
    ASSERT_EQ(context.excerptedIds, std::vector{r.id});
    // "in May" took the time of "soon", from 55 s, where the 15 seconds of the first moment run out.
    EXPECT_NE(context.text.find("### Transcript excerpt: [R1] Planning\n[0:40] Our agenda this morning: to review our "
                                "costs and then agree on hiring in\n[0:55] May"),
              std::string::npos)
        << context.text;
    // The edit removed "budget", and neither title nor question contains it, so finding it would
    // mean that old words leaked in.
    EXPECT_EQ(context.text.find("budget"), std::string::npos) << context.text;
}

} // namespace
} // namespace nembit
