/*
 * Checks the Markdown and plain text exports and the inline Markdown reader. Rendering takes a
 * recording to a full document and escapes its text so that it cannot add structure; the reader
 * goes the other way, turning marks into plain text plus style runs. The tests for the reader also
 * feed it very long unclosed and nested input, where it has to keep the text and finish.
 */
#include "outputs/MarkdownExport.h"
#include "outputs/PlainTextExport.h"

#include "base/LocalDateText.h"
#include "support/ExportFixtures.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

// The duration of 3599.6 seconds rounds to 3600 and shows as 60m 0s, since minutes do not roll
// over into hours; in the same way the speaker at 3725 seconds gets 62:05. The date goes through
// localDateTimeText here as well, so the expected text follows the machine's time zone.
TEST(MarkdownExportTest, FixtureDocument) {
    const AudioRecordingSession r = test::exportFixture();
    EXPECT_EQ(MarkdownExport::render(r),
              "# Q3 Planning: Budget/Review\n\n"
              "- **Date**: " + localDateTimeText(r.createdAt) + "\n"
              "- **Duration**: 60m 0s\n"
              "- **Source**: Pocket card\n"
              "- **Template**: Team meeting\n"
              "- **Calendar event**: Quarterly planning\n"
              "\n---\n\n"
              "## Summary\n\nWe agreed the budget.\nHiring waits for Q4.\n\n"
              "## Decisions\n\n- [x] Budget approved\n\n"
              "## Risks\n\n- Vendor delay\n\n"
              "## To-dos\n\n- [ ] Send the deck (@Dana), due Friday\n- [x] Book the room\n\n"
              "## Transcript\n\n**Dana** (00:00):\nLet us start with the budget.\n\n"
              "**Lee** (62:05):\nAgreed.\n\n"
              "---\n*Notes from nembit (nembit.app)*\n");
}

TEST(MarkdownExportTest, BareRecordingHasFactsRuleAndFooterOnly) {
    AudioRecordingSession r = test::bareRecording();
    // A template name of only spaces counts as none, so its line is left out. The 125.7 seconds
    // round to 126, giving 2m 6s.
    r.category = "  ";
    EXPECT_EQ(MarkdownExport::render(r), "# Standup\n\n- **Date**: " + localDateTimeText(r.createdAt) +
                                             "\n- **Duration**: 2m 6s\n- **Source**: Microphone\n\n---\n\n"
                                             "---\n*Notes from nembit (nembit.app)*\n");
}

TEST(MarkdownExportTest, OptionalPartsFollowTheirRules) {
    struct Case {
        const char* name;
        void (*change)(AudioRecordingSession&);
        const char* present;
        const char* absent;
    };
    // A null in present or absent means that side is not checked. Durations round before they are
    // split: 59.9 becomes 60 and shows as 1m 0s, 16.4 becomes 16. Text that is set but empty keeps
    // its heading or line, as the summary and the calendar event show, while an empty decisions
    // list drops its heading.
    const Case cases[] = {
        {"59.9 s, rounded as the app shows it", [](AudioRecordingSession& r) { r.duration = 59.9; }, "**Duration**: 1m 0s\n", nullptr},
        {"16.4 s", [](AudioRecordingSession& r) { r.duration = 16.4; }, "**Duration**: 0m 16s\n", nullptr},
        {"an hour", [](AudioRecordingSession& r) { r.duration = 3600; }, "**Duration**: 60m 0s\n", nullptr},
        {"padded template", [](AudioRecordingSession& r) { r.category = " One "; }, "**Template**:  One \n", nullptr},
        {"empty summary", [](AudioRecordingSession& r) { r.summary = ""; }, "## Summary\n\n\n\n", nullptr},
        {"no decisions", [](AudioRecordingSession& r) { r.keyDecisions = std::vector<std::string>{}; }, nullptr,
         "Decisions"},
        {"empty event", [](AudioRecordingSession& r) { r.calendarEventTitle = ""; }, "- **Calendar event**: \n",
         nullptr},
        {"text fallback",
         [](AudioRecordingSession& r) {
             // A speaker list with no entries counts as no speakers, so the transcript falls back
             // to the plain text.
             r.speakerSegments = std::vector<SpeakerSegment>{};
             r.transcriptText = "Just words.";
         },
         "## Transcript\n\nJust words.\n\n", nullptr},
        {"section without points",
         [](AudioRecordingSession& r) { r.templateSections = std::vector<TemplateSection>{{Uuid::random(), "Next", {}}}; },
         "## Next\n\n\n", nullptr},
    };
    for (const Case& c : cases) {
        // A fresh recording for each case, so one change cannot affect the next.
        AudioRecordingSession r = test::bareRecording();
        c.change(r);
        const std::string md = MarkdownExport::render(r);
        if (c.present) { EXPECT_NE(md.find(c.present), std::string::npos) << c.name << "\n" << md; }
        if (c.absent) { EXPECT_EQ(md.find(c.absent), std::string::npos) << c.name << "\n" << md; }
    }
}

