/*
 * Runs a chat page that puts questions to an AI provider across the recordings in scope, which are
 * all of them or those of one client folder. ask() stores the question, builds a context from the
 * recordings and sends the request; answerArrived() resolves the answer's citations, stores it and
 * redraws. The page's state lives in a few members, and render() rebuilds status, conversation and
 * side panel from them, also when a store, the account or the AI connections change. Opening a
 * recent chat loads its messages and works out their citations again.
 */
#include "ui/chat/AskNembitView.h"

#include "account/AccountIdentity.h"
#include "account/AccountManager.h"
#include "ai/AIChatEngine.h"
#include "ai/AIConnectionsManager.h"
#include "base/Clock.h"
#include "base/Error.h"
#include "chat/LibraryChat.h"
#include "chat/LibraryChatStore.h"
#include "chat/MeetingLibraryContext.h"
#include "library/ClientFolderStore.h"
#include "library/HomeFeed.h"
#include "library/RecordingStore.h"
#include "ui/chat/ChatParts.h"
#include "ui/kit/NembitAccessibility.h"
#include "ui/kit/NembitAlert.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitChatComposer.h"
#include "ui/kit/NembitChatContextStrip.h"
#include "ui/kit/NembitChatSuggestions.h"
#include "ui/kit/NembitChatThinking.h"
#include "ui/kit/NembitChatTurn.h"
#include "ui/kit/NembitRule.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/main/ScreenParts.h"
#include "ui/kit/NembitPaper.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace nembit {

namespace {

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

QString trimmed(const QString& text) { return text.trimmed(); }

// Rounds to the nearest millisecond instead of cutting off: 2.0006 seconds become 2001 ms, not
// 2000.
QDateTime localTime(Date date) {
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(date.unixSeconds() * 1000)), Qt::LocalTime);
}


// One recent chat: title, scope and time, with the ink bar while it is on screen.
class ChatRow : public QAbstractButton {
public:
    // The row is a button that draws nothing itself; the highlight and the two texts inside it are
    // what shows. Both callbacks are called without a check, so they must not be empty.
    ChatRow(const QString& title, const QString& scope, const QString& when, bool current, std::function<void()> open,
            std::function<void()> remove, QWidget* parent)
        : QAbstractButton(parent), fullTitle_(title), scope_(scope), when_(when), open_(std::move(open)),
          remove_(std::move(remove)) {
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(title);
        // As narrow as the panel: a button would otherwise ask for its text's whole width.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(0, 0, 0, 0);
        highlight_ = new RowHighlight(this);
        highlight_->setSelected(current);
        // Covers the texts inside the highlight too, so a click anywhere on the row reaches the
        // button.
        highlight_->setAttribute(Qt::WA_TransparentForMouseEvents);
        stack->addWidget(highlight_);
        auto* column = new QVBoxLayout(highlight_);
        column->setContentsMargins(8, 8, 0, 8);
        column->setSpacing(2);
        title_ = new NembitText(title, NembitTypeSpec::callout, NembitTheme::ink(), highlight_);
        title_->setWordWrap(true);
        // A title may be one long word (an address): it breaks rather than widen the panel.
        title_->setBreaksLongWords(true);
        // Room for two lines and a little over, matching the two lines that resizeEvent() fits the
        // title into.
        title_->setMaximumHeight(QFontMetrics(title_->font()).lineSpacing() * 2 + 4);
        column->addWidget(title_);
        meta_ = new NembitText(metaLine(), NembitTypeSpec::mono, NembitTheme::inkSecondary(), highlight_);
        meta_->setObjectName(QStringLiteral("chatMeta"));
        // Its lines are fitted to the row's width below; it never asks for more.
        meta_->setMinimumWidth(1);
        column->addWidget(meta_);
        connect(this, &QAbstractButton::clicked, this, [this] { open_(); });
    }
    NembitText* title_;
    NembitText* meta_;
    RowHighlight* highlight_;

