/*
 * Checks the steps for summarising a recording again with another template. The request is
 * gathered from the recording, candidates decide which provider is tried and in what order, and
 * the new summary is then merged into the recording. The merge matters most for to-dos, because
 * the user's ticks and the ids that other things refer to have to outlive a rewritten list.
 */
#include "library/AudioRecordingSession.h"
#include "library/SummaryResult.h"
#include "notes/TemplateResummary.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

using Candidate = TemplateResummary::Candidate;

TEST(TemplateResummaryTest, TheRequestGathersVocabularyExcerptsAndSpeakers) {
    AudioRecordingSession r;
    r.transcriptText = "Hello there";
    // Times are cut down to whole seconds, so 65.9 becomes 01:05. Minutes run on past 59 with no
    // hours, so 3725 becomes 62:05.
    auto important = SpeakerSegment::make(Uuid::random(), "Anna", std::nullopt, 65.9, 70, "Budget is 5k", true);
    auto tagged = SpeakerSegment::make(Uuid::random(), "Ben", std::nullopt, 3725, 3730, "Ship it", true, "Decision");
    r.speakerSegments = std::vector<SpeakerSegment>{important, tagged};
    // The inner braces make one default highlight, which the following lines fill in.
    r.highlights = std::vector<HighlightMoment>{{}};
    r.highlights->front().timestamp = 7.2;
    r.highlights->front().note = "Key bit";
    r.calendarAttendees = std::vector<std::string>{"Anna"};
    const auto req = TemplateResummary::request(r, "Interview", "", {"apple", "Zed"}, {"apple"}, "English (Australia)");
    ASSERT_TRUE(req);
    // The two word lists are merged, "apple" appears once, and capitals sort before small letters,
    // which puts "Zed" first.
    EXPECT_EQ(req->memoryContext, "Exact Custom Vocabulary & Client/Company Spellings: Zed, apple");
    EXPECT_EQ(req->priorityExcerpts, (std::vector<std::string>{"Anna (01:05): Budget is 5k",
                                                                "Ben (62:05) [Decision]: Ship it",
                                                                "Key Moment at 00:07: Key bit"}));
    // The transcript is rebuilt from the segments with their speakers' names; the recording's own
    // text "Hello there" is not sent.
    EXPECT_EQ(req->transcript, "Anna: Budget is 5k\nBen: Ship it");
    EXPECT_EQ(req->attendees, std::vector<std::string>{"Anna"});

    // Without any vocabulary the memory text passes through as it is, with no heading added.
    EXPECT_EQ(TemplateResummary::request(r, "Interview", "Memory", {}, {}, "x")->memoryContext, "Memory");
    r.transcriptText = " \n";
    // Blank transcript text means no request, even though the segments still hold words.
    EXPECT_FALSE(TemplateResummary::request(r, "Interview", "", {}, {}, "x"));
}

TEST(TemplateResummaryTest, CandidatesPutTheUsableProviderFirstAndTheExtractLastOnlyWithoutKeys) {
    TemplateResummary::Connections ai;
    ai.keys = {{AIProvider::claude, "kc"}, {AIProvider::gemini, "kg"}};
    ai.models = {{AIProvider::claude, "mc"}, {AIProvider::gemini, "mg"}};
    ai.usable = AIProvider::gemini;
    ai.preferred = AIProvider::gemini;
    // Gemini leads because it is the usable provider, and Claude follows with its own key. The
    // last entry has a provider but no key, which is the combination that yields "managed" for
    // someone signed in.
    EXPECT_EQ(TemplateResummary::candidates(ai, true),
              (std::vector<Candidate>{{AIProvider::gemini, "kg", "mg"}, {AIProvider::claude, "kc", "mc"},
                                      {AIProvider::gemini, "", ""}}));
    TemplateResummary::Connections none;
    none.preferred = AIProvider::openai;
    EXPECT_EQ(TemplateResummary::candidates(none, true),
              (std::vector<Candidate>{{AIProvider::openai, "", ""}, {std::nullopt, "", ""}}));
    // With the flag off the keyless provider entry disappears, leaving the entry without a
    // provider, which stands for the extract.
    EXPECT_EQ(TemplateResummary::candidates(none, false), (std::vector<Candidate>{{std::nullopt, "", ""}}));
    EXPECT_EQ(TemplateResummary::firstWriter(TemplateResummary::candidates(none, true), true), "managed");
}

TEST(TemplateResummaryTest, ApplyingKeepsTheIdsOfToDosWrittenAgainTickedOffToDosAndAGivenTitle) {
    AudioRecordingSession r;
    r.title = "Budget review";
    ActionItem done;
    done.id = Uuid::random();
    done.task = "Send the  Deck.";
    done.isCompleted = true;
    // Copying the finished to-do makes this one ticked off as well, so it needs its own id.
    ActionItem stale = done;
    stale.id = Uuid::random();
    stale.task = "Book a room";
    ActionItem open;
    open.id = Uuid::random();
    open.task = "Open item";
    ActionItem dropped = open;
    dropped.id = Uuid::random();
    dropped.task = "Dropped item";
    r.actionItems = std::vector<ActionItem>{done, open, stale, dropped};
    // One old section is put in place so that the last check can show it is cleared when the new
    // summary brings none.
    r.templateSections = std::vector<TemplateSection>{{}};
    SummaryResult s;
    s.executiveSummary = "New";
    s.suggestedTitle = "Other";
    ActionItem fresh;
    fresh.id = Uuid::random();
    // This matches "Send the  Deck." although case, spacing and the full stop differ. The match
    // takes the new wording and assignee but keeps the old id and tick.
    fresh.task = "send the deck";
    fresh.assignee = "Ann";
    ActionItem again;
    again.id = Uuid::random();
    again.task = "open  item!";
    again.dueDate = "Friday";
    ActionItem added;
    added.id = Uuid::random();
    added.task = "New item";
    s.actionItems = {fresh, again, added};
    TemplateResummary::applyTemplateSummary(r, s, "Interview");
    EXPECT_EQ(r.category, "Interview");
    EXPECT_EQ(r.title, "Budget review");
    // The three to-dos of the new summary come first, in their order. "Book a room" is added at
    // the end because it was ticked off, while "Dropped item" was still open and is left out.
    ASSERT_EQ(r.actionItems->size(), 4u);
    EXPECT_EQ((*r.actionItems)[0].id, done.id);
    EXPECT_EQ((*r.actionItems)[0].task, "send the deck");
    EXPECT_EQ((*r.actionItems)[0].assignee, "Ann");
    EXPECT_TRUE((*r.actionItems)[0].isCompleted);
    // An open to-do written again keeps its id, so its reminder follows it; one left out goes.
    EXPECT_EQ((*r.actionItems)[1].id, open.id);
    EXPECT_EQ((*r.actionItems)[1].task, "open  item!");
    EXPECT_EQ((*r.actionItems)[1].dueDate, "Friday");
    EXPECT_FALSE((*r.actionItems)[1].isCompleted);
    EXPECT_EQ((*r.actionItems)[2].id, added.id);
    EXPECT_EQ((*r.actionItems)[3].task, "Book a room");
    EXPECT_FALSE(r.templateSections);
}

} // namespace
} // namespace nembit
