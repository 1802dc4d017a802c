/*
 * Checks the kit's layout and drawing rules by number instead of by picture. The tag flow is
 * tested twice, first as plain arithmetic on measuring functions and then as a real layout on
 * widgets. The text test compares a label whose heights were asked for before a change with one
 * that was not asked. The wordmark tests cover the reading of path data and the fitting of the
 * outline into a rectangle, and the last test covers the connection line's labels and colours.
 * Most tests walk a table of cases and print the case's name, data or label when one fails.
 */
#include "ai/AIConnectionStatus.h"
#include "support/QtTestApp.h"
#include "ui/kit/NembitConnectionStatusLine.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTagFlow.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitWordmarkShape.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace nembit {
namespace {

// An item of fixed natural size that takes at most the width it is offered.
NembitTagFlow::Measure item(double w, double h) {
    // Captures by value because the function it returns outlives the two arguments. With no width
    // offered the item reports its natural one; an item 150 wide that is offered 100 answers 100.
    return [w, h](std::optional<double> width) { return QSizeF(width ? std::min(w, *width) : w, h); };
}

TEST(NembitTagFlowTest, SizesAndPlacesItemsInRows) {
    struct Case {
        const char* name;
        // Empty means no width is proposed, and everything then goes on one row.
        std::optional<double> width;
        std::vector<QSizeF> items;
        QSizeF size;
        std::vector<QPointF> origins; // placed in a bounds of `width` (or the reported width)
    };
    // With a gap of 8, the first case puts two items in 40 + 8 + 50 = 98. A third would end at
    // 116, past 100, so it starts a row at 24 + 8 = 32 and the height is 42. The size reports the
    // offered 100, not the 98 used. In the case with three rows, the item of 150 is measured again
    // as 100 wide; the rows start at 0, 18 and 46 and end at 58.
    const Case cases[] = {
        {"two fit, third wraps", 100.0, {{40, 20}, {50, 24}, {10, 10}}, {100, 42}, {{0, 0}, {48, 0}, {0, 32}}},
        {"unspecified width is one row", std::nullopt, {{40, 20}, {50, 24}, {10, 10}}, {116, 24},
         {{0, 0}, {48, 0}, {106, 0}}},
        {"a too-wide item is measured again and stays first", 100.0, {{150, 20}}, {100, 20}, {{0, 0}}},
        {"a too-wide later item wraps onto a row of its own", 100.0, {{30, 10}, {150, 20}, {30, 12}},
         {100, 58}, {{0, 0}, {0, 18}, {0, 46}}},
        {"no items, proposed width", 100.0, {}, {100, 0}, {}},
        {"no items, unspecified width", std::nullopt, {}, {0, 0}, {}},
    };
    for (const Case& c : cases) {
        std::vector<NembitTagFlow::Measure> measures;
        for (const QSizeF& s : c.items) measures.push_back(item(s.width(), s.height()));
        EXPECT_EQ(NembitTagFlow::sizeThatFits(8, c.width, measures), c.size) << c.name;
        // The bounds start away from zero, so a placement that ignored their origin would fail.
        // Without a proposed width, the width just reported is used, which must be enough to keep
        // the items on one row.
        const QRectF bounds(10, 5, c.width.value_or(c.size.width()), c.size.height());
        const auto frames = NembitTagFlow::place(8, bounds, measures);
        // Has to stop the test on a mismatch, because the loop below indexes both lists by the
        // same count.
        ASSERT_EQ(frames.size(), c.origins.size()) << c.name;
        for (std::size_t i = 0; i < frames.size(); ++i)
            EXPECT_EQ(frames[i].topLeft(), c.origins[i] + QPointF(10, 5)) << c.name << " item " << i;
    }
}

TEST(NembitTagFlowTest, LaysOutWidgetsAsALayout) {
    test::qtTestApp();
    QWidget host;
    auto* flow = new NembitTagFlow(8, &host);
    std::vector<QWidget*> widgets;
    for (int i = 0; i < 3; ++i) {
        auto* w = new QWidget(&host);
        // Widths of 40, 50 and 40 at a fixed size, so the layout cannot stretch them. In a width
        // of 100 the first two take 98 and the third goes to a second row at 20 + 8 = 28, which
        // makes the height 48.
        w->setFixedSize(i == 1 ? 50 : 40, 20);
        flow->addWidget(w);
        widgets.push_back(w);
    }
    EXPECT_EQ(flow->heightForWidth(100), 48);
    flow->setGeometry(QRect(0, 0, 100, 48));
    EXPECT_EQ(widgets[1]->geometry(), QRect(48, 0, 50, 20));
    EXPECT_EQ(widgets[2]->geometry(), QRect(0, 28, 40, 20));

    // Its margins pad the rows on every side.
    flow->setContentsMargins(16, 8, 16, 8);
    // Of the 132, the side margins take 32 and leave the same 100 as before, so the rows still
    // need 48, and 16 for top and bottom make 64.
    EXPECT_EQ(flow->heightForWidth(132), 64);
    // The hint is for a single row: 40 + 8 + 50 + 8 + 40 = 146, with the margins added on top.
    EXPECT_EQ(flow->sizeHint(), QSize(32 + 146, 16 + 20));
    flow->setGeometry(QRect(0, 0, 132, 64));
    EXPECT_EQ(widgets[0]->geometry(), QRect(16, 8, 40, 20));
    // The second row starts at the top margin of 8 plus 28.
    EXPECT_EQ(widgets[2]->geometry(), QRect(16, 36, 40, 20));
}

TEST(NembitTextTest, TheHeightForAWidthFollowsEveryChangeOfWhatTheTextShows) {
    test::qtTestApp();
    const QString shortText = QStringLiteral("Budget");
    const QString longText = QStringLiteral("The quarterly budget review, with every team's figures read out in turn");
    struct Case {
        const char* name;
        std::function<void(NembitText&)> change;
    };
    const Case cases[] = {
        {"longer text", [&](NembitText& t) { t.setPlainText(longText); }},
        {"larger style", [](NembitText& t) { t.setSpec(NembitTypeSpec::display); }},
        {"contents margins", [](NembitText& t) { t.setContentsMargins(0, 10, 0, 30); }},
        {"margin", [](NembitText& t) { t.setMargin(12); }},
        {"one line", [&](NembitText& t) {
             // The long text is set and measured first, so that the switch to one line is the last
             // change and has to renew the height by itself.
             t.setPlainText(longText);
             (void)t.heightForWidth(120);
             t.setSingleLine(true);
         }},
    };
    for (const Case& c : cases) {
        NembitText asked(shortText, NembitTypeSpec::body, NembitTheme::ink());
        NembitText fresh(shortText, NembitTypeSpec::body, NembitTheme::ink());
        // Asks for the heights before the change, so that any height the label remembers is in
        // place. After the change it must answer like the other label, at the same three widths.
        for (int width : {120, 200, 400}) (void)asked.heightForWidth(width);
        c.change(asked);
        c.change(fresh);
        for (int width : {120, 200, 400})
            EXPECT_EQ(asked.heightForWidth(width), fresh.heightForWidth(width)) << c.name << " at " << width;
    }
    // The case table's changes do change the height, or the comparison shows nothing.
    NembitText before(shortText, NembitTypeSpec::body, NembitTheme::ink());
    // Compares the short and the long text at the narrowest of the widths, where wrapping makes
    // the largest difference.
    NembitText after(longText, NembitTypeSpec::body, NembitTheme::ink());
    EXPECT_GT(after.heightForWidth(120), before.heightForWidth(120));
}

// Copies the path's elements into a vector, so the test can compare their count and then go
// through them by index.
std::vector<QPainterPath::Element> elements(const QPainterPath& path) {
    std::vector<QPainterPath::Element> result;
    for (int i = 0; i < path.elementCount(); ++i) result.push_back(path.elementAt(i));
    return result;
}

TEST(NembitWordmarkShapeTest, ParsesTheSupportedCommands) {
    using T = QPainterPath::ElementType;
    struct El {
        T type;
        double x, y;
    };
    struct Case {
        const char* data;
        std::vector<El> expected;
    };
    // A minus sign starts a new number, so "0-5" is 0 and -5. Numbers before any command count as
    // a move, and further pairs after a move are lines. A number left without its partner is
    // dropped, as is 1.2.3, which is not a number: of "M1.2.3 4 5 6" only the move to (4, 5)
    // remains. Lower-case q and C add nothing. A line with no move before it starts at (0, 0), and
    // Z adds a line back to the start.
    const Case cases[] = {
        {"M1 2 3 4", {{T::MoveToElement, 1, 2}, {T::LineToElement, 3, 4}}},
        {"M0-5", {{T::MoveToElement, 0, -5}}},
        {"M1e-3,2", {{T::MoveToElement, 0.001, 2}}},
        {"M1E+1 2", {{T::MoveToElement, 10, 2}}},
        {"L1 2 3", {{T::MoveToElement, 0, 0}, {T::LineToElement, 1, 2}}},
        {"M0 0H10V10Z", {{T::MoveToElement, 0, 0}, {T::LineToElement, 10, 0}, {T::LineToElement, 10, 10},
                         {T::LineToElement, 0, 0}}},
        {"M0 0q1 1 2 2", {{T::MoveToElement, 0, 0}}},
        {"M0 0C1 1 2 2 3 3", {{T::MoveToElement, 0, 0}}},
        {"M1.2.3 4 5 6", {{T::MoveToElement, 4, 5}}},
        {"M1", {}},
        {"3 4L5 6", {{T::MoveToElement, 3, 4}, {T::LineToElement, 5, 6}}},
        {"M0 0Q1 2 3 4 5", {{T::MoveToElement, 0, 0}, {T::CurveToElement, 0.6666666666666666, 1.3333333333333333},
                            {T::CurveToDataElement, 1.6666666666666665, 2.6666666666666665},
                            {T::CurveToDataElement, 3, 4}}},
    };
    for (const Case& c : cases) {
        const auto got = elements(NembitWordmarkShape::parsePathData(c.data));
        ASSERT_EQ(got.size(), c.expected.size()) << c.data;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].type, c.expected[i].type) << c.data << " #" << i;
            // A tolerance is needed because QPainterPath stores a quadratic curve as a cubic one,
            // with control points in thirds. From (0, 0) by (1, 2) to (3, 4), the first is 2/3 of
            // the way to (1, 2), about (0.667, 1.333), and the second is about (1.667, 2.667).
            EXPECT_NEAR(got[i].x, c.expected[i].x, 1e-9) << c.data << " #" << i;
            EXPECT_NEAR(got[i].y, c.expected[i].y, 1e-9) << c.data << " #" << i;
        }
    }
}