    // Builds a new menu at each call. It deletes itself on closing, so the caller should show it
    // at once and not keep the pointer.
    QMenu* menu() {
        auto* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(QStringLiteral("Open"), this, [this] { open_(); });
        menu->addSeparator();
        menu->addAction(QStringLiteral("Delete chat\u2026"), this, [this] { remove_(); });
        return menu;
    }

protected:
    // QAbstractButton leaves painting to its subclasses, so an override is required even though
    // the child widgets do all the drawing.
    void paintEvent(QPaintEvent*) override {}
    void contextMenuEvent(QContextMenuEvent* event) override {
        // Rows are disabled while an answer is awaited, and this keeps "Open" and "Delete chat"
        // out of reach for that time too.
        if (!isEnabled()) return;
        menu()->popup(event->globalPos());
    }
    // Two lines at most: the second ends in an ellipsis when the title runs on.
    void resizeEvent(QResizeEvent* event) override {
        QAbstractButton::resizeEvent(event);
        // The 8 is the column's left margin. The lower bound of 1 keeps the width positive while
        // the row is still very narrow.
        const int width = std::max(1, this->width() - 8);
        QTextLayout layout(fullTitle_, title_->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        // Just one line is laid out, to learn how many characters fit on it. The remainder is then
        // measured as a single second line.
        layout.beginLayout();
        QTextLine first = layout.createLine();
        if (first.isValid()) first.setLineWidth(width);
        layout.endLayout();
        QString shown = fullTitle_;
        if (first.isValid() && first.textLength() < fullTitle_.size()) {
            const QString rest = fullTitle_.mid(first.textLength());
            const QString second = QFontMetrics(title_->font()).elidedText(rest, Qt::ElideRight, width);
            // If "Quarterly budget " fills the first line, its 17 characters are cut off and
            // "review with the northern team" is shortened to fit. The trimmed first part, a line
            // break and the shortened rest are shown. A rest that fits is left to the label's own
            // wrapping.
            if (second != rest) shown = fullTitle_.left(first.textLength()).trimmed() + QLatin1Char('\n') + second;
        }
        // Text is set just when it differs, since new text can lay the row out again and bring
        // another resize.
        if (shown != title_->plainText()) title_->setPlainText(shown);
        // The date and time show whole: where the scope and they do not fit one line, the time goes under the
        // scope, and only a long client name is shortened.
        const QFontMetrics metrics(meta_->font());
        // The first form is "scope · time" on one line. The second puts the time on a line of its
        // own and shortens the scope alone.
        const QString meta = metrics.horizontalAdvance(metaLine()) <= width
                                 ? metaLine()
                                 : metrics.elidedText(scope_, Qt::ElideRight, width) + QLatin1Char('\n') + when_;
        if (meta != meta_->plainText()) meta_->setPlainText(meta);
    }

private:
    QString metaLine() const { return scope_ + QStringLiteral(" \u00B7 ") + when_; }

    QString fullTitle_;
    QString scope_;
    QString when_;
    std::function<void()> open_;
    std::function<void()> remove_;
};

} // namespace

