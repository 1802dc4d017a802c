/*
 * Connects the recording screen to its template picker and its speaker management by giving it a
 * builder function for each. Which builders are installed is settled once, from the services
 * present at this call; a builder then reads the services again from the screen it is given. What
 * the user picks goes back to the screen through callbacks that first check that it still exists.
 */
#include "ui/transcript/RecordingSheets.h"

#include "library/RecordingStore.h"
#include "ui/main/LibraryServices.h"
#include "ui/recording/RecordingDetailView.h"
#include "ui/transcript/DetailTemplatePicker.h"
#include "ui/transcript/SpeakerManagementView.h"

#include <QPointer>

namespace nembit {

void installRecordingSheets(RecordingDetailView& screen) {
    using Sheet = RecordingDetailView::DetailSheet;
    const LibraryServices& services = screen.services();
    // A missing store rules out both sheets, since the code below dereferences it unchecked.
    if (!services.store) return;

    // These two are dereferenced for the picker and so must exist; the AI connections and the
    // account are passed on unchecked.
    if (services.customTemplates && services.settings)
        screen.setSheetContent(Sheet::templates, [](RecordingDetailView& screen, const AudioRecordingSession& session) {
            const LibraryServices& s = screen.services();
            QPointer<RecordingDetailView> guard(&screen);
            auto* picker = new DetailTemplatePicker(
                session.category, RecordingDetailView::hasTranscript(session),
                [guard, id = session.id](const std::string& name) {
                    // The recording as it is now, not as it was when the sheet opened.
                    if (!guard) return;
                    if (const AudioRecordingSession* current = guard->services().store->recording(id))
                        guard->applyTemplate(name, *current);
                },
                {*s.customTemplates, *s.settings, s.aiConnections, s.account});
            // Runs however the picker ends, so the screen's sheet closes after a cancel too.
            picker->embed([guard] {
                if (guard) guard->closeSheet();
            });
            return static_cast<QWidget*>(picker);
        });

    if (services.clock)
        screen.setSheetContent(Sheet::speakers, [](RecordingDetailView& screen, const AudioRecordingSession&) {
            QPointer<RecordingDetailView> guard(&screen);
            auto* view = new SpeakerManagementView(*screen.services().store, *screen.services().clock);
            view->embed([guard] {
                if (guard) guard->closeSheet();
            });
            return static_cast<QWidget*>(view);
        });
}

} // namespace nembit
