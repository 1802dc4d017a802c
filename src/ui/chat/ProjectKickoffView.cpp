/*
 * Writes a project brief from one recording or from a client folder and offers ways to use it: the
 * app's own chat, another company's website, the clipboard, mail or an editor. The constructors
 * set either recording_ or folder_ and share build(), which creates the widgets once. The actions
 * read the text through brief(), which gives the derived brief until the user edits it and the
 * edited one until it is reset. Actions that change includeTranscript_, hasEdited_ or
 * showingEditor_ then call render() to bring the widgets in line.
 */
#include "ui/chat/ProjectKickoffView.h"

#include "ai/AIConnectionsManager.h"
#include "app/PlatformWording.h"
#include "chat/ProjectBriefBuilder.h"
#include "ui/chat/ChatParts.h"
#include "ui/kit/NembitToastView.h"
#include "ui/chat/MeetingAIChatSheet.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitCard.h"
#include "ui/kit/NembitChevron.h"
#include "ui/kit/NembitRow.h"
#include "ui/kit/NembitRule.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/transcript/EditorField.h"
#include "ui/transcript/SheetHeader.h"
#include "ui/kit/NembitPaper.h"

#include <QClipboard>
#include <QKeyEvent>
#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextBoundaryFinder>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace nembit {

namespace {

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Counts characters as a reader sees them, not UTF-16 units. An "e" followed by a combining accent
// and an "x" is three units but counts as 2, and an emoji stored as a surrogate pair counts as 1.
// Empty text gives 0, because the finder reports no further boundary at once.
qsizetype graphemes(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

// A missing text and an empty one are treated alike.
bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

// A plain button around its content, dimmed while disabled.
class PlainButton : public QAbstractButton {
public:
    PlainButton(QWidget* content, bool dims, QWidget* parent) : QAbstractButton(parent), dims_(dims) {
        setCursor(Qt::PointingHandCursor);
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        // The button takes over the content as its child, so deleting the button deletes the
        // content too.
        content->setParent(this);
        // Lets mouse events pass through the content, so a click anywhere on it reaches the
        // button.
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        box->addWidget(content);
        if (dims_) {
            // The effect fades the whole button with its content, which spares the content from
            // having a disabled look of its own. Buttons that do not dim carry no effect.
            effect_ = new QGraphicsOpacityEffect(this);
            effect_->setOpacity(1);
            setGraphicsEffect(effect_);
        }
    }
    // The size comes from the content through the layout, which the constructor has always set.
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    // QAbstractButton leaves painting to its subclasses; nothing is drawn here because the content
    // paints itself.
    void paintEvent(QPaintEvent*) override {}
    void changeEvent(QEvent* event) override {
        QAbstractButton::changeEvent(event);
        // Follows any change of the enabled state, including one inherited from a parent widget,
        // so callers need only call setEnabled().
        if (effect_ && event->type() == QEvent::EnabledChange) effect_->setOpacity(isEnabled() ? 1 : 0.45);
    }

private:
    bool dims_;
    QGraphicsOpacityEffect* effect_ = nullptr;
};

} // namespace

// For a single recording. folder_ stays empty, and so does the continue action, which is not
// needed because the chat opens over this sheet.
ProjectKickoffView::ProjectKickoffView(LibraryServices services, AudioRecordingSession recording,
                                             std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), recording_(std::move(recording)), dismiss_(std::move(dismiss)) {
    build();
}

// For a client folder. Continuing in chat hands the brief to onContinueInChat, and without that
// action the row is disabled.
ProjectKickoffView::ProjectKickoffView(LibraryServices services, ClientFolder folder,
                                             std::vector<AudioRecordingSession> folderRecordings,
                                             std::function<void(const QString&)> onContinueInChat,
                                             std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), folder_(std::move(folder)),
      folderRecordings_(std::move(folderRecordings)), onContinueInChat_(std::move(onContinueInChat)),
      dismiss_(std::move(dismiss)) {
    build();
}

ProjectKickoffView::~ProjectKickoffView() = default;

// Qt offers a key to the focused widget as a ShortcutOverride before it looks for shortcuts.
// Accepting it there makes Return arrive in the editor as an ordinary key press, where it would
// otherwise trigger the Done button's shortcut. The event is accepted but not swallowed, so the
// editor still handles it.
bool ProjectKickoffView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_ && event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) event->accept();
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Derived

