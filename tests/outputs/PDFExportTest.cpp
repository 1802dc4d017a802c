/*
 * Renders recordings to PDF and reads the files back with external command-line tools, so the
 * checks see what a PDF reader sees and not the writer's own data. The fixture writes the bytes to
 * a temporary directory, and helpers run a tool and return what it prints. Tests of scripts and
 * styles stand outside that fixture: they inspect the writer's glyph report or the paragraph list
 * and so run without the text tools. Where a tool or font is absent the test is skipped, not
 * failed.
 */
#include "outputs/PDFExport.h"

#include "platform/pdf/PdfTextWriter.h"
#include "support/ExportFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace nembit {
namespace {

namespace fs = std::filesystem;

// The shell returns 0 only if both commands are found, and the redirections keep the lookup out of
// the test log.
bool havePoppler() { return std::system("command -v pdftotext >/dev/null 2>&1 && command -v pdfinfo >/dev/null 2>&1") == 0; }

// Returns what the command prints on standard output. The exit status is dropped and a pipe that
// fails to open gives an empty string, so callers have to judge by the text. Closing through
// pclose waits for the command to end before the caller goes on.
std::string run(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    std::array<char, 4096> buffer{};
    while (pipe && std::fgets(buffer.data(), int(buffer.size()), pipe.get())) out += buffer.data();
    return out;
}

class PDFExportTest : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so the tests below can call the tools
    // without asking again.
    void SetUp() override {
        if (!havePoppler()) GTEST_SKIP() << "poppler-utils (pdftotext, pdfinfo) is not installed";
    }
    // Exports, checks that the signature stands at offset 0, and returns the path for the tools to
    // open. A second file in the same test needs its own name, or it replaces the first.
    fs::path write(const AudioRecordingSession& r, const std::string& name = "notes.pdf") {
        const std::string bytes = PDFExport::data(r);
        EXPECT_EQ(bytes.rfind("%PDF-", 0), 0u);
        test::writeFile(dir_ / name, bytes);
        return dir_ / name;
    }
    // The pages argument takes pdftotext options such as -f 2 -l 2 and is empty for the whole
    // document. The closing dash sends the text to standard output, where run collects it.
    static std::string text(const fs::path& pdf, const std::string& pages = "") {
        return run("pdftotext -enc UTF-8 " + pages + " '" + pdf.string() + "' -");
    }
    test::TempDir dir_;
};

// Folds the PDF's own line breaks, so wrapped text still reads as one phrase.
std::string flattened(std::string s) {
    // pdftotext separates pages with form feeds, so these are turned into blanks along with line
    // feeds.
    for (char& c : s)
        if (c == '\n' || c == '\f') c = ' ';
    // Runs of blanks shrink to one: a, blank, line feed, blank, b comes out as "a b". A leading
    // run also leaves one blank, so searches may begin with one.
    std::string out;
    for (char c : s)
        if (!(c == ' ' && !out.empty() && out.back() == ' ')) out.push_back(c);
    return out;
}

TEST_F(PDFExportTest, FixtureIsOneA4PageWithItsTextSelectable) {
    const fs::path pdf = write(test::exportFixture());
    const std::string info = run("pdfinfo '" + pdf.string() + "'");
    EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
    // A4 is 210 by 297 mm, which is about 595 by 842 points.
    EXPECT_NE(info.find("595.2 x 841.8 pts (A4)"), std::string::npos) << info;
    // pdfinfo prints a Title line when the file's metadata has one; here the title belongs on the
    // page alone.
    EXPECT_EQ(info.find("Title:"), std::string::npos) << info;

    const std::string t = text(pdf);
    // Minutes run on past an hour, so an hour's length reads 60m 0s and a later speaker starts at
    // 62:05.
    for (const char* expected :
         {"Q3 Planning: Budget/Review", "Date:", "Duration: 60m 0s", "Summary", "We agreed the budget.",
          "Hiring waits for Q4.", "- [x] Budget approved", "To-dos", "- [ ] Send the deck (@Dana), due Friday",
          "- [x] Book the room", "Dana (00:00):", "Lee (62:05):", "Notes from nembit (nembit.app)"})
        EXPECT_NE(t.find(expected), std::string::npos) << expected << "\n" << t;
    // Marks of the Markdown export must not leak into the typeset page.
    for (const char* absent : {"# Q3", "##", "**", "---"}) EXPECT_EQ(t.find(absent), std::string::npos) << absent;

    // One page as an image, to look at.
    const fs::path shots = fs::path(NEMBIT_TEST_BUILD_DIR) / "screenshots";
    // The picture is an extra: without pdftoppm the test still passes. The option -singlefile
    // leaves out the page number, so the file has exactly the name checked below.
    fs::create_directories(shots);
    if (std::system("command -v pdftoppm >/dev/null 2>&1") == 0) {
        run("pdftoppm -png -r 60 -singlefile '" + pdf.string() + "' '" + (shots / "pdf-export").string() + "'");
        EXPECT_TRUE(fs::exists(shots / "pdf-export.png"));
    }
}

