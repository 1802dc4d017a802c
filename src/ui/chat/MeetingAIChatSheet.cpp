/*
 * Runs a conversation with an AI provider about one recording. A question is appended to
 * messages_, stored, and sent with a system prompt built from the recording; the reply comes back
 * through replyArrived(), which resolves its citations, stores it and redraws. The widgets are
 * built once in the constructor, and render() then brings them in line with messages_, readings_
 * and isThinking_. The greeting sits in messages_ for display but is filtered out of what is
 * stored and what the provider is sent. Callbacks that may run late hold a QPointer to the sheet,
 * because it can be closed while they are pending.
 */
#include "ui/chat/MeetingAIChatSheet.h"

#include "account/CalendarManager.h"
#include "ai/AIChatEngine.h"
#include "ai/AIConnectionsManager.h"
#include "app/AppSettings.h"
#include "app/PlatformWording.h"
#include "base/Clock.h"
#include "base/Error.h"
#include "chat/MeetingChatPrompt.h"
#include "library/RecordingStore.h"
#include "outputs/RecordingDelivery.h"
#include "account/TeamsWebhookDispatcher.h"
#include "ui/chat/ChatParts.h"
#include "ui/kit/NembitAlert.h"
#include "ui/kit/NembitToastView.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitChatComposer.h"
#include "ui/kit/NembitChatContextStrip.h"
#include "ui/kit/NembitChatThinking.h"
#include "ui/kit/NembitChatTurn.h"
#include "ui/kit/NembitFocusRing.h"
#include "ui/kit/NembitTagButton.h"
#include "ui/kit/NembitTagFlow.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/kit/NembitPaper.h"
#include "ui/share/ShareSheets.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace nembit {

namespace {

// The length is passed explicitly because a string_view need not end in a null character.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }


} // namespace