std::string ProjectKickoffView::derivedBrief() const {
    // Built from the current data on every call, so switching the transcript on or off shows
    // without any cache to refresh.
    if (recording_) return ProjectBriefBuilder::recordingPrompt(*recording_, includeTranscript_);
    if (!folder_) return {};
    return ProjectBriefBuilder::clientPrompt(*folder_, folderRecordings_, includeTranscript_);
}

// The one place that decides which text counts. Once hasEdited_ is set the edited text wins, even
// if the user has emptied it.
QString ProjectKickoffView::brief() const { return hasEdited_ ? editedBrief_ : qs(derivedBrief()); }

// For a folder one recording with a transcript is enough; the brief can then include what there
// is.
bool ProjectKickoffView::hasTranscript() const {
    if (recording_) return hasText(recording_->transcriptText);
    for (const AudioRecordingSession& r : folderRecordings_)
        if (hasText(r.transcriptText)) return true;
    return false;
}

// A recording needs only a usable provider, because its chat opens from here. A folder also needs
// the presenter's action to hand the brief to.
bool ProjectKickoffView::canContinueInChat() const {
    if (!services_.aiConnections || !services_.aiConnections->usableProvider()) return false;
    return recording_.has_value() || bool(onContinueInChat_);
}

// Tests the same conditions in the same order as canContinueInChat(), so the row's text explains
// why it is disabled. Change the two together.
QString ProjectKickoffView::continueSubtitle() const {
    const auto provider = services_.aiConnections ? services_.aiConnections->usableProvider() : std::nullopt;
    if (!provider) return QStringLiteral("Add an AI key under Settings \u203A AI models");
    if (!recording_ && !onContinueInChat_)
        return QStringLiteral("Open Ask nembit and choose this client to ask across its recordings");
    return QStringLiteral("Uses your ") + qs(aiProvider::displayName(*provider)) + QStringLiteral(" key \u00B7 ") +
           qs(services_.aiConnections->model(*provider));
}

const std::optional<Toast>& ProjectKickoffView::toast() const { return toast_->toast(); }

void ProjectKickoffView::setToast(std::optional<Toast> toast) { toast_->setToast(std::move(toast)); }

// ---- Building

void ProjectKickoffView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(NembitTheme::paper()));
}

