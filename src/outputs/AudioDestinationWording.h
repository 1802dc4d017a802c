#pragma once

#include "app/TranscriptionEngineMode.h"
#include "outputs/ArchiveDestination.h"

#include <optional>
#include <string>

namespace nembit {

// Where a recording's audio goes, in words: the captions of the "Archive
// audio" switch, on and off.
struct AudioDestinationWording {
    // Also the sentence of the uploader's sync-needed error.
    static const std::string& archiveNeedsSync();
    // Under the switch while it is on.
    static std::string archiveCaption(ArchiveDestination destination, bool hasLibraryKey);
    // A lower-case clause without a full stop; nothing when the audio stays here.
    static std::optional<std::string> audioRoute(TranscriptionEngineMode mode);
    // Under the switch while it is off, for the engine that will really run.
    static std::string archiveOffNotice(TranscriptionEngineMode mode);
};

} // namespace nembit
