/*
 * Hands the recording screen one function that builds the template sheet and one that builds the
 * speaker sheet, each only if the services it dereferences are there. The functions capture
 * nothing and work on the screen passed to them, while the callbacks they leave in a sheet hold
 * that screen through a guarded pointer. Each sheet is embedded, and its end closes the sheet on
 * the screen.
 */
#include "ui/transcript/MacRecordingSheets.h"

#include "library/RecordingStore.h"
#include "ui/main/MacLibraryServices.h"
#include "ui/recording/MacRecordingDetailView.h"
#include "ui/transcript/MacDetailTemplatePicker.h"
#include "ui/transcript/MacSpeakerManagementView.h"

#include <QPointer>

namespace nembit {

void installRecordingSheets(MacRecordingDetailView& screen) {
    using Sheet = MacRecordingDetailView::DetailSheet;
    const MacLibraryServices& services = screen.services();
    // Both sheets use the store without checking it again, so neither is installed without one.
    if (!services.store) return;

    if (services.customTemplates && services.settings)
        screen.setSheetContent(Sheet::templates, [](MacRecordingDetailView& screen, const AudioRecordingSession& session) {
            const MacLibraryServices& s = screen.services();
            // Turns null when the screen is destroyed, so a late callback does nothing.
            QPointer<MacRecordingDetailView> guard(&screen);
            auto* picker = new MacDetailTemplatePicker(
                session.category, MacRecordingDetailView::hasTranscript(session),
                [guard, id = session.id](const std::string& name) {
                    // The recording as it is now, not as it was when the sheet opened.
                    if (!guard) return;
                    // Only the id was kept; if the store no longer finds it, the chosen template
                    // is dropped.
                    if (const AudioRecordingSession* current = guard->services().store->recording(id))
                        guard->applyTemplate(name, *current);
                },
                {*s.customTemplates, *s.settings, s.aiConnections, s.account});
            picker->embed([guard] {
                if (guard) guard->closeSheet();
            });
            return static_cast<QWidget*>(picker);
        });

    if (services.clock)
        screen.setSheetContent(Sheet::speakers, [](MacRecordingDetailView& screen, const AudioRecordingSession&) {
            QPointer<MacRecordingDetailView> guard(&screen);
            auto* view = new MacSpeakerManagementView(*screen.services().store, *screen.services().clock);
            view->embed([guard] {
                if (guard) guard->closeSheet();
            });
            return static_cast<QWidget*>(view);
        });
}

} // namespace nembit
