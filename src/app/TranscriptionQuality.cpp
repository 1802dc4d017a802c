#include "app/TranscriptionQuality.h"

namespace nembit::transcriptionQuality {

std::string_view rawValue(TranscriptionQuality quality) {
    return quality == TranscriptionQuality::accurate ? "accurate" : "fast";
}

std::optional<TranscriptionQuality> fromRawValue(std::string_view raw) {
    if (raw == "fast") return TranscriptionQuality::fast;
    if (raw == "accurate") return TranscriptionQuality::accurate;
    return std::nullopt;
}

std::string modelName(const std::optional<std::string>& whisperCode, TranscriptionQuality quality) {
    if (quality == TranscriptionQuality::accurate) return std::string(accurateModelName);
    return whisperCode == "en" ? "openai_whisper-base.en" : "openai_whisper-base";
}

} // namespace nembit::transcriptionQuality
