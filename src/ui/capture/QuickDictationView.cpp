/*
 * Builds the dictation window's content and keeps it in step with a QuickDictationModel. Clicks,
 * shortcuts and typing only call the model; its changed signal runs refresh(), which reads the
 * model's state back into the widgets. The text box is the one part that goes both ways, and
 * applying_ keeps a text written by refresh() from coming back as a user's edit. makeModel()
 * stands apart from the widgets: it ties the model's dependencies to the running app's audio,
 * recogniser, clipboard, recording store, settings and webhook dispatcher.
 */
#include "ui/capture/QuickDictationView.h"

#include "app/AppSettings.h"
#include "app/PlatformWording.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "capture/DictationText.h"
#include "capture/DictationAudio.h"
#include "capture/QuickDictationModel.h"
#include "library/AudioRecordingSession.h"
#include "library/RecordingStore.h"
#include "account/TeamsWebhookDispatcher.h"
#include "platform/audio/PulseDictationEngine.h"
#include "platform/speech/PocketSphinxRecognizer.h"
#include "ui/kit/NembitAccessibility.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitRecLight.h"
#include "ui/kit/NembitRecordControl.h"
#include "ui/kit/NembitRule.h"
#include "ui/kit/NembitTag.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeModifier.h"
#include "ui/kit/NembitTypeSpec.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextBlock>

namespace nembit {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

QString shortcutHelp(const char* what, const char* key) {
    // One arg() call fills all three places in a single pass, so a "%2" inside `what` would stay
    // as written. For "Start or stop dictating" and "D" the result is "Start or stop dictating (",
    // the command key's name, then "+D)".
    return QStringLiteral("%1 (%2+%3)").arg(QString::fromUtf8(what), q(PlatformWording::commandKey), key);
}

} // namespace

