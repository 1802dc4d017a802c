/*
 * Runs notes containing double-star marks through the splitter and then through the Markdown,
 * plain text and PDF exports, to pin how bold is carried in each. The splitter is tested alone
 * first, on single lines. One shared recording then feeds the three exports, so the same marks can
 * be compared: Markdown keeps them, plain text drops them, and the PDF turns them into offset
 * ranges.
 */
#include "outputs/MarkdownExport.h"
#include "outputs/NotesDocument.h"
#include "outputs/PDFExport.h"
#include "outputs/PlainTextExport.h"

#include "platform/pdf/PdfTextWriter.h"
#include "support/ExportFixtures.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

// The pieces as text with each bold piece in brackets.
std::string shown(const std::vector<NotesDocument::Piece>& pieces) {
    // Two bold pieces in a row would print as [a][b], so the [ab] expected below for two touching
    // pairs also proves that neighbours come back as one piece.
    std::string out;
    for (const NotesDocument::Piece& piece : pieces) out += piece.bold ? "[" + piece.text + "]" : piece.text;
    return out;
}

TEST(NotesDocumentTest, BoldSpansPairMarksLeftToRightWithoutNesting) {
    // In ***x*** the first two stars open, the third is text, the next two close and the last is
    // left over, giving [*x]*.
    const std::pair<const char*, const char*> cases[] = {
        {"**Budget:** flat at 4k", "[Budget:] flat at 4k"},
        {"no marks at all", "no marks at all"},
        {"a lone ** stays", "a lone ** stays"},
        {"**one** and **two", "[one] and **two"},
        {"**a **b** c**", "[a ]b[ c]"},
        {"empty **** pair", "empty  pair"},
        {"**a****b**", "[ab]"},
        {"***x***", "[*x]*"},
        {"**Café** 東京", "[Café] 東京"},
        {"", ""},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(shown(NotesDocument::boldSpans(line)), expected) << line;
}

AudioRecordingSession boldNotes() {
    AudioRecordingSession r = test::bareRecording();
    r.summary = "- **Budget:** flat at *4k* [see](x)\n**Hiring**\nA lone ** mark";
    r.templateSections = std::vector<TemplateSection>{{Uuid::random(), "**Risks**", {"**Vendor:** late_ish"}}};
    ActionItem item;
    item.task = "**Send** the deck";
    r.actionItems = std::vector<ActionItem>{item};
    return r;
}

TEST(NotesDocumentTest, MarkdownWritesTheBoldAndKeepsOtherMarksEscaped) {
    const std::string md = MarkdownExport::render(boldNotes());
    // The typed dash is escaped too, or the summary line would turn into a list item.
    EXPECT_NE(md.find("\n\\- **Budget:** flat at \\*4k\\* \\[see\\](x)\n**Hiring**\nA lone \\*\\* mark\n"),
              std::string::npos)
        << md;
    EXPECT_NE(md.find("\n## **Risks**\n\n- **Vendor:** late\\_ish\n"), std::string::npos) << md;
    EXPECT_NE(md.find("\n- [ ] **Send** the deck\n"), std::string::npos) << md;
}

TEST(NotesDocumentTest, BlanksInsideTheMarksStayOutsideThemInMarkdown) {
    AudioRecordingSession r = test::bareRecording();
    r.summary = "**    Budget  ** flat\nwith **   ** gap";
    // The four inner blanks move in front of the mark, the first as an entity. The two after
    // Budget join the one already there, making three.
    const std::string md = MarkdownExport::render(r);
    // Four blanks opening a line would make it a code block.
    EXPECT_NE(md.find("\n&#32;   **Budget**   flat\nwith     gap\n"), std::string::npos) << md;
}

TEST(NotesDocumentTest, PlainTextDropsTheMarksAndThePdfSetsTheSpansSemibold) {
    const AudioRecordingSession r = boldNotes();
    const std::string plain = PlainTextExport::render(r);
    EXPECT_NE(plain.find("\n- Budget: flat at *4k* [see](x)\nHiring\nA lone ** mark\n"), std::string::npos) << plain;

    const std::vector<PdfParagraph> p = PDFExport::paragraphs(r);
    // A missing paragraph is recorded as a failure and replaced by an empty one, so the checks
    // after it still run.
    const auto find = [&p](const std::string& text) {
        const auto at = std::find_if(p.begin(), p.end(), [&](const PdfParagraph& x) { return x.text == text; });
        EXPECT_NE(at, p.end()) << text;
        return at == p.end() ? PdfParagraph{} : *at;
    };
    using Spans = std::vector<std::pair<std::size_t, std::size_t>>;
    // Offsets count in the text without marks, end excluded: the dash and blank take 0 and 1, and
    // the seven characters of Budget: fill 2 to 9.
    EXPECT_EQ(find("- Budget: flat at *4k* [see](x)").semiboldSpans, (Spans{{2, 9}}));
    EXPECT_EQ(find("Hiring").semiboldSpans, (Spans{{0, 6}}));
    EXPECT_EQ(find("A lone ** mark").semiboldSpans, Spans{});
    EXPECT_EQ(find("- [ ] Send the deck").semiboldSpans, (Spans{{6, 10}}));
    const PdfParagraph risks = find("Risks");
    EXPECT_EQ(risks.fontSize, 15);
    EXPECT_EQ(risks.semiboldSpans, (Spans{{0, 5}}));
}

} // namespace
} // namespace nembit
