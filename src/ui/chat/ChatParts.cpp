/*
 * Supplies the pieces a chat screen is assembled from: messages, question and answer turns,
 * layouts, submit on Return, sheets and sharing by mail. An answer's text becomes styled text with
 * underlined links, which a stored callback writes into the turn's document with fill and then
 * reshapes with drawLists. That order matters, because drawLists searches the finished blocks for
 * literal list markers. The functions keep no state between calls.
 */
#include "ui/chat/ChatParts.h"

#include "base/UrlEncoding.h"
#include "chat/ProjectBriefBuilder.h"
#include "outputs/MarkdownExport.h"
#include "outputs/StyledText.h"
#include "ui/kit/NembitChatTurn.h"
#include "ui/kit/NembitToastView.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLayoutItem>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

namespace nembit::chatParts {

namespace {

// The length is passed along, so slices that are not null-terminated, such as those cut in fill,
// convert correctly.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Runs `submit` on a plain Return.
class ReturnFilter : public QObject {
public:
    ReturnFilter(QObject* parent, std::function<void()> submit) : QObject(parent), submit_(std::move(submit)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Qt reports the main key as Key_Return and the keypad one as Key_Enter.
            const bool isReturn = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            // Shift+Return falls through to the field, which can then break the line; Return with
            // Ctrl or Alt still submits.
            if (isReturn && !(key->modifiers() & Qt::ShiftModifier)) {
                submit_();
                // Consumes the key press, otherwise the field would also insert a line break after
                // submitting.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> submit_;
};

} // namespace

ChatMessage newMessage(ChatMessage::MessageSender sender, std::string text, Date now) {
    ChatMessage m;
    m.id = Uuid::random();
    m.sender = sender;
    m.text = std::move(text);
    m.timestamp = now;
    return m;
}

// A non-null parent gets the layout installed on it and must not have one already; with null the
// layout stands free, for nesting.
QVBoxLayout* column(QWidget* parent, int spacing) {
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

void scrollToEnd(QScrollArea* scroll) {
    // The scroll range is stale until new content has been laid out, so the jump waits for the
    // event loop. Passing scroll as context drops the call if the area is destroyed first.
    QTimer::singleShot(0, scroll, [scroll] { scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum()); });
}

// Replaces the document's content, walking the runs in order while `at` marks the first byte not
// yet written. For "Say hi now" with a strong run 4 to 6 it inserts "Say " plain, "hi" bold and "
// now" plain. Offsets count UTF-8 bytes, so a run must not split a character.
void fill(QTextDocument& document, const StyledText& styled) {
    document.clear();
    QTextCursor cursor(&document);
    const std::string& text = styled.text;
    std::size_t at = 0;
    const auto insert = [&](std::size_t from, std::size_t to, const QTextCharFormat& format) {
        if (to > from) cursor.insertText(qs(std::string_view(text).substr(from, to - from)), format);
    };
    const QTextCharFormat plain;
    for (const StyledText::Run& run : styled.runs) {
        // Skips a run that overlaps the one before, passes the end or is reversed. Only its
        // formatting is lost: `at` stays put, so the text is written by a later insert.
        if (run.start < at || run.end > text.size() || run.end < run.start) continue;
        insert(at, run.start, plain);
        QTextCharFormat format;
        if (run.strong) format.setFontWeight(QFont::Bold);
        if (run.emphasis) format.setFontItalic(true);
        if (run.code) format.setFontFixedPitch(true);
        if (run.strikethrough) format.setFontStrikeOut(true);
        if (run.underline) format.setFontUnderline(true);
        if (!run.link.empty()) {
            format.setAnchor(true);
            format.setAnchorHref(qs(run.link));
        }
        insert(run.start, run.end, format);
        at = run.end;
    }
    // Writes what follows the last run, or the whole text when there are no runs.
    insert(at, text.size(), plain);
}

void drawLists(QTextDocument& document) {
    // The open list at each depth, while list lines follow one another.
    std::vector<QTextList*> open;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QString line = block.text();
        int blanks = 0;
        while (blanks < line.size() && line[blanks] == QLatin1Char(' ')) ++blanks;
        // The length test comes first because it guards both index reads; a lone "-" with nothing
        // after it is not an item.
        const bool item = blanks + 1 < line.size() && QStringView(u"-*+").contains(line[blanks]) &&
                          line[blanks + 1] == QLatin1Char(' ');
        if (!item) {
            // Any other line, a blank one included, ends all open lists, so the next marker starts
            // a new one.
            open.clear();
            continue;
        }
        // Two blanks make one level, capped at 3: "  - x" has depth 1, and eight blanks give 3,
        // not 4.
        const std::size_t depth = std::min<std::size_t>(std::size_t(blanks / 2), 3);
        QTextCursor cursor(block);
        // Selects the indentation, the marker and its space, four characters for "  - x", since
        // the list format now draws the bullet and indent.
        cursor.setPosition(block.position() + blanks + 2, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        // A shallower line closes the deeper lists: with three open and depth 0, only the first
        // remains and takes the line.
        if (open.size() > depth + 1) open.resize(depth + 1);
        if (open.size() == depth + 1) {
            open.back()->add(block);
            continue;
        }
        // A deeper line than any open list starts one level below the last.
        const std::size_t level = open.size();
        QTextListFormat format;
        format.setIndent(int(level) + 1);
        format.setStyle(level == 0 ? QTextListFormat::ListDisc
                                   : level == 1 ? QTextListFormat::ListCircle : QTextListFormat::ListSquare);
        open.push_back(cursor.createList(format));
    }
}

NembitChatTurn* answerTurn(const std::string& text, const Citations::Reading& reading, QWidget* footer,
                           double proseSize, std::function<void(const QUrl&)> open, QWidget* parent) {
    StyledText styled = MarkdownExport::underlineLinks(Citations::displayText(text, reading, true));
    // The callback owns the styled text, so it does not depend on this call's arguments. Since
    // fill clears the document first, running it again gives the same result.
    NembitChatTurn::Links links{[styled = std::move(styled)](QTextDocument& document) {
                                    fill(document, styled);
                                    drawLists(document);
                                },
                                std::move(open)};
    return new NembitChatTurn(qs(text), false, footer, proseSize, std::move(links), parent);
}

NembitChatTurn* questionTurn(const std::string& text, double proseSize, std::function<void(const QUrl&)> open,
                             QWidget* parent) {
    return new NembitChatTurn(qs(text), true, nullptr, proseSize,
                              NembitChatTurn::Links{{}, std::move(open), &Citations::questionText}, parent);
}

void followLink(const QUrl& url, const std::function<void(const Uuid& recordingId, double seconds)>& recording) {
    // Only a recording link acts: a conversation never hands an address to another application.
    const auto link = Citations::parseRecordingLink(url.toString(QUrl::FullyEncoded).toStdString());
    // Other links, and a missing callback, are ignored silently.
    if (link && recording) recording(link->first, link->second);
}

void submitOnReturn(QPlainTextEdit* field, std::function<void()> submit) {
    // The field owns the filter, so both go together. Qt asks the newest filter first and this one
    // consumes Return, so after a second call only the later submit runs.
    field->installEventFilter(new ReturnFilter(field, std::move(submit)));
}

// Shows the widget built by make, which must not be null, and returns without waiting for the
// dialog to close. Closing deletes the dialog, so a caller that keeps the result needs a QPointer.
QDialog* presentSheet(QWidget* parent, const std::function<QWidget*(std::function<void()> close)>& make) {
    auto* dialog = new QDialog(parent);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // The content may hold on to the close callback after the dialog is deleted; the guard then
    // turns it into a no-op.
    QWidget* content = make([guard = QPointer<QDialog>(dialog)] {
        if (guard) guard->reject();
    });
    content->setParent(dialog);
    layout->addWidget(content);
    dialog->setWindowTitle(content->windowTitle());
    dialog->open();
    return dialog;
}

Toast shareBriefByMail(const QString& brief, const std::function<bool(const QUrl&)>& open) {
    // Filled before the mail link is tried, so both messages below can promise the brief on the
    // clipboard.
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(brief);
    // Every reserved character escaped, "+" too: mail programs read a bare one as a space.
    const std::string body = percentEncoded(ProjectBriefBuilder::linkText(brief.toStdString()), UrlPart::queryValue);
    // The body is already escaped, so it is parsed as encoded input; strict mode refuses malformed
    // text instead of repairing it.
    const QUrl mail = QUrl::fromEncoded(QByteArray::fromStdString("mailto:?body=" + body), QUrl::StrictMode);
    if (open && open(mail))
        return {"Opened a new mail message. The full brief is on your clipboard.", Toast::Kind::success};
    return {"No mail program opened. The brief is on your clipboard.", Toast::Kind::failure};
}

void clear(QVBoxLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hidden at once because deleteLater waits for the event loop, and the old widget
            // would otherwise stay visible beside its replacement. The delay also lets a widget's
            // own signal handler finish.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands over ownership of the item, and deleting a widget's item does not delete
        // the widget.
        delete item;
    }
}

} // namespace nembit::chatParts

namespace nembit {

} // namespace nembit