TEST(MarkdownExportTest, RecordingTextCannotAddMarkdownOfItsOwn) {
    AudioRecordingSession r = test::bareRecording();
    r.title = "Plan\n## Injected";
    r.summary = "# Not a heading\n[click](https://evil.example) **loud** <img src=x>\n1. not a list\n---";
    r.keyDecisions = std::vector<std::string>{"- nested"};
    const std::string md = MarkdownExport::render(r);
    // The line break in the title becomes a space. Kept as a break, it would let the second line
    // start a heading of its own.
    EXPECT_NE(md.find("# Plan ## Injected\n"), std::string::npos) << md;
    EXPECT_NE(md.find("\n\\# Not a heading\n"), std::string::npos) << md;
    // A pair of "**" is the notes' bold; every other mark stays as typed.
    EXPECT_NE(md.find("\\[click\\](https://evil.example) **loud** \\<img src=x\\>"), std::string::npos) << md;
    // Marks that matter only at a line start are escaped there: the dot after a leading number and
    // the first dash of a rule. The leading \n in the search pins the match to that position.
    EXPECT_NE(md.find("\n1\\. not a list\n\\---\n"), std::string::npos) << md;
    EXPECT_NE(md.find("- [x] \\- nested\n"), std::string::npos) << md;
    // Read back as inline Markdown, the escaped summary line has no link.
    const StyledText styled = MarkdownExport::attributedInlineMarkdown(
        MarkdownExport::escaped("[click](https://evil.example) **loud**", true));
    // The stars come back as text too, with no bold run: escaped covers them, while the summary in
    // render keeps its pair as bold.
    EXPECT_EQ(styled.text, "[click](https://evil.example) **loud**");
    EXPECT_TRUE(styled.runs.empty());
}

TEST(MarkdownExportTest, IndentedRecordingTextNeverBecomesACodeBlock) {
    struct Case {
        const char* text;
        const char* escaped;
    };
    // Indentation that reaches four columns would open a code block, so its first space or tab is
    // written as a character reference, which Markdown does not count as indentation. Two spaces
    // and a tab also reach column four; three spaces do not and stay. A line of nothing but spaces
    // is left alone.
    const Case cases[] = {
        {"    four spaces", "&#32;   four spaces"},
        {"\tA tab", "&#9;A tab"},
        {"  \tTwo spaces and a tab", "&#32; \tTwo spaces and a tab"},
        {"First\n      six spaces\n   three stay", "First\n&#32;     six spaces\n   three stay"},
        {"    - indented dash", "&#32;   - indented dash"},
        {"       \nblank line of spaces", "       \nblank line of spaces"},
    };
    for (const Case& c : cases) EXPECT_EQ(MarkdownExport::escaped(c.text, true), c.escaped) << c.text;
    // Mid-line text is not at a line start, so nothing there can open a block.
    EXPECT_EQ(MarkdownExport::escaped("    mid-line", false), "    mid-line");

    // The same rule seen through render, for a later line of a summary and for the text after a
    // list item's checkbox.
    AudioRecordingSession r = test::bareRecording();
    r.summary = "Plan:\n    run the numbers";
    r.keyDecisions = std::vector<std::string>{"    hire two"};
    const std::string md = MarkdownExport::render(r);
    EXPECT_NE(md.find("Plan:\n&#32;   run the numbers\n"), std::string::npos) << md;
    EXPECT_NE(md.find("- [x] &#32;   hire two\n"), std::string::npos) << md;
}

TEST(PlainTextExportTest, MarksGoAndTheRecordingTextStaysAsItIs) {
    AudioRecordingSession r = test::exportFixture();
    r.summary = "Use **bold** and # hash as typed";
    const std::string plain = PlainTextExport::render(r);
    // Searching backwards from position 0 can match only at the very start, so this checks how the
    // text begins.
    EXPECT_EQ(plain.rfind("Q3 Planning: Budget/Review\n\n- Date: ", 0), 0u) << plain;
    // The heading loses its marks and the summary its bold stars, while the lone hash stays.
    EXPECT_NE(plain.find("\nSummary\n\nUse bold and # hash as typed\n\n"), std::string::npos) << plain;
    EXPECT_NE(plain.find("\n- [x] Budget approved\n"), std::string::npos);
    EXPECT_NE(plain.find("\nDana (00:00):\n"), std::string::npos);
    EXPECT_NE(plain.find("\n---\n*Notes from nembit (nembit.app)*\n"), std::string::npos);
    // The summary has a single hash of its own, so the search is for two, which only a heading
    // would leave.
    EXPECT_EQ(plain.find("##"), std::string::npos);
}

