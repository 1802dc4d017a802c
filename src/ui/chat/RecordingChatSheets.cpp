/*
 * Registers two builders on the recording screen; each makes a new sheet widget for the session it
 * is given, with a callback that closes the sheet through the screen.
 */
#include "ui/chat/RecordingChatSheets.h"

#include "ui/chat/MeetingAIChatSheet.h"
#include "ui/chat/ProjectKickoffView.h"
#include "ui/recording/DetailPlayback.h"
#include "ui/recording/RecordingDetailView.h"

namespace nembit {

void installRecordingChatSheets(RecordingDetailView& screen, const LibraryServices& services) {
    // Without chat neither builder is set, so the kickoff sheet is left out too.
    if (!services.hasChat()) return;
    screen.setSheetContent(RecordingDetailView::DetailSheet::chat,
                           [services](RecordingDetailView& on, const AudioRecordingSession& session) -> QWidget* {
        // A callback may outlive the screen; the QPointer then turns null and the call does
        // nothing.
        const QPointer<RecordingDetailView> guard(&on);
        const auto seek = [guard](double seconds) {
            if (!guard || !guard->playback()) return;
            // Seeks before playing, so sound starts at the cited moment; a returned problem
            // becomes a failure toast.
            guard->playback()->seek(seconds);
            if (const auto problem = guard->playback()->play())
                guard->setToast(Toast{problem->toStdString(), Toast::Kind::failure});
        };
        return new MeetingAIChatSheet(services, session, {}, std::nullopt, seek, [guard] {
            if (guard) guard->closeSheet();
        });
    });
    screen.setSheetContent(RecordingDetailView::DetailSheet::kickoff,
                           [services](RecordingDetailView& on, const AudioRecordingSession& session) -> QWidget* {
        const QPointer<RecordingDetailView> guard(&on);
        return new ProjectKickoffView(services, session, [guard] {
            if (guard) guard->closeSheet();
        });
    });
}

} // namespace nembit
