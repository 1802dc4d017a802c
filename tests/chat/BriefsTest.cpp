/*
 * Pins the exact text of the briefs that are made from recordings and client folders, down to
 * blank lines and trailing spaces. Each test fills in a fixture recording, calls one of the static
 * builders and compares the whole result or a marked part of it. Dates are formatted with the same
 * helpers as the expected text, so the results do not depend on the machine's time zone. The
 * prompts are checked as an introduction followed by the matching brief, and the link text as a
 * brief cut to a fixed length.
 */
#include "chat/ClaudeCodeBrief.h"
#include "chat/ProjectBriefBuilder.h"

#include "ChatFixtures.h"
#include "base/LocalDateText.h"
#include "library/ClientFolder.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

using test::chatRecording;
using test::chatSegment;

// Fills ActionItem by position, so the order here must follow its fields. Each item gets a fresh
// identifier, and the last three fields stay empty.
ActionItem todo(std::string task, std::optional<std::string> assignee, std::optional<std::string> due, bool done) {
    return {Uuid::random(), std::move(task), std::move(assignee), std::move(due), done, {}, {}, {}};
}

// With no client, the whole "Client" line is left out instead of being printed empty.
TEST(ClaudeCodeBriefTest, ABareRecordingIsThreeLinesAndABlankOne) {
    const auto r = chatRecording("Standup", 0);
    EXPECT_EQ(ClaudeCodeBrief::markdown(r, std::nullopt),
              "# Standup\n- Template: Meeting\n- Date: " + localDateTimeText(r.createdAt) + "\n\n");
}

TEST(ClaudeCodeBriefTest, NotesSectionsAndToDosInOrder) {
    auto r = chatRecording("Sprint planning", 0);
    // An empty category still prints its line, with a space after the colon.
    r.category = "";
    r.summary = "Two goals.\nBoth agreed.";
    // Bullet text is copied as it is, so the asterisks are not escaped. A section without bullets
    // keeps its heading.
    r.templateSections = {{Uuid::random(), "Goals", {"Ship login", "Fix *sync*"}}, {Uuid::random(), "Empty", {}}};
    // The three items cover the assignee: a name gives "(Ana)", none gives no brackets, and an
    // empty string gives "()". The due day "Fri" does not appear in this format.
    r.actionItems = std::vector{todo("Write tests", "Ana", std::nullopt, true), todo("Deploy", std::nullopt, "Fri", false),
                                todo("Review", "", std::nullopt, false)};
    EXPECT_EQ(ClaudeCodeBrief::markdown(r, "Acme"),
              "# Sprint planning\n- Template: \n- Date: " + localDateTimeText(r.createdAt) +
                  "\n- Client: Acme\n\n"
                  "## Summary\nTwo goals.\nBoth agreed.\n\n"
                  "## Goals\n- Ship login\n- Fix *sync*\n\n"
                  "## Empty\n\n"
                  "## To-dos\n- [x] Write tests (Ana)\n- [ ] Deploy\n- [ ] Review ()\n\n");
    // An empty summary, missing sections and an empty list of to-dos each drop their heading, so
    // only the lines at the top remain.
    r.summary = "";
    r.templateSections.reset();
    r.actionItems = std::vector<ActionItem>{};
    EXPECT_EQ(ClaudeCodeBrief::markdown(r, std::nullopt),
              "# Sprint planning\n- Template: \n- Date: " + localDateTimeText(r.createdAt) + "\n\n");
}

TEST(ProjectBriefTest, RecordingBriefAndPrompt) {
    auto r = chatRecording("Kickoff", 0);
    // Fractions of a second are cut and not rounded: 307.9 becomes 307, which is 5 minutes and 7
    // seconds.
    r.duration = 307.9;
    r.calendarEventTitle = "";
    // Ana speaks twice but is listed once, and the names follow the order in which they first
    // speak.
    r.speakerSegments = std::vector{chatSegment("Ana", 0, "a"), chatSegment("Ben", 1, "b"), chatSegment("Ana", 2, "c")};
    // An empty list of decisions leaves out its heading, while the empty calendar title above
    // still prints its line.
    r.keyDecisions = std::vector<std::string>{};
    r.keyPoints = std::vector<std::string>{"Scope is small"};
    r.actionItems = std::vector{todo("Plan", "Ana", "Monday", true), todo("Budget", std::nullopt, std::nullopt, false)};
    r.transcriptText = "Full words.";
    const std::string brief = "# Project brief: Kickoff\n\n- Date: " + localLongDateTimeText(r.createdAt) +
                              "\n- Length: 5m 7s\n- Calendar event: \n- Participants: Ana, Ben\n"
                              "\n## Summary\n\nThis recording has no summary.\n"
                              "\n## Key points\n\n- Scope is small\n"
                              "\n## To-dos\n\n- Plan, owner: Ana, due Monday [done]\n- Budget, owner: unassigned\n";
    EXPECT_EQ(ProjectBriefBuilder::recordingBrief(r), brief);

    const std::string prompt = ProjectBriefBuilder::recordingPrompt(r, true);
    EXPECT_EQ(prompt.substr(0, 75), "I want to start a project from the meeting below. Work through these steps:");
    EXPECT_NE(prompt.find("rather than inventing it.\n\n---\n# Project brief: Kickoff\n"), std::string::npos);
    // 33 is the length of the transcript heading, its blank lines and "Full words." with the final
    // line break, so the slice starts exactly where the brief does.
    EXPECT_EQ(prompt.substr(prompt.size() - brief.size() - 33), brief + "\n## Full transcript\n\nFull words.\n");
    // The same offset fits the prompt without a transcript, because both share the introduction;
    // what follows it must be the brief and nothing more.
    EXPECT_EQ(ProjectBriefBuilder::recordingPrompt(r, false).substr(prompt.size() - brief.size() - 33), brief);

    auto bare = chatRecording("Bare", 0);
    // An hour is written as 60 minutes; there is no unit above minutes.
    bare.duration = 3600;
    bare.summary = "";
    const std::string bareBrief = ProjectBriefBuilder::recordingBrief(bare);
    EXPECT_NE(bareBrief.find("- Length: 60m 0s\n\n## Summary\n\nThis recording has no summary.\n\n## To-dos\n\n"
                             "This recording has no to-dos.\n"),
              std::string::npos)
        << bareBrief;
    bare.duration = 59.99;
    EXPECT_NE(ProjectBriefBuilder::recordingBrief(bare).find("- Length: 0m 59s\n"), std::string::npos);
}