// The model must not be null. Widgets come first, the changed connection next and refresh() last,
// because refresh() uses nearly every widget pointer set here.
QuickDictationView::QuickDictationView(std::unique_ptr<QuickDictationModel> model, QWidget* parent)
    : NembitPaper(parent), model_(std::move(model)) {
    setWindowTitle(QString::fromUtf8(kWindowTitle));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(20, 20, 20, 20);
    column_->setSpacing(12);

    // 1. Tones.
    auto* toneRow = new QHBoxLayout;
    toneRow->setSpacing(8);
    for (DictationTone tone : kAllDictationTones) {
        // The tag starts selected for the original tone only as a first guess; the refresh() at
        // the end of the constructor sets it from the model.
        auto* tag = new NembitTag(q(label(tone)), std::nullopt, tone == DictationTone::original);
        auto* button = new PlainButton(tag);
        button->setAccessibleName(q(label(tone)));
        connect(button, &QAbstractButton::clicked, this, [this, tone] { model_->chooseTone(tone); });
        toneRow->addWidget(button);
        // Both are kept: the tag shows the selection, while the button carries it for screen
        // readers.
        tones_[tone] = {button, tag};
    }
    toneRow->addStretch(1);
    column_->addLayout(toneRow);

    // 2. The text box, with the introduction over it while it is empty.
    auto* box = new OutlinedBox(true);
    box->setMinimumHeight(220);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(8, 8, 8, 8);
    editor_ = new QPlainTextEdit(box);
    editor_->setAccessibleName(QStringLiteral("Dictated text"));
    editor_->setAccessibleDescription(q(DictationText::introduction));
    editor_->setFrameShape(QFrame::NoFrame);
    // Tab moves on to the buttons; a dictated note has no use for tab characters.
    editor_->setTabChangesFocus(true);
    // The viewport and the style sheet are both cleared of a background, so what lies behind the
    // editor shows through.
    editor_->viewport()->setAutoFillBackground(false);
    editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    NembitTypeModifier(NembitTypeSpec::reading).apply(editor_);
    QPalette palette = editor_->palette();
    palette.setColor(QPalette::Text, NembitTheme::ink().current());
    editor_->setPalette(palette);
    boxLayout->addWidget(editor_);
    placeholder_ = new NembitText(q(DictationText::introduction), NembitTypeSpec::reading, NembitTheme::inkTertiary(), box);
    placeholder_->setWordWrap(true);
    // The introduction lies on top of the editor, so without this a click on its words would not
    // reach the editor and place the caret.
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* overlay = new QVBoxLayout;
    // The box already has a margin of 8, so 5 more on each side puts the introduction 13 from the
    // box's edge.
    overlay->setContentsMargins(13 - 8, 0, 13 - 8, 0);
    overlay->addWidget(placeholder_, 0, Qt::AlignTop);
    overlay->addStretch(1);
    // The editor moves from the plain column into a grid cell it shares with the overlay, since a
    // box layout cannot stack two items. It stays a child of the box, and the placeholder, created
    // after it, is drawn above it.
    boxLayout->removeWidget(editor_);
    auto* stack = new QGridLayout;
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(editor_, 0, 0);
    stack->addLayout(overlay, 0, 0);
    boxLayout->addLayout(stack);
    connect(editor_, &QPlainTextEdit::textChanged, this, &QuickDictationView::userEdited);
    // The stretch of 1 gives the text box the extra height when the window grows.
    column_->addWidget(box, 1);

    // 3 and 4: the Teams outcome and the notice go here when set.
    column_->addWidget(new NembitRule(0));

    // 6. The action bar.
    auto* bar = new QHBoxLayout;
    bar->setSpacing(12);
    auto* recordLabel = new QWidget;
    auto* recordRow = new QHBoxLayout(recordLabel);
    recordRow->setContentsMargins(0, 0, 0, 0);
    recordRow->setSpacing(8);
    recordControl_ = new NembitRecordControl(false, 32);
    recordText_ = new NembitText(QStringLiteral("Dictate"), NembitTypeSpec::label, NembitTheme::ink());
    recordRow->addWidget(recordControl_, 0, Qt::AlignVCenter);
    recordRow->addWidget(recordText_, 0, Qt::AlignVCenter);
    record_ = new PlainButton(recordLabel);
    record_->setToolTip(shortcutHelp("Start or stop dictating", "D"));
    connect(record_, &QAbstractButton::clicked, this, [this] { model_->toggleDictation(); });
    bar->addWidget(record_, 0, Qt::AlignVCenter);

    listening_ = new QWidget;
    auto* listeningRow = new QHBoxLayout(listening_);
    listeningRow->setContentsMargins(0, 0, 0, 0);
    listeningRow->setSpacing(4);
    listeningRow->addWidget(new NembitRecLight(8), 0, Qt::AlignVCenter);
    listeningRow->addWidget(new NembitText(QStringLiteral("Listening"), NembitTypeSpec::footnote, NembitTheme::inkSecondary()),
                            0, Qt::AlignVCenter);
    bar->addWidget(listening_, 0, Qt::AlignVCenter);
    bar->addStretch(1);

    using Kind = NembitButtonStyle::Kind;
    copy_ = new NembitButton(QStringLiteral("Copy"), {Kind::quiet, true});
    send_ = new NembitButton(QStringLiteral("Send to Teams"), {Kind::quiet, true});
    save_ = new NembitButton(QStringLiteral("Save note"), {Kind::primary, true});
    connect(copy_, &QAbstractButton::clicked, this, [this] { model_->copy(); });
    connect(send_, &QAbstractButton::clicked, this, [this] { model_->sendToTeams(); });
    connect(save_, &QAbstractButton::clicked, this, [this] { model_->saveNote(); });
    for (NembitButton* button : {copy_, send_, save_}) {
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        bar->addWidget(button, 0, Qt::AlignVCenter);
    }
    column_->addLayout(bar);

    auto shortcut = [this](const QKeySequence& keys, auto action) {
        auto* s = new QShortcut(keys, this);
        // The keys work while the focus is on this view or inside it, the editor included, and not
        // from elsewhere in the same window.
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, action);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_D), [this] { model_->toggleDictation(); });
    // A shortcut does not pass through the button, so the button's disabled state cannot stop it
    // and the model is asked first. The Shift leaves plain Ctrl+C to the editor for copying its
    // selection.
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), [this] {
        if (model_->canCopy()) model_->copy();
    });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_S), [this] {
        if (model_->canSave()) model_->saveNote();
    });

    changed_ = model_->changed.connect([this] { refresh(); });
    refresh();
}

