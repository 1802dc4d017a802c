/*
 * Checks how a type style's numbers become fonts and spacing, from weight buckets and the table of
 * named styles to registered font files and markdown emphasis. The first three tests compare plain
 * values, while the later ones start the test application first because Qt's font classes need it.
 * The markdown tests parse text into a QTextDocument, pass it to styledMarkdownRuns with a style
 * and a pixel size, and read the character formats back from the document that returns. Expected
 * weights follow from the buckets, so moving a bucket bound also changes what the font tests
 * should see.
 */
#include "support/QtTestApp.h"
#include "support/TempDir.h"
#include "ui/kit/NembitFonts.h"
#include "ui/kit/NembitTypeModifier.h"

#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace nembit {
namespace {

using W = NembitFontWeight;

TEST(NembitTypeSpecTest, WeightsFallIntoTheirBuckets) {
    struct Case {
        double weight;
        W bucket;
    };
    // A bound belongs to the heavier side: 249.9 is still ultraLight and 250 is already light. The
    // bounds lie at 250, 350, 450, 550, 650 and 750.
    const Case cases[] = {{100, W::ultraLight}, {249.9, W::ultraLight}, {250, W::light},   {300, W::light},
                          {349.9, W::light},    {350, W::regular},      {400, W::regular}, {449.9, W::regular},
                          {450, W::medium},     {549.9, W::medium},     {550, W::semibold}, {620, W::semibold},
                          {650, W::bold},       {749.9, W::bold},       {750, W::heavy},   {900, W::heavy}};
    for (const Case& c : cases) EXPECT_EQ(NembitTypeSpec::weightBucket(c.weight), c.bucket) << c.weight;
}

TEST(NembitTypeSpecTest, NamedStylesHoldTheirValues) {
    struct Case {
        const NembitTypeSpec& spec;
        NembitFace face;
        double size, weight, leading, tracking;
        NembitTextStyle relativeTo;
    };
    using F = NembitFace;
    using S = NembitTextStyle;
    const Case cases[] = {
        {NembitTypeSpec::display, F::serif, 34, 450, 1.1, -0.02, S::largeTitle},
        {NembitTypeSpec::title, F::serif, 28, 450, 1.15, -0.015, S::title},
        {NembitTypeSpec::title2, F::serif, 22, 450, 1.2, -0.01, S::title2},
        {NembitTypeSpec::title3, F::serif, 19, 500, 1.25, 0, S::title3},
        {NembitTypeSpec::reading, F::serif, 17, 400, 1.5, 0, S::body},
        {NembitTypeSpec::body, F::sans, 17, 400, 1.3, 0, S::body},
        {NembitTypeSpec::label, F::sans, 15, 600, 1.2, 0, S::subheadline},
        {NembitTypeSpec::callout, F::sans, 15, 400, 1.35, 0, S::callout},
        {NembitTypeSpec::footnoteStrong, F::sans, 13, 600, 1.2, 0, S::footnote},
        {NembitTypeSpec::footnote, F::sans, 13, 400, 1.3, 0, S::footnote},
        {NembitTypeSpec::mono, F::mono, 13, 400, 1.3, 0, S::footnote},
        {NembitTypeSpec::monoLarge, F::mono, 15, 400, 1.3, 0, S::subheadline},
        {NembitTypeSpec::clock, F::mono, 56, 300, 1.0, -0.02, S::largeTitle},
    };
    // Doubles are compared exactly, which holds while the styles store these same literals. A
    // value worked out by arithmetic could differ in its last bit and fail.
    for (const Case& c : cases) {
        EXPECT_EQ(c.spec.face, c.face);
        EXPECT_EQ(c.spec.size, c.size);
        EXPECT_EQ(c.spec.weight, c.weight);
        EXPECT_EQ(c.spec.leading, c.leading);
        EXPECT_EQ(c.spec.tracking, c.tracking);
        EXPECT_EQ(c.spec.relativeTo, c.relativeTo);
    }
}

TEST(NembitTypeSpecTest, SpacingFollowsSizeAndLeading) {
    // Tracking times size: -0.02 * 56 = -1.12.
    EXPECT_DOUBLE_EQ(NembitTypeSpec::clock.letterSpacing(56), -1.12);
    EXPECT_DOUBLE_EQ(NembitTypeSpec::body.letterSpacing(17), 0);
    // The reading style is 25.5 high per line at 17 points.
    EXPECT_DOUBLE_EQ(NembitTypeSpec::reading.lineSpacing(17, 20), 5.5);
    // The second argument is the font's own line height, and the result is what must be added to
    // reach 25.5. A font already that tall gets nothing, and one of 30 would give -4.5, which is
    // held at 0.
    EXPECT_DOUBLE_EQ(NembitTypeSpec::reading.lineSpacing(17, 25.5), 0);
    EXPECT_DOUBLE_EQ(NembitTypeSpec::reading.lineSpacing(17, 30), 0) << "never negative";
}

TEST(NembitTypeModifierTest, AppliesFontSpacingAndFace) {
    test::qtTestApp();
    const NembitTypeModifier reading(NembitTypeSpec::reading);
    EXPECT_EQ(reading.size, 17);
    const QFont font = reading.font();
    // The size has to be set in pixels: QFont::pixelSize() returns -1 for a font sized in points.
    EXPECT_EQ(font.pixelSize(), 17);
    const QFontMetricsF metrics(font);
    // The font's natural height is measured here because it depends on the face in use, and the
    // expectation applies the same floor of zero as lineSpacing.
    EXPECT_NEAR(reading.lineSpacing(),
                std::max(0.0, 25.5 - (metrics.ascent() + metrics.descent() + metrics.leading())), 1e-9);

    const QFont clock = NembitTypeModifier(NembitTypeSpec::clock).font();
    // With absolute spacing the number is pixels added between letters. Under Qt's percentage
    // spacing the same -1.12 would mean something else entirely.
    EXPECT_EQ(clock.letterSpacingType(), QFont::AbsoluteSpacing);
    EXPECT_NEAR(clock.letterSpacing(), -1.12, 1.0 / 64) << "the font keeps 1/64 pixel steps";
    // The clock's weight of 300 falls in the light bucket, as label's 600 below falls in semibold,
    // which Qt calls DemiBold.
    EXPECT_EQ(clock.weight(), QFont::Light);

    // Italic slants the serif only.
    EXPECT_TRUE(NembitTypeModifier(NembitTypeSpec::title, true).font().italic());
    EXPECT_FALSE(NembitTypeModifier(NembitTypeSpec::body, true).font().italic());
    EXPECT_FALSE(NembitTypeModifier(NembitTypeSpec::mono, true).font().italic());
    EXPECT_EQ(NembitTypeModifier(NembitTypeSpec::label).font().weight(), QFont::DemiBold);
}

TEST(NembitFontsTest, RegistrationNeedsEveryFace) {
    test::qtTestApp();
    test::TempDir empty;
    EXPECT_FALSE(NembitFonts::registerAppFonts({QString::fromStdString(empty.path().string())}));

    // Only the upright face present (and not a usable font) does not count as registered.
    test::TempDir partial;
    test::writeFile(partial.path() / "Newsreader-Regular.ttf", "not a font");
    EXPECT_FALSE(NembitFonts::registerAppFonts({QString::fromStdString(partial.path().string())}));

    // Every face present registers, and registering them again still counts.
    const std::filesystem::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
    // This part runs only where the DejaVu package is installed. One valid font copied under each
    // expected name is enough, so registration goes by file names and whether the files load, not
    // by the family named inside them.
    if (std::filesystem::exists(dejavu)) {
        test::TempDir all;
        for (const char* name : NembitFonts::fileNames)
            std::filesystem::copy_file(dejavu, all.path() / (std::string(name) + ".ttf"));
        const QStringList folders{QString::fromStdString(all.path().string())};
        EXPECT_TRUE(NembitFonts::registerAppFonts(folders));
        EXPECT_TRUE(NembitFonts::registerAppFonts(folders));
    }
}

// The serif ships inside the application: every serif style is drawn in its
// own face, at the weight and slant the style asks for, whatever the system has.
TEST(NembitFontsTest, SerifTextIsSetInTheApplicationsOwnFaces) {
    test::qtTestApp();
    // Stops here when the faces are not registered, since the comparisons below would then only
    // describe a fallback font.
    ASSERT_TRUE(NembitFonts::fontsRegistered());
    struct Case {
        const char* name;
        QFont font;
        QString style;
    };
    QTextDocument parsed;
    parsed.setMarkdown(QStringLiteral("**strong** *emph* ***both***"));
    const auto styled = styledMarkdownRuns(parsed, NembitTypeSpec::reading, 17);
    // Takes a position in the text without its markdown marks, "strong emph both", where the words
    // start at 0, 7 and 12. QTextCursor::charFormat describes the character before the cursor,
    // hence the step of one: without it, position 7 would read the space before "emph".
    auto runFont = [&](int position) {
        QTextCursor cursor(styled.get());
        cursor.setPosition(position + 1);
        return cursor.charFormat().font();
    };
    // Style names follow the weight buckets: 450 and 500 are both Medium, 400 is Regular, and
    // strong runs are SemiBold.
    const Case cases[] = {
        {"display", NembitTypeModifier(NembitTypeSpec::display).font(), "Medium"},
        {"title", NembitTypeModifier(NembitTypeSpec::title).font(), "Medium"},
        {"title3", NembitTypeModifier(NembitTypeSpec::title3).font(), "Medium"},
        {"reading", NembitTypeModifier(NembitTypeSpec::reading).font(), "Regular"},
        {"reading italic", NembitTypeModifier(NembitTypeSpec::reading, true).font(), "Italic"},
        {"strong run", runFont(0), "SemiBold"},
        {"emphasised run", runFont(7), "Italic"},
        {"strong emphasised run", runFont(12), "SemiBold Italic"},
    };
    for (const Case& c : cases) {
        // QFontInfo reports the face Qt actually matched, while QFont only repeats what was asked
        // for, so a silent fallback shows up here.
        const QFontInfo info(c.font);
        EXPECT_EQ(info.family().toStdString(), "Newsreader") << c.name;
        EXPECT_EQ(info.styleName().toStdString(), c.style.toStdString()) << c.name;
    }
    // The interface text stays in the system's sans.
    EXPECT_FALSE(QFontInfo(NembitTypeModifier(NembitTypeSpec::body).font()).family().startsWith("Newsreader"));
}

TEST(NembitTypeModifierTest, MarkdownEmphasisGetsItsOwnFont) {
    test::qtTestApp();
    QTextDocument parsed;
    parsed.setMarkdown(QStringLiteral("plain **strong** *emph* ***both*** `code`"));
    const auto styled = styledMarkdownRuns(parsed, NembitTypeSpec::reading, 20);
    struct Run {
        QString text;
        QTextCharFormat format;
    };
    std::vector<Run> runs;
    // The markdown is one paragraph, so the first block holds it all, and each fragment is a
    // stretch of text sharing one format.
    for (auto it = styled->begin().begin(); !it.atEnd(); ++it)
        runs.push_back({it.fragment().text(), it.fragment().charFormat()});
    auto find = [&](const QString& word) {
        for (const Run& run : runs)
            if (run.text.contains(word)) return run.format;
        // ADD_FAILURE records the missing word without leaving the lambda, so an empty format is
        // returned and the remaining cases still run.
        ADD_FAILURE() << "no run " << word.toStdString();
        return QTextCharFormat();
    };
    struct Case {
        const char* word;
        bool italic;
        int weight;
        // Whether the run carries the 20 pixel size passed in. Emphasised runs get a complete font
        // of their own, while plain text is left without that size.
        bool sized;
    };
    // Without the application serif, 620 asks the system serif for semibold.
    const Case cases[] = {{"strong", false, QFont::DemiBold, true},
                          {"emph", true, QFont::Normal, true},
                          {"both", true, QFont::DemiBold, true},
                          {"plain", false, QFont::Normal, false}};
    for (const Case& c : cases) {
        const QTextCharFormat format = find(QString::fromLatin1(c.word));
        EXPECT_EQ(format.fontItalic(), c.italic) << c.word;
        EXPECT_EQ(format.fontWeight(), c.weight) << c.word;
        EXPECT_EQ(format.font().pixelSize() == 20, c.sized) << c.word;
    }
    EXPECT_TRUE(find("code").fontFixedPitch()) << "code runs keep their own look";

    // Sans emphasis stays upright but still takes the strong weight.
    const auto sans = styledMarkdownRuns(parsed, NembitTypeSpec::body, 17);
    for (auto it = sans->begin().begin(); !it.atEnd(); ++it) {
        // "both" is strong and emphasised at once, so this single run shows the slant dropped and
        // the weight kept.
        if (it.fragment().text().contains("both")) {
            EXPECT_FALSE(it.fragment().charFormat().fontItalic());
            EXPECT_EQ(it.fragment().charFormat().fontWeight(), QFont::DemiBold);
        }
    }
}

} // namespace
} // namespace nembit
