/*
 * Supplies two placeholder sentences with the platform's device name filled in. Each is built on
 * the first call, then kept and returned by reference.
 */
#include "library/SummaryPlaceholders.h"

#include "app/PlatformWording.h"

namespace nembit {

const std::string& summaryPlaceholderSaved() {
    static const std::string text =
        "Audio saved on this " + std::string(PlatformWording::deviceName) + ". The notes have not been made yet.";
    return text;
}

const std::string& summaryPlaceholderTranscribed() {
    static const std::string text = "Transcribed on this " + std::string(PlatformWording::deviceName) +
                                    ". The notes are written when you ask for them.";
    return text;
}

} // namespace nembit
