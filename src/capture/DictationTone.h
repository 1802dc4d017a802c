#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace nembit {

// The ways dictated text can be shown, in the order the window offers them.
enum class DictationTone { original = 0, cleanedUp = 1, bullets = 2, emailDraft = 3, executive = 4 };

inline constexpr std::array<DictationTone, 5> kAllDictationTones = {
    DictationTone::original, DictationTone::cleanedUp, DictationTone::bullets, DictationTone::emailDraft,
    DictationTone::executive};

std::string_view label(DictationTone tone);
// Nothing for a raw value outside 0...4.
std::optional<DictationTone> dictationToneFromRaw(int raw);

} // namespace nembit
