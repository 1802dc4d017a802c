#include "library/AudioRecordingSession.h"
#include "library/SummaryPlaceholders.h"
#include "library/SummaryResult.h"
#include "notes/NoteOutcome.h"
#include "notes/RecordingTitles.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

// The initial is left unset and the text is the same throughout, so turns differ by name and times
// alone.
SpeakerSegment turn(std::string name, double start, double end) {
    return SpeakerSegment::make(Uuid::random(), std::move(name), std::nullopt, start, end, "words");
}

ActionItem todo(std::string task, bool done) {
    ActionItem a;
    a.id = Uuid::random();
    a.task = std::move(task);
    a.isCompleted = done;
    return a;
}

// A recording that already has everything a run could replace: a title that does not count as
// automatic, a transcript, notes, one ticked to-do and one open.
AudioRecordingSession transcribed() {
    AudioRecordingSession r;
    r.title = "Budget review";
    r.duration = 30;
    r.category = "Meeting";
    r.transcriptText = "Old words";
    r.summary = "Old notes";
    r.actionItems = std::vector<ActionItem>{todo("Send the deck.", true), todo("Open one", false)};
    return r;
}

NoteGenerator::Outcome withNotes(SummaryResult summary) {
    NoteGenerator::Outcome o;
    o.transcript = "New words";
    // The outcome shares its summary as const, so merging it into a recording cannot alter it.
    o.summary = std::make_shared<const SummaryResult>(std::move(summary));
    return o;
}

TEST(NoteOutcomeTest, NotesFillTheRecordingAndFileItUnderWhatWasNamedAloud) {
    AudioRecordingSession r = transcribed();
    // A title of this form counts as automatic, so the suggested one may replace it; "Budget
    // review" would have stayed.
    r.title = "Recording 12 May";
    // Set although empty, so that the later check shows a new transcript clearing it.
    r.originalTranscript = OriginalTranscript{};
    SummaryResult s;
    s.executiveSummary = "We agreed.";
    s.keyDecisions = {"Ship"};
    // The first task equals the ticked "Send the deck." once case, repeated spaces and the final
    // full stop are ignored. The second matches nothing and stays open.
    s.actionItems = {todo("send   the DECK", false), todo("New task", false)};
    // The padding around the title is trimmed before it is stored.
    s.suggestedTitle = "  Launch plan ";
    s.writtenBy = "claude";
    auto o = withNotes(s);
    o.detectedTemplate = "Stand-up";
    o.detectedFolderId = Uuid::random();
    NoteOutcome::apply(o, r);
    EXPECT_EQ(r.transcriptText, "New words");
    EXPECT_FALSE(r.originalTranscript);
    EXPECT_EQ(r.title, "Launch plan");
    EXPECT_EQ(r.category, "Stand-up");
    EXPECT_EQ(r.clientFolderId, o.detectedFolderId);
    EXPECT_EQ(r.summary, "We agreed.");
    EXPECT_EQ(r.summaryWrittenBy, "claude");
    EXPECT_FALSE(r.templateSections);
    // The ticked-off to-do survives under the new wording; the open one goes.
    ASSERT_EQ(r.actionItems->size(), 2u);
    EXPECT_EQ((*r.actionItems)[0].task, "send   the DECK");
    EXPECT_TRUE((*r.actionItems)[0].isCompleted);
    EXPECT_EQ((*r.actionItems)[1].task, "New task");

    // A filed recording keeps its folder; a title the user gave stays.
    const auto folder = r.clientFolderId;
    // A different folder id, so the next check would fail if the new detection overwrote the
    // folder already set.
    o.detectedFolderId = Uuid::random();
    NoteOutcome::apply(o, r);
    EXPECT_EQ(r.clientFolderId, folder);
    EXPECT_EQ(r.title, "Launch plan");
}