TEST_F(PDFExportTest, LongTranscriptFlowsOverPagesWithNothingLostOrRepeated) {
    AudioRecordingSession r = test::bareRecording();
    std::vector<SpeakerSegment> segments;
    // Each segment carries its number, so a lost, repeated or misplaced one can be named. The
    // speaker changes with every segment, and the text is long enough to need wrapping.
    for (int i = 0; i < 300; ++i)
        segments.push_back(SpeakerSegment::make(Uuid::random(), "Speaker " + std::to_string(i % 3 + 1), std::nullopt,
                                                i * 20.0, i * 20.0 + 19,
                                                "Segment " + std::to_string(i) +
                                                    " says enough words to wrap over the width of the text area at "
                                                    "eleven points, so the typesetter has to break it into lines."));
    r.speakerSegments = segments;
    const fs::path pdf = write(r);
    const std::string info = run("pdfinfo '" + pdf.string() + "'");
    const auto at = info.find("Pages:");
    ASSERT_NE(at, std::string::npos);
    // Six characters skip the word Pages and its colon; stoi passes over the blanks that follow.
    const int pages = std::stoi(info.substr(at + 6));
    EXPECT_GT(pages, 5);

    const std::string all = flattened(text(pdf));
    std::size_t from = 0;
    for (int i = 0; i < 300; ++i) {
        // The word after the number matters: a search for "Segment 1" alone would also match
        // "Segment 10".
        const std::string phrase = "Segment " + std::to_string(i) + " says";
        // Searching from the previous hit proves the order, and the second search from just past
        // this hit proves that the phrase does not come again.
        const std::size_t found = all.find(phrase, from);
        ASSERT_NE(found, std::string::npos) << phrase;
        EXPECT_EQ(all.find(phrase, found + 1), std::string::npos) << phrase << " twice";
        from = found;
    }
    // Every page carries text, and the last one ends with the footer.
    for (int page = 1; page <= pages; ++page) {
        // Giving the same number as first and last page reads one page at a time, which finds a
        // blank page that the joined text would hide.
        const std::string p = std::to_string(page);
        EXPECT_FALSE(flattened(text(pdf, "-f " + p + " -l " + p)).find_first_not_of(' ') == std::string::npos) << page;
    }
    const std::string last = std::to_string(pages);
    EXPECT_NE(text(pdf, "-f " + last + " -l " + last).find("Notes from nembit"), std::string::npos);
}