// folderId_ and handedPrompt_ are read from the inputs_ member, as the parameter has been moved
// from by then. inputs_ must therefore stay declared ahead of them in the class.
AskNembitView::AskNembitView(LibraryServices services, Inputs inputs, QWidget* parent)
    : NembitPaper(parent), services_(std::move(services)), inputs_(std::move(inputs)),
      folderId_(inputs_.folderId), handedPrompt_(inputs_.handedPrompt) {
    setObjectName(QStringLiteral("AskNembitView"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* column = new QWidget(this);
    column->setMinimumWidth(380);
    buildChatColumn(column);
    row->addWidget(column, 1);
    auto* panel = new SidePane(240, this);
    buildSidePanel(panel);
    row->addWidget(panel);

    // One handler serves all five sources. It redraws the whole page, because names, counts, the
    // greeting and whether a question can be asked depend on several of them.
    const auto redraw = [this] { render(); };
    connections_.push_back(services_.store->recordingsChanged.connect(redraw));
    connections_.push_back(services_.folders->foldersChanged.connect(redraw));
    connections_.push_back(services_.aiConnections->changed.connect(redraw));
    connections_.push_back(services_.chats->conversationsChanged.connect(redraw));
    connections_.push_back(services_.account->changed.connect(redraw));
    // Comes after both build steps, since rendering uses the composer, the picker and the chat
    // list without checking for null.
    render();
    // The handed question is asked once the page is up.
    QTimer::singleShot(0, this, [guard = QPointer<AskNembitView>(this)] {
        if (guard) guard->runHandedPrompt();
    });
}

AskNembitView::~AskNembitView() = default;

// ---- Building

void AskNembitView::buildChatColumn(QWidget* column) {
    // From top to bottom: the status strips, the conversation, which takes all spare height, the
    // suggestions and the composer.
    QVBoxLayout* stack = chatParts::column(column);
    statusArea_ = new QWidget(column);
    statusColumn_ = chatParts::column(statusArea_);
    stack->addWidget(statusArea_);

    auto* content = new QWidget;
    auto* centring = new QHBoxLayout(content);
    centring->setContentsMargins(32, 24, 32, 24);
    auto* turns = new QWidget(content);
    turns->setMaximumWidth(740);
    conversation_ = chatParts::column(turns, 20);
    centring->addStretch(0);
    centring->addWidget(turns, 1);
    centring->addStretch(0);
    scroll_ = paperScrollArea(content, column);
    scroll_->setObjectName(QStringLiteral("conversation"));
    stack->addWidget(scroll_, 1);

    QStringList suggestions;
    for (std::string_view s : LibraryChat::suggestions) suggestions << qs(s);
    suggestions_ = new NembitChatSuggestions(suggestions, true, [this](const QString& picked) { ask(picked); }, column);
    stack->addWidget(suggestions_);

    composer_ = new NembitChatComposer(QString(), QString(), false, [this] { ask(composer_->text()); }, column);
    // Typing changes just the blank or not blank half of this test. renderStatus() repeats it for
    // the times when canAsk() changes instead.
    connect(composer_, &NembitChatComposer::textChanged, this,
            [this] { composer_->setCanSend(canAsk() && !trimmed(composer_->text()).isEmpty()); });
    // Return does not pass through the send button's enabled state, so ask() itself turns away
    // blank text and questions that cannot be asked now.
    chatParts::submitOnReturn(composer_->field(), [this] { ask(composer_->text()); });
    stack->addWidget(composer_);
}

void AskNembitView::buildSidePanel(QWidget* panel) {
    // The cast holds because the constructor passes a SidePane; another kind of widget here would
    // be undefined behaviour.
    QVBoxLayout* column = static_cast<SidePane*>(panel)->column();
    column->setContentsMargins(16, 24, 16, 16);
    column->setSpacing(12);
    auto* newChat = new NembitButton(QStringLiteral("New chat"), {NembitButtonStyle::Kind::quiet, false}, panel);
    newChat->setSystemImage(QStringLiteral("plus"));
    newChat->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(newChat, &QAbstractButton::clicked, this, [this] { startNewChat(); });
    newChat_ = newChat;
    column->addWidget(newChat);
    const auto rule = [&] {
        auto* r = new NembitRule(0, panel);
        column->addSpacing(4);
        column->addWidget(r);
        column->addSpacing(4);
    };
    rule();
    column->addWidget(new NembitSectionLabel(QStringLiteral("Ask about"), panel));
    picker_ = new QComboBox(panel);
    NembitAccessibility::setLabel(picker_, QStringLiteral("Ask about"));
    // activated comes from the user's choice and not from setCurrentIndex(), so refilling the
    // picker in renderSidePanel() cannot change the scope. It also comes when the same entry is
    // picked again, which setFolderId() ignores.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        const QVariant value = picker_->itemData(index);
        // "Every recording" carries an empty string as its data and becomes an empty optional. The
        // other entries carry the folder's id as text.
        setFolderId(value.isValid() && !value.toString().isEmpty()
                        ? Uuid::parse(value.toString().toStdString())
                        : std::nullopt);
    });
    column->addWidget(picker_);
    scopeCount_ = new NembitText(QString(), NembitTypeSpec::mono, NembitTheme::inkSecondary(), panel);
    column->addWidget(scopeCount_);
    rule();
    column->addWidget(new NembitSectionLabel(QStringLiteral("Recent chats"), panel));
    emptyChats_ = new NembitText(QStringLiteral("Chats are kept here once you ask something."), NembitTypeSpec::footnote,
                                 NembitTheme::inkSecondary(), panel);
    emptyChats_->setWordWrap(true);
    column->addWidget(emptyChats_);
    chatListHost_ = new QWidget;
    QVBoxLayout* listColumn = chatParts::column(chatListHost_);
    chatList_ = new QVBoxLayout;
    chatList_->setSpacing(0);
    listColumn->addLayout(chatList_);
    listColumn->addStretch(1);
    QScrollArea* scroll = paperScrollArea(chatListHost_, panel);
    column->addWidget(scroll, 1);
    // Holds the panel's content at the top while the list is hidden.
    column->addStretch(0);
    // The scroll area is kept as a property of the empty text, where renderChatList() looks it up
    // to show one and hide the other.
    emptyChats_->setProperty("scroll", QVariant::fromValue<QObject*>(scroll));
}

