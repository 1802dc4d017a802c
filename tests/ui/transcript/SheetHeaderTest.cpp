// The shared title band and action bar of sheets, laid out as a sheet lays them.
#include "ui/transcript/SheetHeader.h"

#include "support/QtTestApp.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/transcript/FramedSheet.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace nembit {
namespace {

// Builds the title band and action bar, lays them out at set widths, and compares sampled pixels,
// size hints and child geometry with what a sheet needs. The constructor brings up the Qt
// application first, because no QWidget may be created before one exists.
class SheetHeaderTest : public ::testing::Test {
protected:
    SheetHeaderTest() { test::qtTestApp(); }

    // The band drawn at `width`, at the height its layout asks for.
    static QImage drawn(QWidget& band, int width) {
        // The size hint sets the height, so the last row of the image is the band's own bottom
        // edge and not empty space below it.
        band.resize(width, band.sizeHint().height());
        return band.grab().toImage();
    }
    static QColor rule() { return NembitTheme::rule().current(); }
};

TEST_F(SheetHeaderTest, TitleAloneIsShorterAndTheRuleLiesOnTheBottomEdge) {
    SheetHeader both(QStringLiteral("Choose a template"), QStringLiteral("Currently Meeting"));
    SheetHeader alone(QStringLiteral("Speakers"), std::nullopt);
    EXPECT_EQ(alone.subtitleView(), nullptr);
    EXPECT_LT(alone.sizeHint().height(), both.sizeHint().height());
    // Both keep 12 points of padding above and below their text.
    EXPECT_EQ(alone.sizeHint().height(), alone.titleView()->sizeHint().height() + 24);

    for (SheetHeader* header : {&both, &alone}) {
        // Rows count from 0, so height() - 1 is the last one. Column 200 is the middle of the band
        // and column 0 lies in its side padding, where a rule drawn only under the text would be
        // missing.
        const QImage image = drawn(*header, 400);
        EXPECT_EQ(image.pixelColor(200, image.height() - 1), rule());
        EXPECT_NE(image.pixelColor(200, image.height() - 2), rule()) << "the rule adds no height of its own";
        EXPECT_EQ(image.pixelColor(0, image.height() - 1), rule()) << "the rule spans the padded width";
    }
}

TEST_F(SheetHeaderTest, LongTextStaysOnOneLine) {
    const QString longText = QStringLiteral("A very long title for a sheet that cannot possibly fit in its band at all");
    SheetHeader shortOne(QStringLiteral("Short"), QStringLiteral("Short"));
    SheetHeader longOne(longText, longText);
    longOne.resize(240, longOne.sizeHint().height());
    EXPECT_EQ(longOne.sizeHint().height(), shortOne.sizeHint().height());
    // The hint is compared, not the width set above, because the hint is what a surrounding layout
    // asks for. One point of slack is allowed.
    EXPECT_LE(longOne.sizeHint().width(), shortOne.sizeHint().width() + 1) << "a long title does not widen the sheet";
}

TEST_F(SheetHeaderTest, TrailingViewKeepsAtLeastTwelvePointsFromTheTitle) {
    auto* trailing = new QLabel(QStringLiteral("3 of 9"));
    SheetHeader header(QStringLiteral("A title long enough to meet the trailing view"), std::nullopt, trailing);
    header.resize(260, header.sizeHint().height());
    header.show();
    QApplication::processEvents();
    // QRect::right() is the last column inside the rectangle, hence the extra 1: a title ending at
    // column 200 and a trailing view starting at 213 have 12 free columns between them.
    EXPECT_GE(trailing->geometry().left() - header.titleView()->geometry().right() - 1, 12);
    // At 260 wide the last column of the label is 260 - 20 - 1 = 239, which leaves 20 columns of
    // padding.
    EXPECT_EQ(trailing->geometry().right(), header.width() - 20 - 1);
}

TEST_F(SheetHeaderTest, FooterSitsOnThePaperUnderARuleAlongItsTopEdge) {
    SheetFooter footer;
    // The stretch pushes the button to the right, so column 10 shows bare paper at every height
    // sampled below.
    footer.row()->addStretch(1);
    footer.row()->addWidget(new NembitButton(QStringLiteral("Done"), {NembitButtonStyle::Kind::primary, true}));
    const QImage image = drawn(footer, 400);
    EXPECT_EQ(image.pixelColor(10, 0), rule());
    EXPECT_EQ(image.pixelColor(10, 1), NembitTheme::paper().current());
    EXPECT_EQ(image.pixelColor(10, image.height() - 1), NembitTheme::paper().current());
}

TEST_F(SheetHeaderTest, ReturnPressesTheEnabledConfirmingButtonAndEscapeCancels) {
    FramedSheet sheet(QStringLiteral("Rename"), std::nullopt, nullptr);
    auto* field = new QLineEdit(&sheet);
    auto* lines = new QPlainTextEdit(&sheet);
    sheet.body()->addWidget(field);
    sheet.body()->addWidget(lines);
    sheet.addCancelButton();
    NembitButton* confirm = sheet.addConfirmButton(QStringLiteral("Save"));
    int presses = 0;
    QObject::connect(confirm, &QAbstractButton::clicked, [&] { ++presses; });
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));

    confirm->setEnabled(false);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(presses, 0);
    confirm->setEnabled(true);
    QTest::keyClick(field, Qt::Key_Return);
    // The keypad's Enter is a different key code from Return and carries its own modifier, so it
    // is pressed separately.
    QTest::keyClick(field, Qt::Key_Enter, Qt::KeypadModifier);
    // One press each from Return and Enter; the Return sent while the button was disabled added
    // none.
    EXPECT_EQ(presses, 2);
    QTest::keyClick(lines, Qt::Key_Return);
    EXPECT_EQ(presses, 2) << "a multi-line field keeps Return for a new line";
    EXPECT_EQ(lines->toPlainText(), QStringLiteral("\n"));

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
}

} // namespace
} // namespace nembit
