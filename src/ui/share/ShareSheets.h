#pragma once

#include "outputs/ShareSheetModel.h"
#include "ui/main/LibraryServices.h"

class QWidget;

namespace nembit {

class RecordingDetailView;

// The sheet's links to the app: the share service and account, the clock,
// the desktop's mail handler and the clipboard.
ShareSheetModel::Dependencies shareSheetDependencies(const LibraryServices& services);

// Opens the share sheet for `recording` as a window-modal dialog over `parent`.
void openShareSheet(QWidget* parent, const LibraryServices& services, const AudioRecordingSession& recording,
                    std::vector<ChatMessage> chat, ShareSheetModel::Mode mode);

// Gives the recording screen its private-link and e-mail sheets.
void installShareSheets(RecordingDetailView& screen, const LibraryServices& services);

} // namespace nembit