// ---- Derived values

std::vector<const AudioRecordingSession*> AskNembitView::scopedRecordings() const {
    // Without a folder all recordings count, with one just those filed under it. The pointers lead
    // into the store's own list, so use them at once and do not keep them across a change to the
    // store.
    std::vector<const AudioRecordingSession*> out;
    for (const AudioRecordingSession& r : services_.store->recordings())
        if (!folderId_ || r.clientFolderId == folderId_) out.push_back(&r);
    return out;
}

bool AskNembitView::canAsk() const {
    // Three things are needed: a usable provider, at least one recording in scope and no question
    // still waiting for its answer.
    return services_.aiConnections->usableProvider().has_value() && !scopedRecordings().empty() && !isThinking_;
}

std::optional<QString> AskNembitView::folderName(const std::optional<Uuid>& folderId) const {
    // Empty both when no folder is chosen and when the store has no folder with this id, so
    // callers bring their own wording for that case.
    if (!folderId) return std::nullopt;
    const auto folder = services_.folders->folder(*folderId);
    if (!folder) return std::nullopt;
    return qs(folder->name);
}

QString AskNembitView::statusText() const {
    // The order sets what matters most: a missing provider comes before all else, then how much
    // the last answer read, and then the general line. lastCoverage_ stays until a new chat is
    // started or a stored one is opened.
    const auto provider = services_.aiConnections->usableProvider();
    if (!provider)
        return QStringLiteral("Add a Claude, OpenAI or Gemini key in Settings \u203A AI models to ask across your recordings.");
    if (lastCoverage_) return *lastCoverage_;
    const QString scope = folderName(folderId_).value_or(QStringLiteral("every recording"));
    const QString name = qs(aiProvider::displayName(*provider));
    // A key of the user's own is named as such; a provider that is usable without one is described
    // as going through the plan.
    if (services_.aiConnections->hasKey(*provider))
        return QStringLiteral("Asking %1 with %2 and your own key. Each answer says how many recordings it read.")
            .arg(scope, name);
    return QStringLiteral("Asking %1 with %2 through your nembit plan. Each answer says how many recordings it read.")
        .arg(scope, name);
}

QString AskNembitView::composerPrompt() const {
    if (const auto name = folderName(folderId_)) return QStringLiteral("Ask about ") + *name;
    return QStringLiteral("Ask across every recording");
}

const Citations::Reading& AskNembitView::reading(const Uuid& messageId) const {
    // Messages without an entry get the shared empty reading, so callers need no null check. The
    // reference points into readings_ and ends when that entry is removed.
    const auto it = readings_.find(messageId);
    return it == readings_.end() ? Citations::Reading::empty() : it->second;
}

// ---- Rendering

void AskNembitView::render() {
    // Rebuilds the page from the current members, so a caller changes its state first and calls
    // this last.
    renderStatus();
    renderConversation();
    renderSidePanel();
}

// Can also run alone, when just the strips or the send state have changed, and then leaves the
// conversation and its scroll position as they are.
void AskNembitView::renderStatus() {
    chatParts::clear(statusColumn_);
    const bool usable = services_.aiConnections->usableProvider().has_value();
    statusColumn_->addWidget(new NembitChatContextStrip(
        statusText(), usable ? NembitNotice::Tone::neutral : NembitNotice::Tone::warn,
        usable ? QStringLiteral("text.magnifyingglass") : QStringLiteral("exclamationmark.triangle"), statusArea_));
    // Shows up to two warnings below the main strip, the one about a cited recording ahead of the
    // failed question.
    for (const auto& line : {citationStatus_, errorMessage_})
        if (line)
            statusColumn_->addWidget(new NembitChatContextStrip(*line, NembitNotice::Tone::warn,
                                                                QStringLiteral("exclamationmark.triangle"), statusArea_));
    const bool can = canAsk();
    for (QAbstractButton* b : suggestions_->buttons()) b->setEnabled(can);
    composer_->setPrompt(composerPrompt());
    composer_->setCanSend(can && !trimmed(composer_->text()).isEmpty());
}