// Called once from each constructor after the members are set. It creates every widget, and later
// changes go through render().
void ProjectKickoffView::build() {
    setObjectName(QStringLiteral("ProjectKickoffView"));
    setWindowTitle(QStringLiteral("Start a project"));
    setFixedSize(560, 640);
    QVBoxLayout* stack = chatParts::column(this);

    std::optional<QString> subtitle;
    if (recording_) subtitle = qs(recording_->title);
    else if (folder_)
        subtitle = qs(folder_->name) + QStringLiteral(", %1 recording%2")
                                           .arg(qulonglong(folderRecordings_.size()))
                                           .arg(folderRecordings_.size() == 1 ? QString() : QStringLiteral("s"));
    stack->addWidget(new SheetHeader(QStringLiteral("Start a project"), subtitle, nullptr, this));

    auto* content = new QWidget;
    QVBoxLayout* column = chatParts::column(content, 20);
    column->setContentsMargins(20, 20, 20, 20);
    stack->addWidget(paperScrollArea(content, this), 1);

    // Block 1: the transcript switch.
    {
        auto* block = new QVBoxLayout;
        block->setSpacing(8);
        auto* label = new QWidget;
        auto* row = new QHBoxLayout(label);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* box = new QLabel(label);
        // render() finds the box by this name to change its picture, so the two must match.
        box->setObjectName(QStringLiteral("checkbox"));
        row->addWidget(box);
        transcriptLabel_ = new NembitText(folder_ ? QStringLiteral("Include the full transcripts")
                                                  : QStringLiteral("Include the full transcript"),
                                          NembitTypeSpec::body, NembitTheme::ink(), label);
        row->addWidget(transcriptLabel_, 1);
        transcriptSwitch_ = new PlainButton(label, true, content);
        // The button draws no text of its own, so assistive technology needs the name set
        // explicitly.
        transcriptSwitch_->setAccessibleName(transcriptLabel_->plainText());
        connect(transcriptSwitch_, &QAbstractButton::clicked, this, [this] { toggleTranscript(); });
        block->addWidget(transcriptSwitch_);
        transcriptCaption_ = new NembitText(QString(), NembitTypeSpec::footnote, NembitTheme::inkSecondary(), content);
        transcriptCaption_->setWordWrap(true);
        block->addWidget(transcriptCaption_);
        column->addLayout(block);
    }

    // Builds a titled card from rows already made. Rules go between rows and not around them, so
    // three rows get two rules and a single row none.
    const auto section = [&](const QString& title, const std::vector<QWidget*>& rows, const std::optional<QString>& footnote) {
        auto* block = new QVBoxLayout;
        block->setSpacing(8);
        block->addWidget(new NembitSectionLabel(title, content));
        auto* cardContent = new QWidget;
        auto* cardColumn = new QVBoxLayout(cardContent);
        cardColumn->setContentsMargins(16, 0, 16, 0);
        cardColumn->setSpacing(0);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i > 0) cardColumn->addWidget(new NembitRule(36, cardContent));
            cardColumn->addWidget(rows[i]);
        }
        block->addWidget(new NembitCard(cardContent, 0, true, content));
        if (footnote) {
            auto* note = new NembitText(*footnote, NembitTypeSpec::footnote, NembitTheme::inkSecondary(), content);
            note->setWordWrap(true);
            block->addWidget(note);
        }
        column->addLayout(block);
    };
    // Wraps a row's look in a clickable button. The caller passes view when render() has to change
    // the row's texts later, and nullptr when they are fixed.
    const auto row = [&](const QString& title, const QString& sub, const QString& symbol, bool dims, NembitRow** view,
                         std::function<void()> action) {
        auto* r = new NembitRow(title, sub, symbol, std::nullopt, new NembitChevron);
        if (view) *view = r;
        auto* button = new PlainButton(r, dims, content);
        button->setAccessibleName(title);
        connect(button, &QAbstractButton::clicked, this, std::move(action));
        return button;
    };

    askRow_ = row(QStringLiteral("Ask nembit"), QString(), QStringLiteral("bubble.left.and.text.bubble.right"), true,
                  &askRowView_, [this] { continueInChat(); });
    section(QStringLiteral("Continue in nembit"), {askRow_}, std::nullopt);

    std::vector<QWidget*> outside;
    // The order of this list is the order of the rows on screen.
    for (AIProvider provider : {AIProvider::claude, AIProvider::gemini, AIProvider::openai}) {
        const QString name = qs(aiProvider::displayName(provider));
        // Gemini gets its own line because the user has to paste the brief there, while the other
        // links carry it.
        const QString sub = provider == AIProvider::gemini
                                ? QStringLiteral("Opens Google; the brief is copied, ready to paste")
                                : QStringLiteral("Opens ") + qs(aiProvider::company(provider)) +
                                      QStringLiteral(" with the brief filled in");
        // The provider is captured by value, since each row must open its own after the loop has
        // ended.
        QAbstractButton* b = row(QStringLiteral("Open in ") + name, sub, QStringLiteral("arrow.up.forward.app"), true,
                                 nullptr, [this, provider] { openIn(provider); });
        providerRows_[provider] = b;
        outside.push_back(b);
    }
    section(QStringLiteral("Open in another app"), outside,
            QStringLiteral("These open the company's own website and do not use your key. The full brief is copied to "
                           "the clipboard every time, so nothing is lost if a link does not fill it in."));

    copyRow_ = row(QStringLiteral("Copy brief"), QString(), QStringLiteral("doc.on.doc"), true, &copyRowView_,
                   [this] { copyBrief(); });
    // Created without dimming, as nothing here disables sharing.
    QAbstractButton* share = row(QStringLiteral("Share"),
                                 QStringLiteral("Send by email from ") + qs(PlatformWording::mailProgram),
                                 QStringLiteral("square.and.arrow.up"), false, nullptr, [this] { shareBrief(); });
    previewRow_ = row(QStringLiteral("Preview and edit brief"), QString(), QStringLiteral("square.and.pencil"), true,
                      &previewRowView_, [this] { toggleEditor(); });
    section(QStringLiteral("Or take it with you"), {copyRow_, share, previewRow_}, std::nullopt);

    // Block 5: the editor.
    editorBlock_ = new QWidget(content);
    auto* editorColumn = new QVBoxLayout(editorBlock_);
    editorColumn->setContentsMargins(0, 0, 0, 0);
    editorColumn->setSpacing(8);
    auto* field = new EditorField(QString(), 280, editorBlock_);
    editor_ = field->editor();
    // Return breaks a line of the brief rather than pressing Done.
    editor_->installEventFilter(this);
    editorColumn->addWidget(field);
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        // Text set by render() raises the same signal as typing. Without this check, filling the
        // editor would count as an edit and freeze the brief.
        if (filling_) return;
        // The edit is recorded before rendering. render() then finds the editor equal to brief()
        // and leaves it alone, so the cursor stays put while the user types.
        editedBrief_ = editor_->toPlainText();
        hasEdited_ = true;
        render();
    });
    auto* reset = new NembitButton(QStringLiteral("Reset the brief"), {NembitButtonStyle::Kind::quiet, true}, editorBlock_);
    connect(reset, &QAbstractButton::clicked, this, [this] { resetBrief(); });
    reset_ = reset;
    editorColumn->addWidget(reset, 0, Qt::AlignLeft);
    column->addWidget(editorBlock_);
    column->addStretch(1);

    toast_ = new NembitToastSlot(QMargins(16, 0, 16, 8), QWIDGETSIZE_MAX, this);
    stack->addWidget(toast_);

    auto* footerBar = new SheetFooter(this);
    QHBoxLayout* footer = footerBar->row();
    footer->addStretch(1);
    auto* done = new NembitButton(QStringLiteral("Done"), {NembitButtonStyle::Kind::primary, true}, footerBar);
    // Return closes the sheet from anywhere but the editor, where eventFilter() claims the key
    // first.
    done->setShortcut(QKeySequence(Qt::Key_Return));
    connect(done, &QAbstractButton::clicked, this, [this] {
        if (dismiss_) dismiss_();
    });
    done_ = done;
    footer->addWidget(done);
    stack->addWidget(footerBar);

    // The connections may be null in this view; the brief can still be copied, shared or opened
    // elsewhere. When they exist, a change of key or model updates the row for the app's own chat.
    if (services_.aiConnections) connections_.push_back(services_.aiConnections->changed.connect([this] { render(); }));
    render();
}

