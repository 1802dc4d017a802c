/*
 * Supplies the share sheet's dependencies and puts the sheet on screen in two ways. One wraps it
 * in a modal dialog of its own; the other registers makers with the recording screen, which builds
 * a sheet from the session it passes in. Both stop early when a required service is null, and both
 * close through a guarded callback handed to the sheet.
 */
#include "ui/share/ShareSheets.h"

#include "ui/recording/RecordingDetailView.h"
#include "ui/share/MailDraft.h"
#include "ui/share/ShareSheet.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

namespace nembit {

// Dereferences share, account and clock unchecked, so a caller must first make sure that none of
// them is null.
ShareSheetModel::Dependencies shareSheetDependencies(const LibraryServices& services) {
    auto openURL = [open = services.openURL, draft = services.openMailDraft](const std::string& url,
                                                                              std::function<void(bool)> done) {
        const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
        if (!address.isValid()) return done(false);
        // A draft handler wins over the plain opener and reports through done itself. The opener's
        // result is passed on at once, and MailDraft is used only when neither is set.
        if (draft) return draft(address, std::move(done));
        if (open) return done(open(address));
        MailDraft::open(address, std::move(done));
    };
    auto copyText = [](const std::string& text) { QApplication::clipboard()->setText(QString::fromStdString(text)); };
    return {*services.share, *services.account, *services.clock, std::move(openURL), std::move(copyText)};
}

void openShareSheet(QWidget* parent, const LibraryServices& services, const AudioRecordingSession& recording,
                    std::vector<ChatMessage> chat, ShareSheetModel::Mode mode) {
    if (!services.share || !services.account || !services.clock) return;
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("sheet-share"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // The sheet keeps this callback, so it holds a guarded pointer that turns null once the dialog
    // is deleted.
    const QPointer<QDialog> guard(dialog);
    auto* sheet = new ShareSheet(shareSheetDependencies(services), recording, std::move(chat), mode, [guard] {
        if (guard) guard->accept();
    });
    dialog->setWindowTitle(sheet->windowTitle());
    layout->addWidget(sheet);
    dialog->open();
}

void installShareSheets(RecordingDetailView& screen, const LibraryServices& services) {
    if (!services.share || !services.account || !services.clock) return;
    for (const auto& [sheet, mode] : {std::pair{RecordingDetailView::DetailSheet::share, ShareSheetModel::Mode::link},
                                     std::pair{RecordingDetailView::DetailSheet::email, ShareSheetModel::Mode::email}}) {
        // Captures services by value because the maker runs after this function has returned.
        // Sheets made here start with an empty chat.
        screen.setSheetContent(sheet, [services, mode](RecordingDetailView& on,
                                                       const AudioRecordingSession& session) -> QWidget* {
            const QPointer<RecordingDetailView> guard(&on);
            return new ShareSheet(shareSheetDependencies(services), session, {}, mode, [guard] {
                if (guard) guard->closeSheet();
            });
        });
    }
}

} // namespace nembit