// Throws away the shown turns and builds them again from messages_. An empty list gives the
// introduction instead.
void AskNembitView::renderConversation() {
    chatParts::clear(conversation_);
    QWidget* host = conversation_->parentWidget();
    if (messages_.empty()) {
        auto* intro = new QWidget(host);
        intro->setObjectName(QStringLiteral("intro"));
        auto* column = new QVBoxLayout(intro);
        column->setContentsMargins(0, 32, 0, 0);
        column->setSpacing(8);
        const QDateTime now = localTime(services_.clock->now());
        auto* date = new NembitText(QLocale().toString(now.date(), QStringLiteral("dddd d MMMM")), NembitTypeSpec::mono,
                                    NembitTheme::inkSecondary(), intro);
        column->addWidget(date);
        QString heading;
        if (const auto name = folderName(folderId_)) {
            heading = QStringLiteral("Ask about ") + *name + QStringLiteral(".");
        } else {
            // There may be no account, in which case the greeting is built without a name.
            const auto& account = services_.account->account();
            HomeFeed::Days days;
            heading = qs(AccountIdentity::greeting(days.hour(services_.clock->now()),
                                                   account ? account->fullName : std::optional<std::string>())) +
                      QStringLiteral(".");
        }
        auto* title = new NembitText(heading, NembitTypeSpec::display, NembitTheme::ink(), intro);
        title->setWordWrap(true);
        column->addWidget(title);
        // The count picks the wording: 1 gives "this recording", 3 gives "these 3 recordings", and
        // 0 says either that the folder is empty or that nothing is recorded at all.
        const std::size_t n = scopedRecordings().size();
        QString explanation;
        if (n >= 1)
            explanation = QStringLiteral("Answers come only from ") +
                          (n == 1 ? QStringLiteral("this recording")
                                  : QStringLiteral("these %1 recordings").arg(qulonglong(n))) +
                          QStringLiteral(", name the recordings they came from, and say how many were read. "
                                         "A cited moment opens its recording.");
        else if (folderName(folderId_))
            explanation = QStringLiteral("Nothing is filed under this client yet, so there is nothing to ask about.");
        else
            explanation = QStringLiteral("There is nothing recorded on this computer yet, so there is nothing to ask about.");
        auto* body = new NembitText(explanation, NembitTypeSpec::callout, NembitTheme::inkSecondary(), intro);
        body->setWordWrap(true);
        column->addWidget(body);
        conversation_->addWidget(intro);
    } else {
        // The turns keep this callback, and the guard makes a link followed after the page is gone
        // do nothing.
        const auto open = [guard = QPointer<AskNembitView>(this)](const QUrl& url) {
            if (guard) guard->openLink(url);
        };
        for (const ChatMessage& m : messages_) {
            // Answers get their reading so that their citations can be shown; questions have none.
            NembitChatTurn* turn = m.sender == ChatMessage::MessageSender::user
                                       ? chatParts::questionTurn(m.text, 17, open, host)
                                       : chatParts::answerTurn(m.text, reading(m.id), nullptr, 17, open, host);
            turn->setObjectName(qs(m.id.toString()));
            conversation_->addWidget(turn);
        }
        if (isThinking_) {
            const QString scope = folderName(folderId_)
                                      ? *folderName(folderId_) + QStringLiteral("'s recordings")
                                      : QStringLiteral("your recordings");
            auto* thinking = new NembitChatThinking(QStringLiteral("Reading ") + scope + QStringLiteral("\u2026"), host);
            thinking->setObjectName(QStringLiteral("thinking"));
            conversation_->addWidget(thinking);
        }
    }
    conversation_->addStretch(1);
    // Scrolls just when the number of messages has changed. A question takes it from 0 to 1 and
    // the answer from 1 to 2, and both scroll; a redraw after a renamed folder stays at 2 and
    // leaves the reader's place alone.
    if (messages_.size() != shownMessageCount_) {
        shownMessageCount_ = messages_.size();
        chatParts::scrollToEnd(scroll_);
    }
}

