/*
 * Fills the recording's "More" menu from two callbacks, one giving the session and one the busy
 * flags, and turns each choice into a signal. Opening the menu triggers rebuild, which discards
 * the old items and reads both callbacks again, so wording and enabled states match that moment.
 * Items that act on the recording's content send along the session copied during that rebuild; the
 * others send a bare request. With no session the menu stays empty.
 */
#include "ui/recording/RecordingActionsMenu.h"

#include "app/PlatformWording.h"
#include "base/Text.h"

namespace nembit {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

} // namespace

// The rebuild here lets item find entries before the menu has ever been opened.
// transcriptionChoices cannot be set yet at this point, so the submenu starts empty and disabled
// until a later rebuild.
RecordingActionsMenu::RecordingActionsMenu(std::function<std::optional<AudioRecordingSession>()> session,
                                                 std::function<State()> state, QWidget* parent)
    : QMenu(parent), session_(std::move(session)), state_(std::move(state)) {
    setObjectName(QStringLiteral("moreMenu"));
    connect(this, &QMenu::aboutToShow, this, [this] { rebuild(); });
    rebuild();
}

void RecordingActionsMenu::rebuild() {
    clear();
    // clear removes the entries but does not delete a submenu, which is a widget of its own, so it
    // would pile up with each opening. The pointer is reset before the early return below, so that
    // item and transcribeMenu never see the discarded one.
    if (transcribe_) transcribe_->deleteLater();
    transcribe_ = nullptr;
    const std::optional<AudioRecordingSession> found = session_ ? session_() : std::nullopt;
    if (!found) return;
    const AudioRecordingSession session = *found;
    const State state = state_ ? state_() : State{};
    const bool hasTranscript = !text::isBlank(session.transcriptText.value_or(std::string()));
    // Each item hands on the session as it was when the menu was drawn.
    auto add = [this, session](const QString& text,
                               void (RecordingActionsMenu::*signal)(const AudioRecordingSession&)) {
        QAction* action = addAction(text);
        connect(action, &QAction::triggered, this, [this, session, signal] { Q_EMIT(this->*signal)(session); });
        return action;
    };
    auto ask = [this](const QString& text, void (RecordingActionsMenu::*signal)()) {
        QAction* action = addAction(text);
        connect(action, &QAction::triggered, this, [this, signal] { Q_EMIT(this->*signal)(); });
        return action;
    };

    if (hasTranscript)
        add(QStringLiteral("Write the notes again from the transcript"),
            &RecordingActionsMenu::writeNotesAgainRequested)
            ->setEnabled(!state.isWritingNotes);
    ask(QStringLiteral("Choose template (") + qs(session.category) + QStringLiteral(")\u2026"),
        &RecordingActionsMenu::templatesRequested);
    transcribe_ = addMenu(hasTranscript ? QStringLiteral("Transcribe again with") : QStringLiteral("Transcribe with"));
    if (transcriptionChoices) transcriptionChoices(*transcribe_, session);
    // Comes after the callback has filled the submenu, because a submenu without choices is
    // disabled too.
    transcribe_->setEnabled(!state.isTranscribing && !transcribe_->isEmpty());
    addSeparator();
    ask(QStringLiteral("Rename recording"), &RecordingActionsMenu::renameRequested);
    ask(QStringLiteral("Change date and time\u2026"), &RecordingActionsMenu::dateRequested);
    ask(QStringLiteral("Start a project from this\u2026"), &RecordingActionsMenu::kickoffRequested);
    ask(QStringLiteral("Manage speakers\u2026"), &RecordingActionsMenu::speakersRequested);
    addSeparator();
    add(session.isDispatchedToTeams ? QStringLiteral("Send to Teams again") : QStringLiteral("Send to Teams"),
        &RecordingActionsMenu::teamsRequested)
        ->setEnabled(!state.isDispatchingTeams);
    add(QStringLiteral("Send to your own webhook (Zapier, Make)"), &RecordingActionsMenu::webhookRequested);
    add(QStringLiteral("Add to-dos to ") + qs(std::string(PlatformWording::reminders)),
        &RecordingActionsMenu::remindersRequested);
    add(QStringLiteral("Add a follow-up to ") + qs(std::string(PlatformWording::calendar)),
        &RecordingActionsMenu::followUpRequested);
    add(session.isSyncedToR2 ? QStringLiteral("Back up to your archive again")
                             : QStringLiteral("Back up to your archive"),
        &RecordingActionsMenu::archiveRequested)
        ->setEnabled(!state.isArchiving);
    addSeparator();
    add(QStringLiteral("Delete recording\u2026"), &RecordingActionsMenu::deleteRequested)
        ->setObjectName(QStringLiteral("destructive"));
}

// The text must match exactly, including the ellipsis and any changing part such as the template
// name. The returned action lasts only until the next rebuild.
QAction* RecordingActionsMenu::item(const QString& text) const {
    for (const QMenu* menu : {static_cast<const QMenu*>(this), static_cast<const QMenu*>(transcribe_)}) {
        if (!menu) continue;
        for (QAction* action : menu->actions())
            if (action->text() == text) return action;
    }
    if (transcribe_ && transcribe_->title() == text) return transcribe_->menuAction();
    return nullptr;
}

} // namespace nembit