// Sets every changeable part from the current state, so it can be called after any change and as
// often as needed.
void ProjectKickoffView::render() {
    const bool transcript = hasTranscript();
    // Once the brief is edited the switch would have no effect, because derivedBrief() is no
    // longer what the actions use. It stays locked until the brief is reset.
    transcriptSwitch_->setEnabled(!hasEdited_ && transcript);
    if (auto* box = transcriptSwitch_->findChild<QLabel*>(QStringLiteral("checkbox")))
        box->setPixmap(NembitSymbol::pixmap(includeTranscript_ ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"),
                                            includeTranscript_ ? QColor(NembitTheme::ink()) : QColor(NembitTheme::inkTertiary()),
                                            17, devicePixelRatioF()));
    // A missing transcript is named first, since resetting the brief would not make the switch
    // usable in that case.
    transcriptCaption_->setPlainText(
        !transcript ? QStringLiteral("No transcript is available yet.")
        : hasEdited_ ? QStringLiteral("The brief has been edited, so this no longer changes it. Reset it to change this.")
                     : QStringLiteral("Adds the whole transcript so the AI can quote what was said. Makes the brief much longer."));
    askRow_->setEnabled(canContinueInChat());
    if (askRowView_->subtitleView()) askRowView_->subtitleView()->setPlainText(continueSubtitle());
    // Counts the brief as it would be copied, edits included, and groups the digits by the user's
    // locale.
    if (copyRowView_->subtitleView())
        copyRowView_->subtitleView()->setPlainText(QLocale().toString(qlonglong(graphemes(brief()))) +
                                                   QStringLiteral(" characters"));
    previewRowView_->titleView()->setPlainText(showingEditor_ ? QStringLiteral("Hide the brief")
                                                              : QStringLiteral("Preview and edit brief"));
    if (previewRowView_->subtitleView())
        previewRowView_->subtitleView()->setPlainText(hasEdited_ ? QStringLiteral("Edited")
                                                                 : QStringLiteral("Read it before it goes anywhere"));
    editorBlock_->setVisible(showingEditor_);
    reset_->setVisible(hasEdited_);
    // Replaces the text only when it differs, because setPlainText() resets the cursor and the
    // undo history. It signals the change during the call, so filling_ has to surround it exactly.
    if (editor_->toPlainText() != brief()) {
        filling_ = true;
        editor_->setPlainText(brief());
        filling_ = false;
    }
}