// Notes asked for while the recording had one template, coming after the user picked another: the pick
// stays, with the notes its own run writes, and only the client named aloud is taken. Notes for the
// template the recording still has are applied whole.
TEST(NoteOutcomeTest, NotesAskedForBeforeAnotherTemplateWasPickedLeaveThePickAndItsNotes) {
    SummaryResult s;
    s.executiveSummary = "Meeting notes.";
    s.suggestedTitle = "Launch plan";
    auto o = withNotes(s);
    o.detectedTemplate = "Stand-up";
    o.detectedFolderId = Uuid::random();
    // The template the notes were asked for. It is compared with the recording's category:
    // "Meeting" against "Interview" means the user has picked another since.
    o.recordingTemplate = "Meeting";

    AudioRecordingSession r = transcribed();
    r.title = "Recording 12 May";
    r.category = "Interview";
    r.summary = "Interview notes.";
    NoteOutcome::applyNotes(o, r);
    EXPECT_EQ(r.category, "Interview");
    EXPECT_EQ(r.summary, "Interview notes.");
    EXPECT_EQ(r.title, "Recording 12 May");
    ASSERT_EQ(r.actionItems->size(), 2u);
    // The recording had no folder yet, so the detected client fills the gap even though the notes
    // are turned away.
    EXPECT_EQ(r.clientFolderId, o.detectedFolderId);

    // With the category back at "Meeting" the same outcome matches and goes in whole, including
    // the template named aloud.
    r.category = "Meeting";
    NoteOutcome::applyNotes(o, r);
    EXPECT_EQ(r.category, "Stand-up");
    EXPECT_EQ(r.summary, "Meeting notes.");
    EXPECT_EQ(r.title, "Launch plan");
}

TEST(NoteOutcomeTest, SkippedNotesReplaceOnlyTheTranscript) {
    AudioRecordingSession r = transcribed();
    NoteGenerator::Outcome o;
    // An empty transcript with no problem listed is a real result: it replaces the old words, and
    // is stored as no transcript rather than as an empty string.
    o.transcript = "";
    o.summarySkipped = true;
    r.speakerSegments = std::vector<SpeakerSegment>{turn("Anna", 0, 5)};
    NoteOutcome::apply(o, r);
    EXPECT_FALSE(r.transcriptText);
    EXPECT_FALSE(r.speakerSegments);
    EXPECT_EQ(r.summary, "Old notes");
    EXPECT_EQ(r.title, "Budget review");
}

TEST(NoteOutcomeTest, AFailedRetranscriptionKeepsTheTranscriptAndNotesItWouldReplace) {
    AudioRecordingSession r = transcribed();
    const AudioRecordingSession before = r;
    // Only the first field of the summary is filled, with the sentence given for silence. Applied
    // blindly, it would overwrite "Old notes".
    NoteGenerator::Outcome o = withNotes({"No speech was transcribed for this recording.", {}, {}, {}, {}, {}, {}});
    o.transcript = "";
    // A problem together with an empty transcript marks a failure. That pair, not the empty text
    // alone, is what keeps the recording unchanged.
    o.problems = {"transcription failed: the file could not be read"};
    NoteOutcome::apply(o, r);
    EXPECT_EQ(r, before);
}

TEST(NoteOutcomeTest, SpeakerNamesCarryOverByOverlapThenByPosition) {
    AudioRecordingSession r;
    r.duration = 100;
    r.speakerSegments = std::vector<SpeakerSegment>{turn("Anna", 0, 10), turn("Ben", 10, 20), turn("Cleo", 20, 30)};
    NoteGenerator::Outcome o;
    o.transcript = "x";
    o.summarySkipped = true;
    // Speaker 1 (1 to 9) lies within Anna's 0 to 10 and Speaker 2 (11 to 19) within Ben's 10 to
    // 20. The third turn, 40 to 50, overlaps nobody and takes the third name by position. Its odd
    // case and spacing still count as a generic label.
    o.speakers = {turn("Speaker 1", 1, 9), turn("Speaker 2", 11, 19), turn("  speaker  3 ", 40, 50)};
    NoteOutcome::apply(o, r);
    ASSERT_EQ(r.speakerSegments->size(), 3u);
    EXPECT_EQ((*r.speakerSegments)[0].speakerName, "Anna");
    // A single name gives its first two letters; with several names the first and last count, so
    // "Mary Ann Smith" gives "MS".
    EXPECT_EQ((*r.speakerSegments)[0].speakerInitial, "AN");
    EXPECT_EQ((*r.speakerSegments)[1].speakerName, "Ben");
    EXPECT_EQ((*r.speakerSegments)[2].speakerName, "Cleo");
    EXPECT_EQ(NoteOutcome::initials("Mary Ann Smith"), "MS");
    // Without a number the word is not a generic label.
    EXPECT_FALSE(NoteOutcome::isGenericLabel("Speaker"));
}