// The connection goes first, so a change signalled by windowClosed() cannot refresh a view that is
// being destroyed. A view hidden earlier has already called windowClosed(), so the model has to
// accept the call more than once.
QuickDictationView::~QuickDictationView() {
    changed_.disconnect();
    model_->windowClosed();
}

QSize QuickDictationView::sizeHint() const {
    // 560 wide, or wider where the desktop's fonts need it.
    const QSize hint = NembitPaper::sizeHint();
    // A hint 500 wide becomes 560, and one 610 wide stays 610.
    return {std::max(kWidth, hint.width()), hint.height()};
}

// Any hide event counts as closing for the model, though the view and its text box live on and may
// be shown again.
void QuickDictationView::hideEvent(QHideEvent* event) {
    model_->windowClosed();
    NembitPaper::hideEvent(event);
}

// Creates, updates or deletes one notice and returns what now stands, so the caller must store the
// result over the pointer it passed: after a missing message the old one is gone. `index` matters
// only when a notice is created; one that is kept stays in its row.
NembitNotice* QuickDictationView::updateNotice(NembitNotice* old, int index,
                                                   const std::optional<QString>& message, bool success,
                                                   bool withSymbol) {
    if (!message) {
        delete old;
        return nullptr;
    }
    const auto tone = success ? NembitNotice::Tone::affirm : NembitNotice::Tone::warn;
    std::optional<QString> symbol;
    if (withSymbol) {
        symbol = success ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.triangle.fill");
    }
    // Kept while it stands, so a reader says it as it comes and as it changes, not at every refresh.
    if (old) {
        old->setTone(tone);
        if (symbol) old->setSystemImage(*symbol);
        old->setText(*message);
        return old;
    }
    auto* notice = new NembitNotice(*message, tone, symbol);
    notice->setAnnounced(true);
    // The column gives the notice this view as its parent and makes room for it by moving the
    // later rows down.
    column_->insertWidget(index, notice);
    return notice;
}

// Reads the full state each time instead of asking what changed, so it can run at any moment and
// as often as the model signals.
void QuickDictationView::refresh() {
    const auto& m = *model_;
    for (auto& [tone, pair] : tones_) {
        pair.second->setSelected(tone == m.tone());
        // Repeating this for each tone is quiet: the first call marks the button as a choice, and
        // later ones announce it only if its selection differs.
        NembitAccessibility::setSelected(pair.first, tone == m.tone());
    }
    const QString text = QString::fromStdString(m.text());
    // Setting the text drops the caret position and the undo history, so it happens only when the
    // model's text differs. After typing, both are already equal and the caret stays put; text the
    // model changed itself moves the caret to the end.
    if (editor_->toPlainText() != text) {
        applying_ = true;
        editor_->setPlainText(text);
        editor_->moveCursor(QTextCursor::End);
        applying_ = false;
    }
    placeholder_->setVisible(m.showsPlaceholder());

    auto toastText = [](const std::optional<Toast>& t) -> std::optional<QString> {
        if (!t) return std::nullopt;
        return QString::fromStdString(t->message);
    };
    // Rows 3 and 4 go after the tones (0) and the text box (1).
    teams_ = updateNotice(teams_, 2, toastText(m.teamsStatus()), m.teamsStatus() && !m.teamsStatus()->warns(), true);
    notice_ = updateNotice(notice_, teams_ ? 3 : 2, toastText(m.notice()), m.notice() && !m.notice()->warns(),
                            false);

    recordControl_->setRecording(m.isDictating());
    recordText_->setPlainText(m.isDictating() ? QStringLiteral("Stop") : QStringLiteral("Dictate"));
    // "Stop" and "Dictate" differ in width, so the layout is told to ask for the button's size
    // again.
    record_->updateGeometry();
    record_->setAccessibleName(m.isDictating() ? QStringLiteral("Stop dictation") : QStringLiteral("Start dictation"));
    // Not disabled while the input starts: the model waits for the start, and a disabled button would hand
    // the keyboard to the next control, so a second Space would not stop.
    listening_->setVisible(m.isDictating());
    copy_->setEnabled(m.canCopy());
    send_->setEnabled(m.canSendToTeams());
    send_->setToolTip(QString::fromStdString(m.sendToTeamsHelp()));
    save_->setEnabled(m.canSave());
}