MeetingAIChatSheet* ProjectKickoffView::chatSheet() const {
    // Looks for the chat inside the presented dialog, and gives null when there is none.
    return chat_ ? chat_->findChild<MeetingAIChatSheet*>() : nullptr;
}

// ---- Actions

void ProjectKickoffView::toggleTranscript() {
    // Repeats the condition that enables the switch, so a direct call cannot change a flag the
    // edited brief would ignore.
    if (hasEdited_ || !hasTranscript()) return;
    includeTranscript_ = !includeTranscript_;
    render();
}

void ProjectKickoffView::continueInChat() {
    // Checks again at the moment of the click instead of trusting the row's last drawn state.
    if (!canContinueInChat()) return;
    if (recording_) {
        // Keeps a second chat from opening while one is already up.
        if (chat_) return;
        // Over this sheet, which stays open underneath.
        QDialog* sheet = chatParts::presentSheet(this, [this](std::function<void()> close) {
            // The brief goes in as the opening prompt, which the chat sends by itself once shown.
            // The empty message list lets it load the recording's stored chat first, and with no
            // seek action a cited moment is named in a toast.
            return new MeetingAIChatSheet(services_, *recording_, {}, brief(), nullptr, std::move(close));
        });
        chat_ = sheet;
        return;
    }
    // The text is taken first and handed on before dismissing, since closing the sheet may end
    // this view.
    const QString handed = brief();
    if (onContinueInChat_) onContinueInChat_(handed);
    if (dismiss_) dismiss_();
}

// Copies the full brief before trying the link, so the messages below can promise it is on the
// clipboard whether or not the website opens.
void ProjectKickoffView::openIn(AIProvider provider) {
    const QString full = brief();
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(full);
    const QString name = qs(aiProvider::displayName(provider));
    // The link carries the text linkText() makes of the brief, while the clipboard holds the brief
    // unchanged.
    const auto link = aiProvider::webChatURL(provider, ProjectBriefBuilder::linkText(full.toStdString()));
    if (!link) {
        setToast(Toast{"Could not build a link for " + name.toStdString() + ". The brief is on your clipboard.",
                       Toast::Kind::failure});
        return;
    }
    // A missing openURL action counts as a refusal, the same as one that returns false. Strict
    // parsing turns a malformed link into an invalid QUrl instead of guessing at a repair.
    const bool accepted = services_.openURL && services_.openURL(QUrl(qs(*link), QUrl::StrictMode));
    if (!accepted)
        setToast(Toast{"Could not open " + name.toStdString() + ". The brief is on your clipboard.", Toast::Kind::failure});
    else if (provider == AIProvider::gemini)
        setToast(Toast{"Opened Gemini. Paste the brief to begin.", Toast::Kind::success});
    else
        setToast(Toast{"Opened " + name.toStdString() + ". The brief is also on your clipboard.", Toast::Kind::success});
}

void ProjectKickoffView::copyBrief() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // Copies the edited text if there is one, otherwise the derived brief with the current
    // transcript choice.
    clipboard->setText(brief());
    setToast(Toast{"Copied the project brief.", Toast::Kind::success});
}

// The mail helper returns the toast that fits what happened, so the result is shown as it comes.
void ProjectKickoffView::shareBrief() { setToast(chatParts::shareBriefByMail(brief(), services_.openURL)); }

void ProjectKickoffView::toggleEditor() {
    // Opening an unedited brief starts the edited copy from the derived text. brief() ignores that
    // copy until hasEdited_ is set, so merely looking at the brief does not lock the transcript
    // switch.
    if (!showingEditor_ && !hasEdited_) editedBrief_ = qs(derivedBrief());
    // Hiding the editor keeps any edits; only a reset drops them.
    showingEditor_ = !showingEditor_;
    render();
}

// With the flag cleared brief() is derived again. render() refills the editor under filling_, so
// the refill does not count as a new edit, and it unlocks the switch if there is a transcript.
void ProjectKickoffView::resetBrief() {
    hasEdited_ = false;
    editedBrief_.clear();
    render();
}

} // namespace nembit
