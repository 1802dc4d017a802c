#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "library/AudioRecordingSession.h"

#include <QMenu>

#include <functional>
#include <optional>

namespace nembit {

// The recording screen's "More" menu: every action on the recording without a
// button of its own. It is drawn afresh each time it opens, from the session
// and the screen's busy flags at that moment, and each item carries the
// session as it was then. It does nothing itself: each item asks the screen.
class RecordingActionsMenu : public QMenu {
    Q_OBJECT
public:
    struct State {
        bool isTranscribing = false;
        // The notes are being written (RecordingDetailView::isWritingNotes).
        bool isWritingNotes = false;
        bool isArchiving = false;
        bool isDispatchingTeams = false;
    };

    RecordingActionsMenu(std::function<std::optional<AudioRecordingSession>()> session,
                            std::function<State()> state, QWidget* parent = nullptr);

    // Fills the transcription submenu with the engines to choose from.
    std::function<void(QMenu& submenu, const AudioRecordingSession& session)> transcriptionChoices;

    // Draws the items for the session as it is now; runs each time the menu opens.
    void rebuild();
    // The item with this text, in the menu or its submenu; none when absent.
    QAction* item(const QString& text) const;
    QMenu* transcribeMenu() const { return transcribe_; }

Q_SIGNALS:
    void writeNotesAgainRequested(const nembit::AudioRecordingSession& session);
    void templatesRequested();
    void renameRequested();
    void dateRequested();
    void kickoffRequested();
    void speakersRequested();
    void teamsRequested(const nembit::AudioRecordingSession& session);
    void webhookRequested(const nembit::AudioRecordingSession& session);
    void remindersRequested(const nembit::AudioRecordingSession& session);
    void followUpRequested(const nembit::AudioRecordingSession& session);
    void archiveRequested(const nembit::AudioRecordingSession& session);
    void deleteRequested(const nembit::AudioRecordingSession& session);

private:
    std::function<std::optional<AudioRecordingSession>()> session_;
    std::function<State()> state_;
    QMenu* transcribe_ = nullptr;
};

} // namespace nembit
