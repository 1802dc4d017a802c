/*
 * Registers two factories on the recording screen, one building the meeting chat and one the
 * project kickoff. Each captures its own copy of the services, and the callbacks it hands out
 * reach the screen only through a QPointer, so one that runs after the screen is gone does
 * nothing.
 */
#include "ui/chat/MacRecordingChatSheets.h"

#include "ui/chat/MacMeetingAIChatSheet.h"
#include "ui/chat/MacProjectKickoffView.h"
#include "ui/recording/MacDetailPlayback.h"
#include "ui/recording/MacRecordingDetailView.h"

namespace nembit {

void installRecordingChatSheets(MacRecordingDetailView& screen, const MacLibraryServices& services) {
    // Without chat services neither sheet is registered, the kickoff included.
    if (!services.hasChat()) return;
    screen.setSheetContent(MacRecordingDetailView::DetailSheet::chat,
                           [services](MacRecordingDetailView& on, const AudioRecordingSession& session) -> QWidget* {
        const QPointer<MacRecordingDetailView> guard(&on);
        const auto seek = [guard](double seconds) {
            if (!guard || !guard->playback()) return;
            // Seeking comes before play so that playback starts at the cited moment.
            guard->playback()->seek(seconds);
            if (const auto problem = guard->playback()->play())
                guard->setToast(Toast{problem->toStdString(), Toast::Kind::failure});
        };
        return new MacMeetingAIChatSheet(services, session, {}, std::nullopt, seek, [guard] {
            if (guard) guard->closeSheet();
        });
    });
    screen.setSheetContent(MacRecordingDetailView::DetailSheet::kickoff,
                           [services](MacRecordingDetailView& on, const AudioRecordingSession& session) -> QWidget* {
        const QPointer<MacRecordingDetailView> guard(&on);
        return new MacProjectKickoffView(services, session, [guard] {
            if (guard) guard->closeSheet();
        });
    });
}

} // namespace nembit