// Builds every lasting widget and ends with a first render. Messages handed in here are shown as
// they are: start() returns at once when there are some, so no greeting, stored chat or opening
// prompt is added to them.
MeetingAIChatSheet::MeetingAIChatSheet(LibraryServices services, AudioRecordingSession recording,
                                             std::vector<ChatMessage> messages, std::optional<QString> openingPrompt,
                                             Seek onSeek, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), recording_(std::move(recording)),
      openingPrompt_(std::move(openingPrompt)), onSeek_(std::move(onSeek)), dismiss_(std::move(dismiss)),
      messages_(std::move(messages)) {
    setObjectName(QStringLiteral("MeetingAIChatSheet"));
    setWindowTitle(QStringLiteral("Ask about \u201C") + qs(recording_.title) + QStringLiteral("\u201D"));
    setFixedSize(640, 600);
    // Citations are resolved before the render at the end, which looks each reading up by message
    // id. Questions get no entry, since their text is drawn without a reading.
    for (const ChatMessage& m : messages_)
        if (m.sender == ChatMessage::MessageSender::assistant)
            readings_[m.id] = Citations::resolve(m.text, {source()});

    QVBoxLayout* stack = chatParts::column(this);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 12, 16, 12);
    headerRow->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = new NembitText(windowTitle(), NembitTypeSpec::title3, NembitTheme::ink(), header);
    title_->setSingleLine(true);
    titles->addWidget(title_);
    auto* aiRow = new QHBoxLayout;
    aiRow->setSpacing(6);
    aiLine_ = new NembitText(QString(), NembitTypeSpec::footnote, NembitTheme::inkSecondary(), header);
    aiModel_ = new NembitText(QString(), NembitTypeSpec::mono, NembitTheme::inkSecondary(), header);
    aiModel_->setSingleLine(true);
    aiRow->addWidget(aiLine_);
    aiRow->addWidget(aiModel_);
    aiRow->addStretch(1);
    titles->addLayout(aiRow);
    headerRow->addLayout(titles, 1);
    auto* share = new NembitButton(QStringLiteral("Share"), {NembitButtonStyle::Kind::quiet, true}, header);
    share->setSystemImage(QStringLiteral("square.and.arrow.up"));
    share_ = share;
    share_->setToolTip(QStringLiteral("Email or share the chat with the notes"));
    // Whoever presents the sheet, Share hands over the whole conversation, greeting included.
    share_->setVisible(services_.share && services_.account && services_.clock);
    // The click reads messages_ at that moment, so turns added after the sheet was built are
    // shared too.
    connect(share_, &QAbstractButton::clicked, this, [this] {
        openShareSheet(this, services_, recording_, messages_, ShareSheetModel::Mode::link);
    });
    headerRow->addWidget(share_);
    auto* clear = new NembitButton(QStringLiteral("Clear chat"), {NembitButtonStyle::Kind::quiet, true}, header);
    connect(clear, &QAbstractButton::clicked, this, [this] {
        // An alert left from an earlier click is deleted before the pointer moves to the new one,
        // so at most one is tracked. deleteLater() waits for the event loop, which keeps this
        // correct even if the old alert is still handling an event.
        if (clearAlert_) clearAlert_->deleteLater();
        clearAlert_ = NembitAlert::confirmDestructive(
            this, QStringLiteral("Clear this chat?"),
            QStringLiteral("The questions and answers about \u201C") + qs(recording_.title) +
                QStringLiteral("\u201D are removed. The recording and its notes are not affected."),
            QStringLiteral("Clear chat"), [this] { clearChat(); });
    });
    clear_ = clear;
    headerRow->addWidget(clear);
    auto* done = new NembitButton(QStringLiteral("Done"), {NembitButtonStyle::Kind::quiet, true}, header);
    done->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(done, &QAbstractButton::clicked, this, [this] {
        // The presenter may pass no action, and calling an empty std::function throws.
        if (dismiss_) dismiss_();
    });
    done_ = done;
    headerRow->addWidget(done);
    stack->addWidget(header);

    strips_ = new QWidget(this);
    stripColumn_ = chatParts::column(strips_);
    stack->addWidget(strips_);

    auto* content = new QWidget;
    conversation_ = chatParts::column(content, 20);
    conversation_->setContentsMargins(16, 16, 16, 16);
    scroll_ = paperScrollArea(content, this);
    scroll_->setObjectName(QStringLiteral("conversation"));
    // The stretch factor gives the conversation all spare height; the header, strips, toast and
    // composer around it keep what they need.
    stack->addWidget(scroll_, 1);

    toast_ = new NembitToastSlot(QMargins(16, 0, 16, 8), QWIDGETSIZE_MAX, this);
    stack->addWidget(toast_);

    suggestions_ = new QWidget(this);
    auto* flow = new NembitTagFlow(8, suggestions_);
    flow->setContentsMargins(16, 8, 16, 8);
    for (const std::string& question : MeetingChatPrompt::suggestedQuestions(recording_)) {
        auto* button = new NembitTagButton(qs(question), suggestions_);
        // The question is captured by value, because the loop variable is gone by the time the
        // button is clicked.
        connect(button, &QAbstractButton::clicked, this, [this, question] { send(qs(question)); });
        flow->addWidget(button);
    }
    stack->addWidget(suggestions_);

    composer_ = new NembitChatComposer(QStringLiteral("Ask about this meeting"), QString(), false,
                                       [this] { submitInput(); }, this);
    // Sending depends on the text as well as on the provider, so the button's state is worked out
    // again on each edit.
    connect(composer_, &NembitChatComposer::textChanged, this, [this] { composer_->setCanSend(canSend()); });
    chatParts::submitOnReturn(composer_->field(), [this] { submitInput(); });
    stack->addWidget(composer_);

    // Keys and settings change only what follows the AI: the turns stay as they are.
    const auto follow = [this] {
        // renderConversation() is left out on purpose: rebuilding the turns would replace widgets
        // the user may be reading, while nothing in them depends on the provider.
        renderHeader();
        renderSuggestions();
        composer_->setCanSend(canSend());
    };
    // aiConnections is used without a check here and in the render methods, so a presenter must
    // supply it. The settings may be null.
    connections_.push_back(services_.aiConnections->changed.connect(follow));
    if (services_.settings) connections_.push_back(services_.settings->changed.connect([follow](std::string_view) { follow(); }));
    // Comes last because it touches the strips, conversation, suggestions and composer created
    // above.
    render();
}

MeetingAIChatSheet::~MeetingAIChatSheet() = default;

Citations::Source MeetingAIChatSheet::source() const { return MeetingChatPrompt::source(recording_); }