TEST(NembitWordmarkShapeTest, FitsTheLimitingSideAnchoredTopLeft) {
    const QRectF box = NembitWordmarkShape::designBox;
    // The fitting scales the design box, so whatever lies inside the box also stays inside the
    // rectangle it is fitted to.
    EXPECT_TRUE(box.contains(NembitWordmarkShape::outlinePath().boundingRect()));
    EXPECT_TRUE(box.contains(NembitWordmarkShape::dot));

    // Used to make a rectangle 30 high and three times as wide as the box needs at that height, so
    // the height is what limits the scale.
    const double aspect = box.width() / box.height();
    // Offered a wider rectangle, the outline keeps its aspect and stays at the top-left.
    const QRectF wide(20, 10, 30 * aspect * 3, 30);
    const QRectF fitted = NembitWordmarkShape::path(wide).boundingRect();
    const double s = 30 / box.height();
    const QRectF outline = NembitWordmarkShape::outlinePath().boundingRect();
    // The box's corner, not the outline's, lands on the rectangle's corner at (20, 10). The
    // outline keeps its own distance from the box's edge, scaled by s.
    EXPECT_NEAR(fitted.left(), 20 + s * (outline.left() - box.left()), 1e-9);
    EXPECT_NEAR(fitted.top(), 10 + s * (outline.top() - box.top()), 1e-9);
    EXPECT_NEAR(fitted.width(), s * outline.width(), 1e-9);
    // The rectangle ends at 10 + 30 = 40; the small allowance is for rounding.
    EXPECT_LE(fitted.bottom(), 40 + 1e-9);
    // A tall rectangle is limited by its width instead.
    const QRectF tall(0, 0, 100, 500);
    EXPECT_LE(NembitWordmarkShape::path(tall).boundingRect().right(), 100 + 1e-9);
}

