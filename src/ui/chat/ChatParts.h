#pragma once

#include "app/Toast.h"
#include "base/Date.h"
#include "chat/Citations.h"
#include "library/ChatMessage.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QDialog;
class QPlainTextEdit;
class QScrollArea;
class QTextDocument;
class QTimer;
class QUrl;
class QVBoxLayout;

namespace nembit {

class NembitChatTurn;
class NembitToastView;
struct StyledText;

// Pieces both chat screens draw the same way.
namespace chatParts {

// A message made on this device: a fresh id, the time, no sync stamp yet.
ChatMessage newMessage(ChatMessage::MessageSender sender, std::string text, Date now);

// A column of `spacing`, no margins, under `parent`.
QVBoxLayout* column(QWidget* parent, int spacing = 0);
// Scrolls to the end once the newest turns are laid out.
void scrollToEnd(QScrollArea* scroll);

// Replaces the document's text with the styled text, its links included.
void fill(QTextDocument& document, const StyledText& styled);
// Lines that start with "- ", "* " or "+ " become bulleted list items without
// their mark, nested by the blanks before it; everything else stays as it is.
void drawLists(QTextDocument& document);

// An answer: its own links gone, each checked citation a link to its moment.
// `open` gets every clicked link; nothing is handed to another application.
NembitChatTurn* answerTurn(const std::string& text, const Citations::Reading& reading, QWidget* footer,
                           double proseSize, std::function<void(const QUrl&)> open, QWidget* parent);
// A question, as the user wrote it, its web addresses linked; `open` gets its clicked links, as an answer's.
NembitChatTurn* questionTurn(const std::string& text, double proseSize, std::function<void(const QUrl&)> open,
                             QWidget* parent);
// A clicked link of a conversation: a recording link goes to `recording`; any
// other link, a web address included, opens nothing.
void followLink(const QUrl& url, const std::function<void(const Uuid& recordingId, double seconds)>& recording);

// Return in `field` runs `submit`; Shift+Return breaks the line.
void submitOnReturn(QPlainTextEdit* field, std::function<void()> submit);

// Opens `make`'s content as a window-modal sheet over `parent`; the content
// gets the action that closes the sheet. The sheet deletes itself, and its
// content with it, when it closes.
QDialog* presentSheet(QWidget* parent, const std::function<QWidget*(std::function<void()> close)>& make);

// The desktop has no share sheet: a brief goes to the mail program as a new message through `open`. A long one
// is cut there, its text saying the full version is on the clipboard, so the whole brief goes there first.
// The toast says which happened.
Toast shareBriefByMail(const QString& brief, const std::function<bool(const QUrl&)>& open);

// Empties `layout`, deleting the widgets it held.
void clear(QVBoxLayout* layout);

} // namespace chatParts


} // namespace nembit
