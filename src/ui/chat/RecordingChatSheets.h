#pragma once

#include "ui/main/LibraryServices.h"

namespace nembit {

class RecordingDetailView;

// Gives the recording screen its meeting chat (a cited moment plays there)
// and its project kickoff sheet.
void installRecordingChatSheets(RecordingDetailView& screen, const LibraryServices& services);

} // namespace nembit
