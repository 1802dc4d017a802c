/*
 * Ties the two on-device model sizes to their stored texts, model ids and descriptions, and offers
 * the accurate one only where the recogniser lists it.
 */
#include "app/TranscriptionQuality.h"

#include "app/PlatformWording.h"

#include <algorithm>

namespace nembit::transcriptionQuality {

std::string_view rawValue(TranscriptionQuality quality) {
    return quality == TranscriptionQuality::accurate ? "accurate" : "fast";
}

// Matches exactly and leaves the fallback to the caller, so "Fast" gives none.
std::optional<TranscriptionQuality> fromRawValue(std::string_view raw) {
    if (raw == "fast") return TranscriptionQuality::fast;
    if (raw == "accurate") return TranscriptionQuality::accurate;
    return std::nullopt;
}

// The accurate model serves every language, so the code matters only for fast. There "en" picks
// the English-only model, while any other code, or none, picks the multilingual one.
std::string modelName(const std::optional<std::string>& whisperCode, TranscriptionQuality quality) {
    if (quality == TranscriptionQuality::accurate) return std::string(accurateModelName);
    return whisperCode == "en" ? "openai_whisper-base.en" : "openai_whisper-base";
}

std::string label(TranscriptionQuality quality) { return quality == TranscriptionQuality::accurate ? "Accurate" : "Fast"; }

std::string downloadSize(TranscriptionQuality quality) {
    return quality == TranscriptionQuality::accurate ? "630 MB" : "145 MB";
}

// The sizes here repeat those in downloadSize, so the two must change together.
std::string detail(TranscriptionQuality quality) {
    if (quality == TranscriptionQuality::fast) return "About 145 MB. Quick, and less reliable on names and jargon.";
    return "About 630 MB. Downloads once, then runs on this " + std::string(PlatformWording::deviceName) +
           " like the smaller one.";
}

// The whole id must match; a supported model with a similar name does not count.
bool accurateSupported(const std::vector<std::string>& supportedModels) {
    return std::find(supportedModels.begin(), supportedModels.end(), accurateModelName) != supportedModels.end();
}

std::vector<TranscriptionQuality> available(const std::vector<std::string>& supportedModels) {
    if (accurateSupported(supportedModels)) return {TranscriptionQuality::fast, TranscriptionQuality::accurate};
    return {TranscriptionQuality::fast};
}

} // namespace nembit::transcriptionQuality
