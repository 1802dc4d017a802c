#include "support/QtTestApp.h"
#include "ui/transcript/EditorField.h"
#include "ui/transcript/EditorPanel.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace nembit {
namespace {

// A transcript of `words` words in one line, in sentences, as a recogniser without speakers leaves it.
QString oneLine(int words) {
    static const char* vocabulary[] = {"we", "should", "ship", "the", "release", "before", "friday", "budget"};
    QString text;
    for (int i = 0; i < words; ++i) {
        if (i) text += u' ';
        text += QString::fromLatin1(vocabulary[(i * 5 + i / 7) % 8]);
        if (i % 11 == 10) text += i % 3 ? u'.' : u'?';
    }
    return text;
}

void putCaret(QPlainTextEdit* editor, int position, int anchor = -1) {
    QTextCursor cursor(editor->document());
    cursor.setPosition(anchor < 0 ? position : anchor);
    if (anchor >= 0) cursor.setPosition(position, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
}

// A long line is held as short paragraphs, yet the field gives back, copies and undoes exactly what an
// editor holding the one line would: the same keys at the same places leave the same text.
TEST(EditorFieldTest, ALongLineHeldAsParagraphsGivesBackWhatWasTyped) {
    test::qtTestApp();
    const QString text = oneLine(20000) + QStringLiteral("\r\nA short line\u00A0after it.");
    EditorField field(QString(), 260);
    field.setText(text);
    QPlainTextEdit* editor = field.editor();
    QTextDocument* document = editor->document();
    ASSERT_GT(document->blockCount(), 80);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        ASSERT_LE(block.length(), 1600) << "a key in any paragraph lays out at most this much";

    QPlainTextEdit whole;
    whole.setPlainText(text);
    EXPECT_EQ(field.text(), whole.toPlainText());
    field.show();
    whole.show();

    const auto start = [&](int block) { return document->findBlockByNumber(block).position(); };
    struct Step {
        const char* what;
        std::function<void(QPlainTextEdit*)> keys;
    };
    const int typedAt = start(10) + 40, joinedAt = start(20), brokenAt = start(30), splitAt = start(40) + 25;
    const int selectedFrom = start(50) + 10, selectedTo = start(53) + 10;
    const auto keyAt = [](int position, Qt::Key key) {
        return [position, key](QPlainTextEdit* e) {
            putCaret(e, position);
            QTest::keyClick(e, key);
        };
    };
    const std::vector<Step> steps = {
        {"a word typed in a paragraph", [&](QPlainTextEdit* e) { putCaret(e, typedAt); QTest::keyClicks(e, "roof "); }},
        {"Backspace at a paragraph's start", keyAt(joinedAt, Qt::Key_Backspace)},
        {"Return at a paragraph's start", keyAt(brokenAt, Qt::Key_Return)},
        {"Return inside a paragraph", keyAt(splitAt, Qt::Key_Return)},
        {"typing over a selection across paragraphs",
         [&](QPlainTextEdit* e) { putCaret(e, selectedTo, selectedFrom); QTest::keyClicks(e, "y"); }},
        {"pasting lines", [&](QPlainTextEdit* e) {
             QGuiApplication::clipboard()->setText(QStringLiteral("one\ntwo"));
             putCaret(e, start(60) + 3);
             e->paste();
         }},
        {"undoing all but the first", [&](QPlainTextEdit* e) { for (int i = 0; i < 5; ++i) e->undo(); }},
        {"redoing one", [&](QPlainTextEdit* e) { e->redo(); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.keys(editor);
        step.keys(&whole);
        ASSERT_EQ(field.text(), whole.toPlainText());
    }
    for (QPlainTextEdit* e : {editor, &whole})
        for (int i = 0; i < 50 && e->document()->isUndoAvailable(); ++i) e->undo();
    EXPECT_EQ(field.text(), text.left(text.indexOf(u'\r')) + QStringLiteral("\nA short line after it."))
        << "undone, the text is as it came, as a plain editor gives it back";

    // A copy across paragraphs is the text as it stands.
    putCaret(editor, start(70) + 5, start(68) + 5);
    editor->copy();
    const QString copied = QGuiApplication::clipboard()->text();
    putCaret(&whole, start(70) + 5, start(68) + 5);
    whole.copy();
    EXPECT_EQ(copied, QGuiApplication::clipboard()->text());
    EXPECT_FALSE(copied.contains(u'\n'));
}

// A text without spaces is cut after its sentences, and given back whole.
TEST(EditorFieldTest, ALongLineWithoutSpacesIsCutAfterItsSentences) {
    test::qtTestApp();
    QString text;
    for (int i = 0; i < 3000; ++i) text += QString::fromUtf8(i % 9 == 8 ? "\u3002" : "\u4F1A\u8BAE");
    EditorField field(text, 260);
    EXPECT_GE(field.editor()->document()->blockCount(), 8);
    EXPECT_EQ(field.text(), text);
    field.editor()->selectAll();
    field.editor()->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
}

// In a page, a key typed into a two-hour transcript lays out the paragraph it goes into, and the field
// measures what the page shows of its text, not all of it.
TEST(EditorFieldTest, AKeyInALongTranscriptLaysOutLittleMoreThanThePageShows) {
    test::qtTestApp();
    QScrollArea area;
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    auto* panel = new EditorPanel(QString(), 260, 12, QStringLiteral("Save transcript"));
    column->addWidget(panel);
    area.setWidgetResizable(true);
    area.setWidget(page);
    area.resize(800, 700);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    QPlainTextEdit* editor = panel->field()->editor();
    panel->field()->setText(oneLine(20000));
    QApplication::processEvents();
    putCaret(editor, editor->document()->findBlockByNumber(3).position() + 10);
    editor->setFocus();
    QTest::keyClicks(editor, "roof");
    QApplication::processEvents();
    int laid = 0;
    for (QTextBlock block = editor->document()->begin(); block.isValid(); block = block.next())
        laid += block.layout()->lineCount() > 0;
    EXPECT_LT(laid, 20) << "of " << editor->document()->blockCount() << " paragraphs";
    EXPECT_LE(editor->textCursor().block().length(), 1600);
    EXPECT_LE(panel->field()->height(), area.viewport()->height());
}

} // namespace
} // namespace nembit