TEST(NembitConnectionStatusLineTest, LabelsAndColoursFollowTheState) {
    test::qtTestApp();
    using S = AIConnectionStatus;
    struct Case {
        S state;
        const char* label;
        // Held by reference because the checks below compare addresses: the functions must return
        // the theme's own colour objects, and an equal copy would fail.
        const NembitDynamicColour& mark;
        const NembitDynamicColour& text;
    };
    // A count of zero or less leaves the number out, 1 takes the singular, and 1500 is written
    // without a separator. The message given to a failed state does not appear in its label.
    const Case cases[] = {
        {S::connected(0), "Connected", NembitTheme::affirm(), NembitTheme::affirm()},
        {S::connected(-3), "Connected", NembitTheme::affirm(), NembitTheme::affirm()},
        {S::connected(1), "Connected \u00B7 1 model", NembitTheme::affirm(), NembitTheme::affirm()},
        {S::connected(2), "Connected \u00B7 2 models", NembitTheme::affirm(), NembitTheme::affirm()},
        {S::connected(1500), "Connected \u00B7 1500 models", NembitTheme::affirm(), NembitTheme::affirm()},
        {S::failed("401 bad key"), "Failed", NembitTheme::warn(), NembitTheme::warn()},
        {S::notConfigured(), "No key", NembitTheme::ruleStrong(), NembitTheme::inkSecondary()},
        {S::untested(), "Not tested", NembitTheme::ruleStrong(), NembitTheme::inkSecondary()},
        {S::testing(), "Testing", NembitTheme::inkSecondary(), NembitTheme::inkSecondary()},
        {S::notSaved(), "Not saved", NembitTheme::warn(), NembitTheme::warn()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NembitConnectionStatusLine::label(c.state).toStdString(), c.label);
        EXPECT_EQ(&NembitConnectionStatusLine::markColour(c.state), &c.mark) << c.label;
        EXPECT_EQ(&NembitConnectionStatusLine::textColour(c.state), &c.text) << c.label;
    }
    // In a narrow space the label stays on one line.
    NembitConnectionStatusLine line(S::connected(12));
    line.resize(40, 20);
    EXPECT_TRUE(line.labelView()->isSingleLine());
}

} // namespace
} // namespace nembit