void AskNembitView::renderSidePanel() {
    // Clearing and filling moves the current index about, and with signals blocked nobody hears of
    // these passing values.
    picker_->blockSignals(true);
    picker_->clear();
    picker_->addItem(QStringLiteral("Every recording"), QString());
    int current = 0;
    for (const ClientFolder& folder : services_.folders->folders()) {
        picker_->addItem(qs(folder.name), qs(folder.id.toString()));
        // Entry 0 is "Every recording", so the first folder has index 1, which is count() - 1
        // right after it was added. A folder id that is not in the list leaves entry 0 selected.
        if (folderId_ == folder.id) current = picker_->count() - 1;
    }
    picker_->setCurrentIndex(current);
    // answerArrived() saves under the folderId_ and conversationId_ of that moment, so the picker
    // is off while an answer is awaited, as are the chat rows.
    picker_->setEnabled(!isThinking_);
    picker_->blockSignals(false);
    const std::size_t n = scopedRecordings().size();
    scopeCount_->setPlainText(QStringLiteral("%1 %2 in scope")
                                  .arg(qulonglong(n))
                                  .arg(n == 1 ? QStringLiteral("recording") : QStringLiteral("recordings")));
    renderChatList();
}

void AskNembitView::renderChatList() {
    chatParts::clear(chatList_);
    const auto& all = services_.chats->conversations();
    // The empty text and the scrolling list take turns: one is visible exactly when the other is
    // not.
    emptyChats_->setVisible(all.empty());
    if (auto* scroll = qobject_cast<QWidget*>(emptyChats_->property("scroll").value<QObject*>()))
        scroll->setVisible(!all.empty());
    // Takes the first entries in the store's own order, up to recentChatLimit, and does no sorting
    // of its own.
    const std::size_t shown = std::min<std::size_t>(all.size(), recentChatLimit);
    for (std::size_t i = 0; i < shown; ++i) {
        // A copy, because the two callbacks below keep the chat for as long as the row exists,
        // while the store's list may change in the meantime. They act on the chat as it was at
        // this redraw.
        const LibraryConversation chat = all[i];
        const QString scope = folderName(chat.folderId).value_or(QStringLiteral("Every recording"));
        const QDateTime when = localTime(chat.updatedAt);
        const QString time = QLocale().toString(when.date(), QStringLiteral("d MMM yyyy")) + QStringLiteral(" ") +
                             QLocale().toString(when.time(), QLocale::ShortFormat);
        auto* row = new ChatRow(qs(chat.title()), scope, time, chat.id == conversationId_,
                                [this, chat] { openConversation(chat); }, [this, chat] { confirmDelete(chat); },
                                chatListHost_);
        row->setObjectName(qs(chat.id.toString()));
        row->setEnabled(!isThinking_);
        chatList_->addWidget(row);
    }
}

// Items without a widget, such as the closing stretch, and widgets of other kinds fail the cast
// and are passed over.
QList<NembitChatTurn*> AskNembitView::turns() const {
    QList<NembitChatTurn*> out;
    for (int i = 0; i < conversation_->count(); ++i)
        if (auto* turn = qobject_cast<NembitChatTurn*>(conversation_->itemAt(i)->widget())) out << turn;
    return out;
}

QList<NembitText*> AskNembitView::introTexts() const {
    // While the introduction is shown, gives its texts in the order they were made: date, heading,
    // explanation. Once there are messages the list is empty.
    for (int i = 0; i < conversation_->count(); ++i)
        if (QWidget* w = conversation_->itemAt(i)->widget(); w && w->objectName() == QLatin1String("intro"))
            return w->findChildren<NembitText*>(Qt::FindDirectChildrenOnly);
    return {};
}

QList<QAbstractButton*> AskNembitView::chatRows() const {
    QList<QAbstractButton*> out;
    for (int i = 0; i < chatList_->count(); ++i)
        if (auto* row = qobject_cast<QAbstractButton*>(chatList_->itemAt(i)->widget())) out << row;
    return out;
}

// ---- Bindings

void AskNembitView::setFolderId(const std::optional<Uuid>& folderId) {
    // Picking the scope that is already set must not end the running chat, so it stops here.
    if (folderId == folderId_) return;
    folderId_ = folderId;
    if (inputs_.setFolderId) inputs_.setFolderId(folderId_);
    // A change of scope normally begins a new chat. openConversation() sets reopening_ to prevent
    // that, and the flag is used up here so that it covers just this one change.
    if (reopening_) {
        reopening_ = false;
    } else {
        startNewChat();
        return;
    }
    render();
}

void AskNembitView::setHandedPrompt(const std::optional<QString>& prompt) {
    if (prompt == handedPrompt_) return;
    handedPrompt_ = prompt;
    runHandedPrompt();
}