// A message without a reading, such as the greeting, gets the shared empty one, so callers need no
// null case. The reference points into readings_ and holds until that entry is overwritten or
// clearChat() empties the map.
const Citations::Reading& MeetingAIChatSheet::reading(const Uuid& messageId) const {
    const auto it = readings_.find(messageId);
    return it == readings_.end() ? Citations::Reading::empty() : it->second;
}

const std::optional<Toast>& MeetingAIChatSheet::toast() const { return toast_->toast(); }

void MeetingAIChatSheet::setToast(std::optional<Toast> toast) { toast_->setToast(std::move(toast)); }

// Text of blanks alone counts as empty. A pending reply also blocks sending, so at most one
// question is open at a time.
bool MeetingAIChatSheet::canSend() const {
    return !composer_->text().trimmed().isEmpty() && !isThinking_ && services_.aiConnections->usableProvider().has_value();
}

// Before start() has set greetingId_ the optional is empty and differs from any id, so every
// assistant message handed to the constructor counts as an answer and gets its action row.
bool MeetingAIChatSheet::isAnswer(const ChatMessage& m) const {
    return m.sender == ChatMessage::MessageSender::assistant && m.id != greetingId_;
}

// Gives the part of the conversation that is real exchange, in its order: a greeting, a question
// and an answer yield just the question and the answer. Both saving and the request history go
// through here, so the greeting is neither stored nor sent.
std::vector<ChatMessage> MeetingAIChatSheet::withoutGreeting() const {
    std::vector<ChatMessage> out;
    for (const ChatMessage& m : messages_)
        if (m.id != greetingId_) out.push_back(m);
    return out;
}

// ---- Drawing

void MeetingAIChatSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(NembitTheme::paper()));
}

// Call after changing messages_ or isThinking_; nothing redraws by itself. Readings for new
// messages must be in place first.
void MeetingAIChatSheet::render() {
    renderHeader();
    renderConversation();
    renderSuggestions();
    composer_->setCanSend(canSend());
}

void MeetingAIChatSheet::renderHeader() {
    // Asked afresh on each call rather than kept, so a key added or removed while the sheet is
    // open shows at the next change signal.
    const auto provider = services_.aiConnections->usableProvider();
    if (provider) {
        aiLine_->setPlainText(qs(aiProvider::displayName(*provider)) + QStringLiteral(" \u00B7"));
        aiModel_->setPlainText(qs(services_.aiConnections->model(*provider)));
        aiModel_->show();
    } else {
        aiLine_->setPlainText(QStringLiteral("No AI key added"));
        aiModel_->hide();
    }
    // Clearing is offered only once the user has asked something; a greeting alone leaves nothing
    // to remove.
    const bool anyQuestion = std::any_of(messages_.begin(), messages_.end(), [](const ChatMessage& m) {
        return m.sender == ChatMessage::MessageSender::user;
    });
    clear_->setVisible(anyQuestion);
    // Clearing while a reply is pending would let that reply arrive later as an answer with no
    // question before it.
    clear_->setEnabled(!isThinking_);

    // The strips are thrown away and made again, because the warning strip exists only while no
    // provider is usable. No pointer to a single strip is kept for this reason.
    chatParts::clear(stripColumn_);
    stripColumn_->addWidget(new NembitChatContextStrip(
        qs(MeetingChatPrompt::statusLine(recording_)) + QStringLiteral(". ") + qs(MeetingChatPrompt::scopeLine(recording_)),
        NembitNotice::Tone::neutral, QStringLiteral("doc.text.magnifyingglass"), strips_));
    if (!provider)
        stripColumn_->addWidget(new NembitChatContextStrip(
            QStringLiteral("Add a Claude, OpenAI or Gemini key in Settings \u203A AI models to ask about this recording."),
            NembitNotice::Tone::warn, QStringLiteral("exclamationmark.triangle"), strips_));
}