TEST_F(PDFExportTest, AParagraphOfAMegabyteKeepsEveryWordInOrder) {
    // One paragraph far longer than a layout holds, with a bold stretch across its pieces.
    constexpr int kWords = 100000;
    // Built by hand and given straight to the writer, so the length reaches the layout code
    // without passing through a recording.
    PdfParagraph paragraph;
    paragraph.lineSpacing = 2;
    paragraph.otherLinesIndent = 12;
    for (int i = 0; i < kWords; ++i) {
        // Each word is a w, six digits and a blank, 8 bytes in all, so 100000 words make 800000
        // bytes. Numbers up to 99999 fit the six digits, which keeps the width constant.
        char word[16];
        std::snprintf(word, sizeof word, "w%06d ", i);
        paragraph.text += word;
    }
    // At 8 bytes a word the bold stretch runs from the start of word 1000 up to the start of word
    // 1125, so no word is half bold.
    paragraph.semiboldSpans = {{8000, 9000}};
    const fs::path pdf = dir_ / "long.pdf";
    test::writeFile(pdf, PdfTextWriter::write({paragraph}));

    const std::string all = text(pdf);
    std::size_t from = 0;
    int seen = 0;
    // The letter w occurs only at the start of a word, so each hit must be followed by the next
    // number in turn. A word dropped, doubled or broken across lines fails at once, and the
    // assertion stops there instead of reporting all the words after it.
    for (std::size_t at = all.find('w'); at != std::string::npos; at = all.find('w', at + 1)) {
        char expected[16];
        std::snprintf(expected, sizeof expected, "w%06d", seen);
        ASSERT_EQ(all.compare(at, 7, expected), 0) << "word " << seen << " after offset " << from;
        from = at;
        ++seen;
    }
    // Words missing from the end would not upset the loop, so the total has to be checked as well.
    EXPECT_EQ(seen, kWords);
}

TEST_F(PDFExportTest, RecordingTextIsSetAsTextNeverAsMarkup) {
    AudioRecordingSession r = test::bareRecording();
    // Read as markup, the tags would vanish and the ampersand could be an error; they must come
    // through character for character.
    r.title = "<b>Bold?</b> & <span foreground=\"red\">red</span>";
    r.summary = "**bold** and a lone ** mark";
    const std::string t = flattened(text(write(r)));
    EXPECT_NE(t.find("<b>Bold?</b> & <span foreground=\"red\">red</span>"), std::string::npos) << t;
    // The pair is the notes' bold; the lone mark stays as typed.
    EXPECT_NE(t.find(" bold and a lone ** mark"), std::string::npos) << t;
}

