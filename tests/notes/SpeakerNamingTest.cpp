/*
 * Checks how real names take the place of speaker labels: when names are worth asking for, what
 * the request says, which offered names are accepted, and how segments are built, renamed and cut
 * off at a time. The tests call SpeakerNaming's functions with literal values and compare whole
 * results, so they share no state and can run in any order. Several expectations compare exact
 * wording, so a change to a label or to the request text has to be made here too.
 */
#include "notes/SpeakerNaming.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

// The id is random, so a test that follows a segment through a change has to keep the segment and
// compare ids.
SpeakerSegment turn(std::string name, double start, double end, std::string text = "words") {
    return SpeakerSegment::make(Uuid::random(), std::move(name), std::nullopt, start, end, std::move(text));
}

TEST(SpeakerNamingTest, NamesAreAskedForOnlyWithAFewLabelsAndEnoughTranscript) {
    const std::string longText(250, 'a');
    EXPECT_TRUE(SpeakerNaming::shouldAttempt({"Speaker 1", "Unattributed"}, longText));
    // "Unattributed" does not count as a label to be named, so alone it leaves nothing to ask
    // about, even with a long transcript.
    EXPECT_FALSE(SpeakerNaming::shouldAttempt({"Unattributed"}, longText));
    // The string is 202 characters long but only 199 without its outer whitespace, so this fails
    // if the length is taken before trimming.
    EXPECT_FALSE(SpeakerNaming::shouldAttempt({"Speaker 1"}, "  " + std::string(199, 'a') + "\n"));
    std::vector<std::string> nine;
    for (int i = 1; i <= 9; ++i) nine.push_back("Speaker " + std::to_string(i));
    // Nine labels are refused although the transcript is long enough, so there is an upper bound
    // on labels as well.
    EXPECT_FALSE(SpeakerNaming::shouldAttempt(nine, longText));
}

TEST(SpeakerNamingTest, TheRequestListsTheLabelsAndTheInvitation) {
    // "Unattributed" is left out of the list of labels but still appears in the closing rule that
    // forbids naming it.
    EXPECT_EQ(SpeakerNaming::promptSection({"Speaker 1", "Unattributed", "Speaker 2"}, {"Anna Kovacs", "Ben"}),
              "\nThe transcript is labelled by speaker. These labels are in it: Speaker 1, Speaker 2.\n"
              "Add a \"speakerNames\" object mapping a label to the person's real name, for any speaker you can\n"
              "identify from how people address each other in the conversation.\n"
              "The calendar invitation for this meeting lists: Anna Kovacs, Ben.\n"
              "Leave a speaker out of \"speakerNames\" unless you are confident. A wrong name is worse than no\n"
              "name, because it records somebody as having said something they did not. Never name\n"
              "\"Unattributed\". Use only names that appear in the transcript or the invitation.");
    // Without attendees the invitation sentence is dropped. The search uses a longer phrase
    // because the closing rule in the text above also contains the word "invitation".
    EXPECT_EQ(SpeakerNaming::promptSection({"Speaker 1"}, {}).find("invitation for this meeting"), std::string::npos);
}

TEST(SpeakerNamingTest, OfferedNamesAreCheckedAgainstTheTranscriptAndInvitation) {
    const std::vector<std::string> labels{"Speaker 1", "Speaker 2", "Speaker 3", "Unattributed"};
    const std::string transcript = "Speaker 1: Thanks, Ben. Speaker 2: Also the alpha numbers.";
    const SpeakerNaming::NameMap answer{
        {"Speaker 1", " Ben "},       // in the transcript
        {"Speaker 2", "Al"},          // only inside "Also" and "alpha": no evidence
        {"Speaker 3", "Kovacs"},      // a word of an attendee
        {"Speaker 4", "Ben"},         // no such label
        {"Unattributed", "Ben"},      // never named
    };
    EXPECT_EQ(SpeakerNaming::justified(answer, labels, {"Anna Kovacs"}, transcript),
              (SpeakerNaming::NameMap{{"Speaker 1", "Ben"}, {"Speaker 3", "Kovacs"}}));

    // One offer is itself a label in another case, one is blank, and one is the unattributed
    // label. Both label words are added to the transcript below, so a lack of evidence cannot be
    // what rejects them.
    const SpeakerNaming::NameMap swapped{{"Speaker 1", "speaker 2"}, {"Speaker 2", "   "}, {"Speaker 3", "unattributed"}};
    EXPECT_TRUE(SpeakerNaming::justified(swapped, labels, {}, transcript + " speaker 2 unattributed").empty());
    // An attendee's whole name, any case.
    EXPECT_EQ(SpeakerNaming::justified({{"Speaker 1", "anna kovacs"}}, labels, {"Anna Kovacs"}, "").at("Speaker 1"),
              "anna kovacs");
}

TEST(SpeakerNamingTest, SegmentsComeFromSpansAndAreRenamedAndCut) {
    // Speaker numbers in spans start at zero, so 0 becomes "Speaker 1" and 2 becomes "Speaker 3".
    // The gap left by the missing 1 is not closed up.
    const auto segments = SpeakerNaming::segments({{0, 0, 1, "a"}, {std::nullopt, 1, 2, "b"}, {2, 2, 3, "c"}});
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].speakerName, "Speaker 1");
    EXPECT_EQ(segments[0].speakerInitial, "S1");
    EXPECT_EQ(segments[1].speakerName, "Unattributed");
    EXPECT_EQ(segments[1].speakerInitial, "?");
    EXPECT_EQ(segments[2].speakerName, "Speaker 3");
    EXPECT_EQ(SpeakerNaming::labelledTranscript(segments), "Speaker 1: a\nUnattributed: b\nSpeaker 3: c");
    // Labels come once each in order of first appearance, not sorted: B, A, B gives B, A.
    EXPECT_EQ(SpeakerNaming::labels({turn("B", 0, 1), turn("A", 1, 2), turn("B", 2, 3)}),
              (std::vector<std::string>{"B", "A"}));

    auto important = turn("Speaker 1", 0, 1);
    important.isImportant = true;
    // Renaming carries the id over but not the importance flag, and a label without an entry in
    // the map keeps its name.
    const auto renamed = SpeakerNaming::apply({{"Speaker 1", "Mary Ann"}}, {important, turn("Speaker 2", 1, 2)});
    EXPECT_EQ(renamed[0].speakerName, "Mary Ann");
    EXPECT_EQ(renamed[0].speakerInitial, "MA");
    EXPECT_EQ(renamed[0].id, important.id);
    EXPECT_FALSE(renamed[0].isImportant);
    EXPECT_EQ(renamed[1].speakerName, "Speaker 2");

    // With the limit at 60, A is untouched, B (55 to 70) is shortened to end at 60, and C goes
    // because it starts exactly at the limit.
    const auto cut = SpeakerNaming::within({turn("A", 10, 20), turn("B", 55, 70), turn("C", 60, 65)}, 60);
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0].endTime, 20);
    EXPECT_EQ(cut[1].endTime, 60);
    // A limit of zero means no limit, so the segment starting at 60 stays.
    EXPECT_EQ(SpeakerNaming::within({turn("C", 60, 65)}, 0).size(), 1u);
}

} // namespace
} // namespace nembit