// The transcript is saved as soon as it is made and the notes follow: in between the
// recording offers to write its notes, and what the user changed meanwhile stays.
TEST(NoteOutcomeTest, TheTranscriptComesFirstAndTheNotesKeepWhatChangedMeanwhile) {
    for (const std::string& standIn : {summaryPlaceholderSaved(), summaryPlaceholderTranscribed()}) {
        SCOPED_TRACE(standIn);
        AudioRecordingSession r;
        r.title = "Meeting (9:30)";
        r.duration = 60;
        r.summary = standIn;
        NoteGenerator::Transcription t;
        t.transcript = "Hello there. Hi.";
        t.speakers = {turn("Speaker 1", 0, 10), turn("Speaker 2", 10, 20)};
        NoteOutcome::applyTranscription(t, r);
        EXPECT_EQ(r.transcriptText, "Hello there. Hi.");
        EXPECT_FALSE(r.summary) << "no stand-in for notes: the recording offers to write them";
        EXPECT_EQ(r.title, "Meeting (9:30)");

        // Renamed by the user while the notes are written.
        (*r.speakerSegments)[0].speakerName = "Ada";
        SummaryResult s;
        s.executiveSummary = "They met.";
        s.suggestedTitle = "Greetings";
        // "Bob" finds no turn still labelled "Speaker 1", because that one is "Ada" by now;
        // "Speaker 2" is unchanged and becomes "Cleo".
        s.speakerNames = {{"Speaker 1", "Bob"}, {"Speaker 2", "Cleo"}};
        NoteGenerator::Outcome o = withNotes(s);
        o.transcript = t.transcript;
        // The outcome still carries the generic labels from the transcription. Merging the notes
        // must not write them back over "Ada".
        o.speakers = t.speakers;
        NoteOutcome::applyNotes(o, r);
        EXPECT_EQ(r.summary, "They met.");
        EXPECT_EQ(r.title, "Greetings");
        ASSERT_EQ(r.speakerSegments->size(), 2u);
        EXPECT_EQ((*r.speakerSegments)[0].speakerName, "Ada");
        EXPECT_EQ((*r.speakerSegments)[1].speakerName, "Cleo");
    }
    // Notes already written stay until the new ones come.
    AudioRecordingSession written = transcribed();
    NoteOutcome::applyTranscription({"New words", {}, {}, {}, {}, false}, written);
    EXPECT_EQ(written.transcriptText, "New words");
    EXPECT_EQ(written.summary, "Old notes");
}

TEST(NoteOutcomeTest, OnlyAutomaticTitlesAreReplaced) {
    // What follows the dash decides: a date and time there make the title automatic, while "with
    // the team" does not. A blank title counts as automatic too.
    for (const char* automatic : {"Untitled Recording", "Recording 12 May", "Pocket_0012", "Import_x", "budget-review",
                                  "Weekly sync - 12 March 2024 10:30", "Standup (9:30)", "   ", "Pocket 3"})
        EXPECT_TRUE(RecordingTitles::shouldReplaceTitle(automatic)) << automatic;
    for (const char* kept : {"Budget review", "Call with the bank", "Weekly sync - with the team"})
        EXPECT_FALSE(RecordingTitles::shouldReplaceTitle(kept)) << kept;
}

} // namespace
} // namespace nembit