TEST(InlineMarkdownTest, StylesInlineMarksAndKeepsEverythingElse) {
    // Headings, lists and runs of spaces are not inline marks, so the text comes through
    // unchanged, with no runs.
    const std::string plain = "Line one\n  two  spaces\t# not a heading\n- not a list";
    const StyledText same = MarkdownExport::attributedInlineMarkdown(plain);
    EXPECT_EQ(same.text, plain);
    EXPECT_TRUE(same.runs.empty());

    const StyledText styled =
        MarkdownExport::attributedInlineMarkdown("a **b** *c* `d*e` [f](https://x.example/p) ~~g~~ snake_case_name \\*h");
    // Stars inside code are literal, underscores within a word do not start emphasis, and an
    // escaped star loses only its backslash.
    EXPECT_EQ(styled.text, "a b c d*e f g snake_case_name *h");
    ASSERT_EQ(styled.runs.size(), 5u);
    // Runs hold offsets into the resulting text, not the Markdown source, with the end exclusive:
    // "b" is 2 to 3 in "a b c".
    const auto at = [&](const StyledText::Run& run) { return styled.text.substr(run.start, run.end - run.start); };
    EXPECT_EQ(at(styled.runs[0]), "b");
    EXPECT_TRUE(styled.runs[0].strong);
    EXPECT_EQ(at(styled.runs[1]), "c");
    EXPECT_TRUE(styled.runs[1].emphasis);
    EXPECT_EQ(at(styled.runs[2]), "d*e");
    EXPECT_TRUE(styled.runs[2].code);
    EXPECT_EQ(at(styled.runs[3]), "f");
    EXPECT_EQ(styled.runs[3].link, "https://x.example/p");
    EXPECT_FALSE(styled.runs[3].underline);
    EXPECT_TRUE(styled.runs[4].strikethrough);

    // Links carry no underline until this call adds it. It touches the link runs only and leaves
    // the text as it was.
    const StyledText underlined = MarkdownExport::underlineLinks(styled);
    EXPECT_TRUE(underlined.runs[3].underline);
    EXPECT_FALSE(underlined.runs[0].underline);
    EXPECT_EQ(underlined.text, styled.text);
}

TEST(InlineMarkdownTest, UnclosedMarksStayAsTyped) {
    // The stars in "a * b * c" have spaces on both sides, so they can neither open nor close
    // emphasis.
    for (const char* text : {"**open", "a * b * c", "[text](no close", "`tick", "x ~ y"}) {
        const StyledText styled = MarkdownExport::attributedInlineMarkdown(text);
        EXPECT_EQ(styled.text, text);
    }
}

TEST(InlineMarkdownTest, HostileRepliesStayAsTypedAndStillStyleWhatCloses) {
    const auto repeated = [](std::string_view piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += piece;
        return out;
    };
    // Thousands of marks that never close: every one stays as typed.
    for (const std::string& text : {repeated("[", 20000), repeated("[a](", 5000), repeated("<a:b ", 5000),
                                    repeated("*a ", 5000), repeated("_a ", 5000), repeated("[x] ", 5000)}) {
        // At these lengths, a reader that recursed for each mark or scanned to the end again for
        // each one would run out of stack or take very long.
        const StyledText styled = MarkdownExport::attributedInlineMarkdown(text);
        EXPECT_EQ(styled.text, text) << text.substr(0, 12);
        EXPECT_TRUE(styled.runs.empty()) << text.substr(0, 12);
    }
    // Among them, what does close is still styled.
    const StyledText mixed =
        MarkdownExport::attributedInlineMarkdown(repeated("[", 3000) + "[see](https://x.example) " +
                                                 repeated("<a:b ", 3000) + "`code`");
    // Exactly two runs: the thousands of unclosed marks before and between them add none.
    ASSERT_EQ(mixed.runs.size(), 2u);
    EXPECT_EQ(mixed.runs[0].link, "https://x.example");
    EXPECT_EQ(mixed.text.substr(mixed.runs[0].start, mixed.runs[0].end - mixed.runs[0].start), "see");
    EXPECT_TRUE(mixed.runs[1].code);
    // Without a length, substr runs to the end of the text, so this also shows that nothing
    // follows the code and its closing tick is gone.
    EXPECT_EQ(mixed.text.substr(mixed.runs[1].start), "code");

    // Links nested thousands deep: the outer ones link, the rest stays text, no stack runs out.
    const std::string nested = repeated("[", 20000) + "x" + repeated("](u)", 20000);
    const StyledText deep = MarkdownExport::attributedInlineMarkdown(nested);
    // How many levels become links is left open; only the first run's target and the survival of
    // the innermost x are checked.
    ASSERT_FALSE(deep.runs.empty());
    EXPECT_EQ(deep.runs.front().link, "u");
    EXPECT_NE(deep.text.find('x'), std::string::npos);
}

} // namespace
} // namespace nembit