// Each button holds its own copy of the answer's text, so an action does not depend on where the
// message stands in messages_ when it is clicked.
QWidget* MeetingAIChatSheet::actionRow(const std::string& answer, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* buttons = new QHBoxLayout(row);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    const NembitButtonStyle style{NembitButtonStyle::Kind::quiet, true};
    auto* teams = new NembitButton(QStringLiteral("Send to Teams"), style, row);
    connect(teams, &QAbstractButton::clicked, this, [this, answer] { sendToTeams(answer); });
    auto* copy = new NembitButton(QStringLiteral("Copy"), style, row);
    connect(copy, &QAbstractButton::clicked, this, [this, answer] { copyAnswer(answer); });
    auto* calendar = new NembitButton(QStringLiteral("Calendar"), style, row);
    calendar->setToolTip(QStringLiteral("Schedule a follow-up in ") + qs(PlatformWording::calendar) +
                         QStringLiteral(" with this answer as its notes"));
    connect(calendar, &QAbstractButton::clicked, this, [this, answer] { scheduleFollowUp(answer); });
    // The casts give the braced list one element type, which the loop needs to deduce it. The
    // list's order is the order on screen.
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(teams), static_cast<QAbstractButton*>(copy),
                               static_cast<QAbstractButton*>(calendar)})
        buttons->addWidget(b);
    buttons->addStretch(1);
    return row;
}

// Rebuilds all turns from messages_ instead of patching them. Pointers taken from turns() are
// therefore stale after the next render.
void MeetingAIChatSheet::renderConversation() {
    chatParts::clear(conversation_);
    QWidget* host = conversation_->parentWidget();
    // The turns keep this action, so it goes through a guarded pointer rather than a bare this.
    const auto open = [guard = QPointer<MeetingAIChatSheet>(this)](const QUrl& url) {
        if (guard) guard->openCitation(url);
    };
    for (const ChatMessage& m : messages_) {
        NembitChatTurn* turn = nullptr;
        if (m.sender == ChatMessage::MessageSender::user) {
            turn = chatParts::questionTurn(m.text, 17, open, host);
        } else {
            // The greeting is drawn as an answer but has no footer, since there is nothing in it
            // worth sending or copying.
            QWidget* footer = isAnswer(m) ? actionRow(m.text, host) : nullptr;
            turn = chatParts::answerTurn(m.text, reading(m.id), footer, 17, open, host);
        }
        // The message id becomes the widget's object name, which lets a turn be looked up by its
        // message.
        turn->setObjectName(qs(m.id.toString()));
        conversation_->addWidget(turn);
    }
    if (isThinking_) {
        auto* thinking = new NembitChatThinking(QStringLiteral("Reading the transcript\u2026"), host);
        thinking->setObjectName(QStringLiteral("thinking"));
        conversation_->addWidget(thinking);
    }
    // Takes up the leftover height below the last turn, so a short conversation stays at the top
    // instead of spreading out.
    conversation_->addStretch(1);
    // Scrolls only when the number of messages changed, and not on the first fill. A greeting with
    // four stored messages goes from 0 to 5 and stays at the top; the next question makes it 6 and
    // scrolls to the end. When only isThinking_ changes, the view stays where the reader left it.
    if (messages_.size() != shownMessageCount_) {
        const bool first = shownMessageCount_ == 0;
        shownMessageCount_ = messages_.size();
        if (!first) chatParts::scrollToEnd(scroll_);
    }
}

void MeetingAIChatSheet::renderSuggestions() {
    // One message is the greeting alone, so the suggestions show until the first question makes it
    // two. Clearing the chat brings the count back to one and the suggestions with it.
    suggestions_->setVisible(messages_.size() <= 1);
    const bool usable = services_.aiConnections->usableProvider().has_value();
    for (QAbstractButton* b : suggestionButtons()) b->setEnabled(!isThinking_ && usable);
}

// Walks the layout rather than the child widgets, so the turns come in reading order. The thinking
// row fails the cast and the stretch has no widget, so both are skipped.
QList<NembitChatTurn*> MeetingAIChatSheet::turns() const {
    QList<NembitChatTurn*> out;
    for (int i = 0; i < conversation_->count(); ++i)
        if (auto* turn = qobject_cast<NembitChatTurn*>(conversation_->itemAt(i)->widget())) out << turn;
    return out;
}

QList<QAbstractButton*> MeetingAIChatSheet::suggestionButtons() const {
    // Only direct children count, which leaves out buttons that might sit inside another widget.
    return suggestions_->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly);
}

// ---- Flow

void MeetingAIChatSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt sends a show event each time the sheet becomes visible again, and the conversation must
    // start only once.
    if (started_) return;
    started_ = true;
    // The sheet opens ready for the question.
    NembitFocusRing::focusQuietly(composer_->field());
    // Once the sheet is up: a consent prompt its opening question brings must
    // come over it, or the sheet, shown after, would hold the prompt's clicks.
    QTimer::singleShot(0, this, [this] { start(); });
}