TEST_F(PDFExportTest, TheNotesBoldIsSetInTheBoldFaceWithoutItsMarks) {
    // The fixture's SetUp looks for two other tools, so these need a check of their own.
    if (std::system("command -v pdftohtml >/dev/null 2>&1 && command -v pdffonts >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "poppler-utils (pdftohtml, pdffonts) is not installed";
    AudioRecordingSession r = test::bareRecording();
    r.title = "Plain title";
    r.summary = "- **Budget:** flat at 4k\nA lone ** mark";
    const fs::path pdf = write(r);
    const std::string t = flattened(text(pdf));
    EXPECT_NE(t.find("- Budget: flat at 4k A lone ** mark"), std::string::npos) << t;
    // Poppler marks text set in a bold face with <b>.
    const std::string xml = run("pdftohtml -xml -i -stdout -q '" + pdf.string() + "'");
    // The closing tag right after the colon shows that bold ends with the span, and the next two
    // checks look for it starting where it should not.
    EXPECT_NE(xml.find("<b>Budget:</b>"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("<b>flat"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("<b>A lone"), std::string::npos) << xml;
    // pdffonts lists the names of the fonts used. The search takes part of a name, so a face
    // called SemiBold counts too.
    const std::string fonts = run("pdffonts '" + pdf.string() + "'");
    EXPECT_NE(fonts.find("Bold"), std::string::npos) << fonts;
}

// Whether fontconfig knows a face for the language (an RFC 3066 tag such as "hi" or "zh-cn").
bool haveFontFor(const std::string& language) {
    // fc-list prints nothing when no face matches. With its error output thrown away, a missing
    // fc-list also reads as no font, which leads to a skip.
    return !run("fc-list ':lang=" + language + "' family 2>/dev/null").empty();
}

TEST(PDFExportScriptsTest, TitlesAndNotesInEveryMajorScriptHaveTheirGlyphs) {
    struct Case {
        const char* language;
        const char* title;
        const char* notes;
    };
    const Case cases[] = {
        {"hi", "तिमाही बजट समीक्षा",
         "हम बजट पर सहमत हुए।"},
        {"th", "ประชุมงบประมาณ",
         "เราตกลงงบประมาณแล้ว"},
        {"ar", "مراجعة الميزانية",
         "اتفقنا على الميزانية."},
        {"zh-cn", "第三季度预算审查", "我们同意了预算。"},
        {"ja", "第三四半期の予算レビュー",
         "予算について合意しました。"},
    };
    // One missing font skips the whole test before anything is rendered, since an unknown glyph
    // would then tell of the machine and not of the export.
    for (const Case& c : cases)
        if (!haveFontFor(c.language))
            GTEST_SKIP() << "no font for the language " << c.language
                         << " is installed (scripts/setup.sh installs fonts-noto-core and fonts-noto-cjk)";

    AudioRecordingSession r = test::bareRecording();
    for (const Case& c : cases) {
        r.title = c.title;
        r.summary = c.notes;
        // Title and notes are also joined in one decision, so the script is set in a heading, in
        // the summary and in a list line.
        r.keyDecisions = std::vector<std::string>{std::string(c.title) + " " + c.notes};
        // A new report for each script keeps its count apart from the others, so a failure names
        // the right language.
        PdfTextWriter::Report report;
        const std::string bytes = PdfTextWriter::write(PDFExport::paragraphs(r), {}, &report);
        EXPECT_EQ(bytes.rfind("%PDF-", 0), 0u) << c.language;
        EXPECT_EQ(report.unknownGlyphs, 0u) << c.language;
    }

    // All of them on one page, as an image to look at.
    r.title = "Scripts";
    // An empty list, not an absent one, so the loop can append through the optional. The summary
    // is left as the last script's notes.
    r.keyDecisions = std::vector<std::string>{};
    for (const Case& c : cases) r.keyDecisions->push_back(std::string(c.title) + " " + c.notes);
    test::TempDir dir;
    test::writeFile(dir / "scripts.pdf", PDFExport::data(r));
    const fs::path shots = fs::path(NEMBIT_TEST_BUILD_DIR) / "screenshots";
    fs::create_directories(shots);
    if (std::system("command -v pdftoppm >/dev/null 2>&1") == 0)
        run("pdftoppm -png -r 60 -singlefile '" + (dir / "scripts.pdf").string() + "' '" +
            (shots / "pdf-export-scripts").string() + "'");

    // A character no face has is counted: the check above can see a box.
    r.title = "Unassigned \u0378 mark";
    PdfTextWriter::Report report;
    // Without this the zero counts above could also come from a counter that does not work.
    PdfTextWriter::write(PDFExport::paragraphs(r), {}, &report);
    EXPECT_GT(report.unknownGlyphs, 0u);
}

TEST(PDFExportStyleTest, EachLineKindHasItsStyle) {
    const std::vector<PdfParagraph> p = PDFExport::paragraphs(test::exportFixture());
    // Stops before the fixed indexes below if the list is too short.
    ASSERT_GT(p.size(), 10u);
    EXPECT_EQ(p[0].text, "Q3 Planning: Budget/Review");
    EXPECT_EQ(p[0].fontSize, 22);
    EXPECT_EQ(p[0].weight, PdfParagraph::Weight::bold);
    EXPECT_EQ(p[0].spacingAfter, 10);
    EXPECT_EQ(p[2].text.rfind("- Date: ", 0), 0u);
    // The range 2 to 6 covers the four letters of Date and leaves out the dash before and the
    // colon after.
    EXPECT_EQ(p[2].semiboldSpans, (std::vector<std::pair<std::size_t, std::size_t>>{{2, 6}}));
    EXPECT_EQ(p[2].otherLinesIndent, 16);
    // Looked up by its text, since its place depends on how many detail lines come before it.
    const auto summary = std::find_if(p.begin(), p.end(), [](const PdfParagraph& x) { return x.text == "Summary"; });
    ASSERT_NE(summary, p.end());
    EXPECT_EQ(summary->fontSize, 15);
    EXPECT_EQ(summary->spacingBefore, 12);
    EXPECT_EQ(p.back().text, "Notes from nembit (nembit.app)");
    EXPECT_EQ(p.back().fontSize, 9);
}

} // namespace
} // namespace nembit
