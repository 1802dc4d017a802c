/*
 * Turns a tone into its display name and a raw number back into a tone.
 */
#include "capture/DictationTone.h"

namespace nembit {

std::string_view label(DictationTone tone) {
    switch (tone) {
    case DictationTone::original: return "Original";
    case DictationTone::cleanedUp: return "Cleaned up";
    case DictationTone::bullets: return "Bullets";
    case DictationTone::emailDraft: return "Email draft";
    case DictationTone::executive: return "Executive";
    }
    return "Original";
}

std::optional<DictationTone> dictationToneFromRaw(int raw) {
    // Keep the upper bound equal to the last enumerator's value, executive = 4.
    if (raw < 0 || raw > 4) return std::nullopt;
    return static_cast<DictationTone>(raw);
}

} // namespace nembit