void QuickDictationView::userEdited() {
    // textChanged also fires, before setPlainText() returns, for text that refresh() writes; that
    // text came from the model and must not go back as an edit.
    if (applying_) return;
    model_->editText(editor_->toPlainText().toStdString());
}

// `teams` is not owned and is captured as a plain pointer, so it must outlive the model. If it is
// null, sendToTeams stays unset.
std::unique_ptr<QuickDictationModel> QuickDictationView::makeModel(std::function<AppSettings&()> settings,
                                                                      TeamsWebhookDispatcher* teams) {
    if (!settings) settings = [] () -> AppSettings& { return AppSettings::shared(); };
    QuickDictationModel::Dependencies d;
    d.audio = std::make_shared<DictationAudio>(std::make_shared<PulseDictationEngine>());
    d.makeRecognizer = [](const std::string& locale) -> std::unique_ptr<SpeechRecognizer> {
        return PocketSphinxRecognizer::make(locale);
    };
    // The getter is copied into the lambda and called at each use, so a locale changed in the
    // settings counts without a new model. The webhook address below works the same way.
    d.localeCode = [settings] { return settings().summaryLocaleCode(); };
    d.copyToClipboard = [](const std::string& text) {
        QApplication::clipboard()->setText(QString::fromStdString(text));
    };
    // The time is read when a note is saved, not when the model is made, and an empty result from
    // DictationText::saveMemo becomes false.
    d.saveMemo = [](const std::string& text) {
        return DictationText::saveMemo(
                   text, DictationText::sourceDeviceName,
                   [](const AudioRecordingSession& note) { return RecordingStore::shared().add(note); },
                   AppPaths::shared().dictations(), Clock::system().now())
            .has_value();
    };
    d.notSavedYet = []() -> std::optional<SaveFailure::Cause> {
        const auto& failure = RecordingStore::shared().saveRetry().failure();
        if (!failure) return std::nullopt;
        return failure->cause;
    };
    d.whenWritten = [](std::function<void()> step) { RecordingStore::shared().whenWritten(std::move(step)); };
    d.teamsWebhookUrl = [settings] { return settings().teamsWebhookUrl(); };
    if (teams) {
        d.sendToTeams = [teams](const std::string& url, const std::string& title, const std::string& text,
                                QuickDictationModel::Done done) {
            teams->deliver(url, title, text, {}, "Quick dictation", [done](std::exception_ptr error) {
                // `done` gets no value for success and the error's text for a failure. An
                // exception_ptr cannot be read directly, so it is thrown again here to reach
                // what().
                if (!error) return done(std::nullopt);
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    done(std::string(e.what()));
                }
            });
        };
    }
    d.clock = &Clock::system();
    return std::make_unique<QuickDictationModel>(std::move(d));
}

} // namespace nembit