TEST(ProjectBriefTest, ClientBriefAndPrompt) {
    ClientFolder acme;
    acme.name = "Acme";
    acme.notes = "Builds rockets.";
    auto first = chatRecording("Intro", 2);
    first.summary = "Met the team.";
    first.keyDecisions = std::vector<std::string>{"Go ahead"};
    // The client brief gives only the task and its owner: neither the tick of a finished item nor
    // the due day is printed here, unlike in the recording brief.
    first.actionItems = std::vector{todo("Send contract", "Ben", "Friday", true), todo("Call back", std::nullopt, std::nullopt, false)};
    first.transcriptText = "Hello all.";
    // Has nothing to show apart from its date, so its entry ends there, with no empty transcript
    // heading although transcripts are asked for.
    auto second = chatRecording("Follow-up", 1);

    const std::string brief = ProjectBriefBuilder::clientBrief(acme, {first, second}, true);
    EXPECT_EQ(brief, "# Project brief: Acme\n\n## About the client\n\nBuilds rockets.\n\n- Recordings included: 2\n\n"
                     "---\n\n### 1. Intro\n- Date: " + localLongDateTimeText(first.createdAt) +
                         "\n\nMet the team.\n\n**Decisions:**\n- Go ahead\n\n**To-dos:**\n- Send contract (Ben)\n"
                         "- Call back\n\n**Transcript:**\nHello all.\n\n"
                         "---\n\n### 2. Follow-up\n- Date: " + localLongDateTimeText(second.createdAt) + "\n\n");
    // Without notes, the section about the client disappears along with its heading.
    acme.notes.reset();
    EXPECT_EQ(ProjectBriefBuilder::clientBrief(acme, {}, false), "# Project brief: Acme\n\n- Recordings included: 0\n\n");
    EXPECT_EQ(ProjectBriefBuilder::clientPrompt(acme, {}, false),
              "I want to set up and manage a project for client \"Acme\" using the meeting notes below. Work through "
              "these steps:\n\n1. Summarise the overall client goals, scope, and current status.\n2. Consolidate all "
              "decisions made across these meetings.\n3. Build a prioritised action plan with owners and next "
              "steps.\n4. Highlight any open questions, blockers, or risks to confirm with the client.\n\n---\n\n"
              "# Project brief: Acme\n\n- Recordings included: 0\n\n");
}

TEST(ProjectBriefTest, LinksCutAtSixThousandCharacters) {
    const std::string exact(6000, 'a');
    // Exactly 6000 characters pass unchanged; the cut begins with the 6001st.
    EXPECT_EQ(ProjectBriefBuilder::linkText(exact), exact);
    const std::string note = "\n\n[Brief truncated for the link. The full version is on your clipboard: paste it here.]";
    // The note is added after the 6000 characters that are kept, so a shortened text ends up
    // longer than the limit itself.
    EXPECT_EQ(ProjectBriefBuilder::linkText(exact + "b"), exact + note);
    // Emoji are cut whole.
    std::string faces;
    // Each face is three code points, a woman, a zero-width joiner and a laptop, or 11 bytes in
    // UTF-8, yet counts as one character. Counting bytes or code points would cut much earlier and
    // could split a face.
    for (int i = 0; i < 6001; ++i) faces += "\U0001F469\u200D\U0001F4BB";
    std::string kept;
    for (int i = 0; i < 6000; ++i) kept += "\U0001F469\u200D\U0001F4BB";
    EXPECT_EQ(ProjectBriefBuilder::linkText(faces), kept + note);
}

} // namespace
} // namespace nembit