void AskNembitView::runHandedPrompt() {
    if (!handedPrompt_ || handedPrompt_->isEmpty()) return;
    if (isThinking_) return;
    const QString question = *handedPrompt_;
    // Cleared here and at the owner before asking, so that a later call does not ask the same
    // question twice. The text was copied first because this reset destroys it.
    handedPrompt_.reset();
    if (inputs_.setHandedPrompt) inputs_.setHandedPrompt(std::nullopt);
    ask(question);
}

// ---- Operations

void AskNembitView::startNewChat() {
    // Gives the page a new id and an empty state but writes nothing to the store. The chat first
    // appears there when ask() saves its first question.
    conversationId_ = Uuid::random();
    messages_.clear();
    readings_.clear();
    errorMessage_.reset();
    citationStatus_.reset();
    lastCoverage_.reset();
    render();
}

MeetingLibraryContext AskNembitView::contextFor(const std::string& question) const {
    // Picks from the recordings in scope with the question as guide, within one budget for the
    // whole and one for an excerpt.
    return MeetingLibraryContext::build(scopedRecordings(), question, {totalBudget, excerptBudget});
}

// The one way in for typed, suggested and handed questions. It returns without a sign when the
// text is blank or canAsk() says no, and in that case the composer keeps its text.
void AskNembitView::ask(const QString& question) {
    const QString text = trimmed(question);
    if (text.isEmpty() || !canAsk()) return;
    const auto provider = services_.aiConnections->usableProvider();
    if (!provider) return;
    composer_->setText(QString());
    errorMessage_.reset();
    const Date now = services_.clock->now();
    messages_.push_back(chatParts::newMessage(ChatMessage::MessageSender::user, text.toStdString(), now));
    // Saved before the request goes out, so the question stays in the chat even if the answer
    // fails or the page is closed.
    services_.chats->upsert(conversationId_, folderId_, messages_);
    // Set before render(), which then shows the waiting turn and switches off the picker, the
    // suggestions, the send button and the chat rows.
    isThinking_ = true;
    const MeetingLibraryContext context = contextFor(text.toStdString());
    const std::string memory = services_.importedMemory ? services_.importedMemory() : std::string();
    AIChatRequest request;
    request.provider = *provider;
    request.apiKey = services_.aiConnections->key(*provider);
    request.model = services_.aiConnections->model(*provider);
    request.system = LibraryChat::systemPrompt(context, memory);
    // messages_ already ends with the new question at this point, and its text is handed over
    // separately as well.
    request.messages = LibraryChat::history(messages_, text.toStdString());
    request.maxTokens = answerTokens;
    request.jsonMode = false;
    render();
    // A page closed meanwhile is not written to; the answer still joins its chat in the store.
    const Uuid askedIn = conversationId_;
    // The callback may run after the page is gone, so it takes ids and store pointers as values of
    // its own and reaches the page through the guard alone. The store and the clock must outlive
    // the request.
    const std::optional<Uuid> askedFolder = folderId_;
    LibraryChatStore* chats = services_.chats;
    Clock* clock = services_.clock;
    services_.chatEngine->chat(std::move(request), [guard = QPointer<AskNembitView>(this), context, askedIn,
                                                  askedFolder, chats, clock](std::string reply, std::exception_ptr error) {
        if (guard) {
            if (error) {
                // The question stays in messages_ and on screen; just the error strip is added,
                // and the page can ask again.
                guard->errorMessage_ = QStringLiteral("The question could not be answered. ") + qs(sentenceOf(error));
                guard->isThinking_ = false;
                guard->render();
            } else {
                guard->answerArrived(context, std::move(reply));
            }
            return;
        }
        // With the page closed there is nowhere to show an error, and the stored chat keeps its
        // question without an answer.
        if (error) return;
        // Reads the chat afresh from the store instead of using an older copy. If it was deleted
        // in the meantime, the answer is dropped and the chat does not come back.
        if (auto stored = chats->conversation(askedIn)) {
            stored->messages.push_back(chatParts::newMessage(ChatMessage::MessageSender::assistant, std::move(reply), clock->now()));
            chats->upsert(askedIn, askedFolder, stored->messages);
        }
    });
}

