/*
 * Checks the theme's colours and the contrast arithmetic that works on them. The theme tests pin
 * each named colour in both schemes and show that a colour converted to `QColor` follows the
 * application's palette at that moment. The contrast tests feed plain RGB values through
 * compositing, luminance and ratio, with expected results worked out by hand, and the ratio test
 * also takes its ink and paper from the theme.
 */
#include "support/QtTestApp.h"
#include "ui/kit/NembitContrast.h"
#include "ui/kit/NembitTheme.h"

#include <QPalette>

#include <gtest/gtest.h>

namespace nembit {
namespace {

using Scheme = NembitColorScheme;

TEST(NembitThemeTest, NamedColoursHoldTheirLightAndDarkValues) {
    struct Case {
        const NembitDynamicColour& colour;
        const char* light;
        const char* dark;
    };
    const Case cases[] = {
        {NembitTheme::ink(), "#1c1b18", "#efebe2"},          {NembitTheme::inkSecondary(), "#4f4c45", "#b8b2a6"},
        {NembitTheme::inkTertiary(), "#67635a", "#959085"},  {NembitTheme::outline(), "#857f73", "#716c62"},
        {NembitTheme::ruleStrong(), "#b9b2a4", "#4a463f"},   {NembitTheme::rule(), "#d8d2c5", "#302d28"},
        {NembitTheme::paper(), "#f4f1ea", "#161513"},        {NembitTheme::onInk(), "#f4f1ea", "#161513"},
        {NembitTheme::surface(), "#fffdf8", "#211f1c"},      {NembitTheme::sunken(), "#eae6dc", "#0f0e0c"},
        {NembitTheme::record(), "#c02d1b", "#ff5a43"},       {NembitTheme::onRecord(), "#ffffff", "#161513"},
        {NembitTheme::affirm(), "#2c6a45", "#83c9a0"},       {NembitTheme::warn(), "#9a3412", "#f2915f"},
        {NembitTheme::accent(), "#1c1b18", "#efebe2"},
    };
    for (const Case& c : cases) {
        // `name()` gives "#rrggbb" and leaves out the alpha, which is why the opacity of the dark
        // value is checked separately.
        EXPECT_EQ(c.colour.in(Scheme::light).name().toStdString(), c.light);
        EXPECT_EQ(c.colour.in(Scheme::dark).name().toStdString(), c.dark);
        EXPECT_EQ(c.colour.in(Scheme::dark).alpha(), 255);
    }
    EXPECT_EQ(&NembitTheme::ink(), &NembitTheme::ink()) << "a named colour is created once";
    for (Scheme scheme : {Scheme::light, Scheme::dark}) {
        EXPECT_EQ(NembitTheme::paper().value(scheme), NembitTheme::onInk().value(scheme));
        EXPECT_EQ(NembitTheme::ink().value(scheme), NembitTheme::accent().value(scheme));
    }
}

// The scheme is judged from a palette whose `Window` colour alone is set: #202020 counts as dark,
// #efefef as light. The palette belongs to the whole application, so the original is put back at
// the end, or later tests would run in the wrong scheme.
TEST(NembitThemeTest, AppearanceFollowsTheDesktopPalette) {
    test::qtTestApp();
    const QPalette original = QGuiApplication::palette();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor("#202020"));
    QPalette light;
    light.setColor(QPalette::Window, QColor("#efefef"));
    EXPECT_EQ(NembitAppearance::schemeFor(dark), Scheme::dark);
    EXPECT_EQ(NembitAppearance::schemeFor(light), Scheme::light);

    QApplication::setPalette(dark);
    // The conversion to `QColor` picks the scheme when it runs, so the same expression gives
    // another colour after the next `setPalette`.
    EXPECT_EQ(QColor(NembitTheme::paper()).name(), "#161513");
    QApplication::setPalette(light);
    EXPECT_EQ(QColor(NembitTheme::paper()).name(), "#f4f1ea");
    QApplication::setPalette(original);
}

TEST(NembitContrastTest, CompositingClampsTheOpacity) {
    const NembitRGB colour{1, 0.5, 0};
    const NembitRGB background{0, 0.5, 1};
    struct Case {
        double t;
        NembitRGB expected;
    };
    // Halfway, each channel is the mean of the two: red 1 and 0, green 0.5 and 0.5, blue 0 and 1
    // all give 0.5. Opacities below 0 or above 1 act as 0 and 1.
    const Case cases[] = {{-0.2, background}, {0, background}, {0.5, {0.5, 0.5, 0.5}}, {1, colour}, {1.5, colour}};
    for (const Case& c : cases) EXPECT_EQ(colour.composited(background, c.t), c.expected) << "t=" << c.t;
}

TEST(NembitContrastTest, LuminanceFollowsTheSrgbDefinition) {
    struct Case {
        NembitRGB colour;
        double expected;
    };
    // sRGB divides a channel by 12.92 up to 0.04045 and uses a power curve above it, so this case
    // sits on the join, at about 0.00313. For grey 0.5 the curve gives ((0.5 + 0.055) /
    // 1.055)^2.4, about 0.214. The three weights add up to 1, so a grey's luminance equals its
    // linear channel.
    const double lowLinear = 0.04045 / 12.92;
    const Case cases[] = {
        {{1, 1, 1}, 1.0},
        {{0, 0, 0}, 0.0},
        {{1.3, 1.3, 1.3}, 1.0},
        {{-0.1, -0.1, -0.1}, 0.0},
        {{0.04045, 0.04045, 0.04045}, lowLinear},
        {{1, 0, 0}, 0.2126},
        {{0, 1, 0}, 0.7152},
        {{0, 0, 1}, 0.0722},
        {{0.5, 0.5, 0.5}, 0.21404114048223255},
    };
    for (const Case& c : cases) EXPECT_NEAR(NembitContrast::luminance(c.colour), c.expected, 1e-12);
}

TEST(NembitContrastTest, RatioIsSymmetricAndBounded) {
    const NembitRGB white{1, 1, 1}, black{0, 0, 0};
    // The ratio is (lighter + 0.05) / (darker + 0.05), so white on black gives 1.05 / 0.05 = 21,
    // the largest possible, and a colour on itself gives 1.
    EXPECT_DOUBLE_EQ(NembitContrast::ratio(white, black), 21.0);
    EXPECT_DOUBLE_EQ(NembitContrast::ratio(black, white), 21.0);
    const NembitRGB ink = NembitTheme::ink().value(Scheme::light);
    const NembitRGB paper = NembitTheme::paper().value(Scheme::light);
    EXPECT_DOUBLE_EQ(NembitContrast::ratio(ink, ink), 1.0);
    EXPECT_DOUBLE_EQ(NembitContrast::ratio(ink, paper), NembitContrast::ratio(paper, ink));
    EXPECT_GT(NembitContrast::ratio(ink, paper), 15.0);
}

} // namespace
} // namespace nembit