void MeetingAIChatSheet::start() {
    // Messages are already there if the presenter supplied them or if this has run before; either
    // way a second greeting would be wrong.
    if (!messages_.empty()) return;
    const auto provider = services_.aiConnections->usableProvider();
    ChatMessage greeting = chatParts::newMessage(ChatMessage::MessageSender::assistant,
                                   MeetingChatPrompt::greeting(recording_.title, provider), services_.clock->now());
    // The id is taken before the greeting is moved away in the next step.
    greetingId_ = greeting.id;
    messages_.push_back(std::move(greeting));
    // Stored messages come from the store and not from recording_, which is a copy made when the
    // sheet was created. A recording the store no longer has, or one without a chat, leaves the
    // greeting alone.
    if (const AudioRecordingSession* held = services_.store->recording(recording_.id); held && held->chatMessages)
        for (const ChatMessage& m : *held->chatMessages) {
            if (m.sender == ChatMessage::MessageSender::assistant) readings_[m.id] = Citations::resolve(m.text, {source()});
            messages_.push_back(m);
        }
    render();
    if (openingPrompt_ && !openingPrompt_->isEmpty() && !hasSentOpening_) {
        // Set before sending, so the opening prompt goes out at most once.
        hasSentOpening_ = true;
        send(*openingPrompt_);
    }
}

void MeetingAIChatSheet::submitInput() {
    const QString text = composer_->text().trimmed();
    if (text.isEmpty()) return;
    composer_->setText(QString());
    send(text);
}

// The composer, the suggestions and the opening prompt all end here, so it checks for a pending
// reply and a usable provider itself instead of relying on the buttons being disabled.
void MeetingAIChatSheet::send(const QString& question) {
    if (isThinking_) return;
    const auto provider = services_.aiConnections->usableProvider();
    if (!provider) return;
    messages_.push_back(chatParts::newMessage(ChatMessage::MessageSender::user, question.toStdString(), services_.clock->now()));
    // The question is stored before the request leaves. If the sheet is closed meanwhile, the late
    // reply is appended to a stored chat that already ends with its question.
    saveMessages();
    // Set before render(), which then draws the thinking row and disables the suggestions and the
    // clear button.
    isThinking_ = true;
    setToast(std::nullopt);
    // Imported memory is optional; without a source the prompt is built with an empty string.
    const std::string memory = services_.importedMemory ? services_.importedMemory() : std::string();
    AIChatRequest request;
    request.provider = *provider;
    request.apiKey = services_.aiConnections->key(*provider);
    request.model = services_.aiConnections->model(*provider);
    request.system = MeetingChatPrompt::systemPrompt(recording_, memory);
    // Built after the question was appended, so the history passed on ends with it.
    request.messages = MeetingChatPrompt::history(withoutGreeting());
    request.maxTokens = answerTokens;
    request.jsonMode = false;
    // Drawn before the request starts, so the question and the thinking row are up during the
    // wait.
    render();
    // A sheet closed meanwhile is not drawn into; the reply still joins the recording's chat.
    RecordingStore* store = services_.store;
    // The store and clock are captured as plain pointers because services_ goes away with the
    // sheet. Both must outlive the request.
    Clock* clock = services_.clock;
    const Uuid recordingId = recording_.id;
    services_.chatEngine->chat(std::move(request), [guard = QPointer<MeetingAIChatSheet>(this), store, clock,
                                                  recordingId](std::string reply, std::exception_ptr error) {
        // A failure is turned into the text of the reply. It then takes the same path as an
        // answer, so the waiting state ends and the user sees the reason in the conversation.
        if (error) reply = "The question could not be answered. " + sentenceOf(error);
        // With the sheet still open, replyArrived() does the storing; the code below is only for a
        // closed sheet, so a reply is not added twice.
        if (guard) {
            guard->replyArrived(std::move(reply));
            return;
        }
        const AudioRecordingSession* held = store->recording(recordingId);
        // The recording can be deleted while the request runs, and then the reply has nowhere to
        // go.
        if (!held) return;
        // Setting the messages takes a whole list, so the current one is read back, extended by
        // the reply and written again. A recording with no chat yet starts from an empty list.
        std::vector<ChatMessage> chat = held->chatMessages.value_or(std::vector<ChatMessage>{});
        chat.push_back(chatParts::newMessage(ChatMessage::MessageSender::assistant, std::move(reply), clock->now()));
        store->setChatMessages(std::move(chat), recordingId);
    });
}