void AskNembitView::answerArrived(const MeetingLibraryContext& context, std::string answer) {
    // The scope is read again because recordings may have been deleted or moved to another folder
    // while the answer was on its way. Sources no longer in scope are left out, so citations are
    // resolved against the remaining ones.
    std::set<Uuid> inScope;
    for (const AudioRecordingSession* r : scopedRecordings()) inScope.insert(r->id);
    std::vector<Citations::Source> kept;
    for (const Citations::Source& s : context.sources)
        if (inScope.count(s.id)) kept.push_back(s);
    // The citations are resolved before the next line moves the answer's text away.
    Citations::Reading reading = Citations::resolve(answer, kept);
    ChatMessage reply = chatParts::newMessage(ChatMessage::MessageSender::assistant, std::move(answer), services_.clock->now());
    // The order of these three lines matters: the footnote needs the counts before reading is
    // moved, and the map needs the id before reply is moved.
    lastCoverage_ = qs(LibraryChat::footnote(context, reading.resolved, reading.refused));
    readings_[reply.id] = std::move(reading);
    messages_.push_back(std::move(reply));
    services_.chats->upsert(conversationId_, folderId_, messages_);
    // Ends the waiting state just before the redraw, so that the same pass removes the waiting
    // turn and lets the user ask again.
    isThinking_ = false;
    render();
}

void AskNembitView::openConversation(const LibraryConversation& conversation) {
    // The flag is set just when the folder really differs. setFolderId() returns early for the
    // same folder and would leave it set, and the next choice in the picker would then fail to
    // start a new chat.
    if (conversation.folderId != folderId_) {
        reopening_ = true;
        setFolderId(conversation.folderId);
    }
    // Loaded after the change of scope, whose own redraw still shows the earlier messages; the
    // render() at the end shows the opened chat.
    messages_ = conversation.messages;
    conversationId_ = conversation.id;
    readings_.clear();
    errorMessage_.reset();
    citationStatus_.reset();
    lastCoverage_.reset();
    // Searches from the end for the latest question, since the context is built around a question.
    // A chat without one uses an empty text.
    std::string lastQuestion;
    for (auto it = messages_.rbegin(); it != messages_.rend(); ++it)
        if (it->sender == ChatMessage::MessageSender::user) {
            lastQuestion = it->text;
            break;
        }
    // Readings are worked out again from the recordings as they are now, so a chat opened later is
    // resolved against the present library. contextFor() uses folderId_, which is why the scope
    // had to be set first.
    const MeetingLibraryContext context = contextFor(lastQuestion);
    for (const ChatMessage& m : messages_)
        if (m.sender == ChatMessage::MessageSender::assistant) readings_[m.id] = Citations::resolve(m.text, context.sources);
    render();
}

void AskNembitView::openLink(const QUrl& url) {
    chatParts::followLink(url, [this](const Uuid& id, double seconds) { openCitedRecording(id, seconds); });
}

void AskNembitView::openCitedRecording(const Uuid& recordingId, double seconds) {
    // An answer can cite a recording that has been deleted since, so the store is asked at the
    // moment of the click. The page then shows a warning and does not call onOpenRecording.
    if (!services_.store->recording(recordingId)) {
        citationStatus_ = qs(LibraryChat::deletedRecordingMessage);
        renderStatus();
        return;
    }
    citationStatus_.reset();
    // Removes an earlier warning. Redrawing the status alone keeps the clicked turn and the scroll
    // position in place.
    renderStatus();
    if (inputs_.onOpenRecording) inputs_.onOpenRecording(recordingId, seconds);
}

void AskNembitView::confirmDelete(const LibraryConversation& conversation) {
    // An earlier alert is sent away first, so that one question at most is open at a time.
    if (deleteAlert_) deleteAlert_->deleteLater();
    deleteAlert_ = NembitAlert::confirmDestructive(
        this, QStringLiteral("Delete this chat?"),
        QStringLiteral("\u201C") + qs(conversation.title()) +
            QStringLiteral("\u201D is removed from this computer. The recordings it asked about are not affected."),
        QStringLiteral("Delete chat"), [this, conversation] { deleteConfirmed(conversation); });
}

void AskNembitView::deleteConfirmed(const LibraryConversation& conversation) {
    // If the chat on screen is the one to go, the page moves to a new id first. A redraw set off
    // by the deletion then finds an empty page instead of the deleted chat's messages.
    if (conversation.id == conversationId_) startNewChat();
    services_.chats->deleteConversation(conversation.id);
}

} // namespace nembit
