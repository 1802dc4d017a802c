#include "support/QtTestApp.h"
#include "ui/kit/NembitReadingText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeModifier.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

namespace nembit {
namespace {

// Sentences of a few words, `words` in all, in one paragraph.
QString longText(int words) {
    static const char* vocabulary[] = {"we", "should", "ship", "the", "release", "before", "friday", "budget",
                                       "roadmap", "customers"};
    QString text;
    for (int i = 0; i < words; ++i) {
        if (i) text += u' ';
        text += QString::fromLatin1(vocabulary[(i * 7 + i / 3) % 10]);
        if (i % 13 == 12) text += u'.';
    }
    return text;
}

// The lines a paragraph wraps to when laid out whole, each as [start, end).
std::vector<std::pair<int, int>> wholeLines(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<std::pair<int, int>> lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.emplace_back(line.textStart(), line.textStart() + line.textLength());
    }
    layout.endLayout();
    return lines;
}

double lineHeight() {
    return NembitTypeSpec::reading.leading * NembitTypeModifier(NembitTypeSpec::reading).size;
}

// The reading text on a page that scrolls, as the recording screen holds it.
struct Page {
    QApplication& app = test::qtTestApp();
    QScrollArea area;
    NembitReadingText* view = new NembitReadingText(NembitTypeSpec::reading, NembitTheme::ink());

    explicit Page(const QString& text) {
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        column->addWidget(view);
        area.setWidgetResizable(true);
        area.setWidget(page);
        area.resize(700, 600);
        view->setPlainText(text);
    }
    bool laidOutWhole() {
        return QTest::qWaitFor([this] { return view->laidOutLength() == view->plainText().size(); }, 30000);
    }
    // How much of a band of the page, in rows of pixels, holds ink.
    double inkIn(int top, int bottom) {
        const QImage shot = area.viewport()->grab().toImage();
        bottom = std::min(bottom, shot.height());
        int rows = 0;
        for (int y = top; y < bottom; ++y) {
            bool ink = false;
            for (int x = 0; x < shot.width() && !ink; ++x) ink = qGray(shot.pixel(x, y)) < 128;
            rows += ink;
        }
        return double(rows) / (bottom - top);
    }
};

// A transcript of hours is laid out as it is shown: the first frame lays out the top, and what the page
// scrolls to is painted when it shows, not left blank, while the rest is laid out between frames.
TEST(NembitReadingTextTest, ALongTextIsLaidOutAsItShowsAndPaintsWhereverThePageScrolls) {
    Page page(longText(20000));
    page.area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page.area));
    EXPECT_LT(page.view->laidOutLength(), page.view->plainText().size() / 3) << "laid out whole before showing";
    EXPECT_GT(page.inkIn(0, 300), 0.2);
    page.area.verticalScrollBar()->setValue(3000);
    QApplication::processEvents();
    EXPECT_GT(page.inkIn(0, 300), 0.2) << "the top of what scrolled into view";
    EXPECT_GT(page.inkIn(300, 600), 0.2);
    ASSERT_TRUE(page.laidOutWhole());
    page.area.verticalScrollBar()->setValue(page.area.verticalScrollBar()->maximum());
    QApplication::processEvents();
    EXPECT_GT(page.inkIn(0, 300), 0.1) << "the end of the text";
}

// Laid out in pieces, the text wraps line for line as the one paragraph it is, and the view is as tall as
// those lines, once the last piece is in and after an edit near the end; the edit keeps the pieces
// before it.
TEST(NembitReadingTextTest, ALongParagraphWrapsAsOneWhateverItIsLaidOutIn) {
    const QString text = longText(12000);
    Page page(text);
    page.area.show();
    ASSERT_TRUE(page.laidOutWhole());
    const auto expectLines = [&](const QString& shown) {
        const int width = page.view->width() - 2 * NembitReadingText::ringRoom;
        const auto lines = wholeLines(shown, page.view->font(), width);
        ASSERT_GT(lines.size(), 100u);
        int wrong = 0;
        for (const auto& line : lines) wrong += page.view->lineAround(line.first) != line;
        EXPECT_EQ(wrong, 0) << "of " << lines.size() << " lines";
        EXPECT_EQ(page.view->heightForWidth(page.view->width()),
                  int(std::ceil(lines.size() * lineHeight())) + 2 * NembitReadingText::ringRoom);
    };
    expectLines(text);
    QTest::qWait(0);
    EXPECT_EQ(page.view->height(), page.view->heightForWidth(page.view->width())) << "the page follows the height";

    QString edited = text;
    const int at = int(text.size()) - 2000;
    edited.insert(at, QStringLiteral("and a few more words that were heard wrong "));
    page.view->setPlainText(edited);
    EXPECT_GT(page.view->laidOutLength(), at - 4000) << "what lies before the edit is not laid out again";
    ASSERT_TRUE(page.laidOutWhole());
    expectLines(edited);

    // A short text asked about at other widths is still shown at its own.
    const QString brief = longText(400);
    page.view->setPlainText(brief);
    QApplication::processEvents();
    const int shownHeight = page.view->heightForWidth(page.view->width());
    EXPECT_GT(page.view->heightForWidth(200), shownHeight);
    const auto lines = wholeLines(brief, page.view->font(), page.view->width() - 2 * NembitReadingText::ringRoom);
    EXPECT_EQ(page.view->lineAround(0), lines.front());
    EXPECT_EQ(page.view->lineAround(int(brief.size())), lines.back());
}

// What is selected with the keyboard or the pointer is the text as it stands, copied as it stands.
TEST(NembitReadingTextTest, SelectionsAndCopiesTakeTheTextAsItStands) {
    const QString text = longText(3000) + QStringLiteral("\nA last line.");
    Page page(text);
    page.area.show();
    ASSERT_TRUE(page.laidOutWhole());
    NembitReadingText* view = page.view;
    view->setFocus();

    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);

    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(view->selectedText(), QStringLiteral("we budget "));
    QTest::keyClick(view, Qt::Key_Down);
    const auto second = view->lineAround(view->lineAround(0).second);
    EXPECT_GE(view->caret(), second.first);
    EXPECT_LE(view->caret(), second.second);
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(view->selectedText().endsWith(QStringLiteral("\nA last line.")));

    // A drag from the start of the first line to the middle of the third.
    const QRect first = view->characterRect(0);
    const QPoint from = first.center() - QPoint(first.width() / 2, 0);
    const QPoint to(view->width() / 2, int(from.y() + 2 * lineHeight()));
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    QTest::mouseMove(view, to);
    QTest::mouseRelease(view, Qt::LeftButton, {}, to);
    EXPECT_EQ(view->selectedText(), text.left(view->positionAt(to)));
    EXPECT_EQ(view->lineAround(view->caret()).first, view->lineAround(view->lineAround(second.first).second).first);

    QTest::mouseDClick(view, Qt::LeftButton, {}, view->characterRect(4).center());
    EXPECT_EQ(view->selectedText(), QStringLiteral("budget"));

    // Nothing to select in no text, whatever is pressed.
    view->setPlainText(QString());
    for (const auto key : {Qt::Key_Down, Qt::Key_End, Qt::Key_Right, Qt::Key_PageDown})
        QTest::keyClick(view, key, Qt::ShiftModifier);
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_EQ(view->selectedText(), QString());
    EXPECT_EQ(view->caret(), 0);
}

} // namespace
} // namespace nembit