// The order matters here: citations are resolved before the reply text is moved into the message,
// and the warning is worked out before the reading is moved into the map.
void MeetingAIChatSheet::replyArrived(std::string reply) {
    Citations::Reading reading = Citations::resolve(reply, {source()});
    ChatMessage answer = chatParts::newMessage(ChatMessage::MessageSender::assistant, std::move(reply), services_.clock->now());
    const auto warning = MeetingChatPrompt::citationWarning(reading.refused);
    readings_[answer.id] = std::move(reading);
    messages_.push_back(std::move(answer));
    saveMessages();
    // Cleared before render(), so the thinking row disappears in the same redraw that shows the
    // answer.
    isThinking_ = false;
    render();
    // Comes after the answer is drawn. The answer is kept even when citations were refused; the
    // toast only tells the reader about them.
    if (warning) setToast(Toast{*warning, Toast::Kind::failure});
}

// Hands over the full list each time, so it must be called after messages_ has changed and not
// before.
void MeetingAIChatSheet::saveMessages() { services_.store->setChatMessages(withoutGreeting(), recording_.id); }

// Keeps the greeting on screen and empties the stored chat. Dropping all readings is fine because
// the greeting has none.
void MeetingAIChatSheet::clearChat() {
    std::erase_if(messages_, [this](const ChatMessage& m) { return m.id != greetingId_; });
    readings_.clear();
    services_.store->setChatMessages({}, recording_.id);
    render();
}

void MeetingAIChatSheet::openCitation(const QUrl& url) {
    chatParts::followLink(url, [this](const Uuid& id, double seconds) {
        // A link to a different recording does nothing, since this sheet can only lead to its own.
        if (id == recording_.id) seek(seconds);
    });
}

// With a seek action the presenter moves playback and the sheet then closes to show it. Without
// one, as when the sheet is opened from the project kickoff, the sheet stays and a toast names the
// time.
void MeetingAIChatSheet::seek(double seconds) {
    if (onSeek_) {
        onSeek_(seconds);
        if (dismiss_) dismiss_();
        return;
    }
    setToast(Toast{"Cited " + Citations::formatTime(seconds) + ". Open the recording to play from there.",
                   Toast::Kind::success});
}

// ---- Answer actions

void MeetingAIChatSheet::sendToTeams(const std::string& answer) {
    // Missing settings count as an empty address, which leads to the same message as a Teams
    // channel that was never connected.
    const std::string url = services_.settings ? services_.settings->teamsWebhookUrl() : std::string();
    if (QString::fromStdString(url).trimmed().isEmpty() || !services_.teams) {
        setToast(Toast{"No Teams channel is connected. Connect Teams in Settings first.", Toast::Kind::failure});
        return;
    }
    services_.teams->deliver(url, "Answer about " + recording_.title, answer, {}, "Ask nembit",
                             [guard = QPointer<MeetingAIChatSheet>(this)](std::exception_ptr error) {
        // The sheet may be gone when delivery ends; the result is then not reported.
        if (!guard) return;
        if (error)
            guard->setToast(Toast{"The answer was not sent to Teams: " + sentenceOf(error), Toast::Kind::failure});
        else
            guard->setToast(Toast{"Sent the answer to Teams.", Toast::Kind::success});
    });
}

void MeetingAIChatSheet::copyAnswer(const std::string& answer) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(qs(answer));
    setToast(Toast{"Copied the answer.", Toast::Kind::success});
}

void MeetingAIChatSheet::scheduleFollowUp(const std::string& answer) {
    const Date start = services_.clock->now().adding(86400);
    // The answer goes along as the event's notes. Only the error decides which toast appears; the
    // other value the callback receives is not used.
    services_.calendar->addEvent("Follow-up: " + recording_.title, answer, start, 30,
                                 [guard = QPointer<MeetingAIChatSheet>(this)](std::optional<std::string>,
                                                                                 std::exception_ptr error) {
        if (!guard) return;
        if (error) guard->setToast(Toast{CalendarFailure::calendar(error), Toast::Kind::failure});
        else guard->setToast(Toast{RecordingDelivery::followUpAdded(), Toast::Kind::success});
    });
}

} // namespace nembit
