#pragma once

#include "ui/main/MacLibraryServices.h"

namespace nembit {

class MacRecordingDetailView;

// Gives the recording screen its meeting chat (a cited moment plays there)
// and its project kickoff sheet.
void installRecordingChatSheets(MacRecordingDetailView& screen, const MacLibraryServices& services);

} // namespace nembit
