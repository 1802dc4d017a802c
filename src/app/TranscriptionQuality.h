#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

// The on-device model size.
enum class TranscriptionQuality { fast, accurate };

namespace transcriptionQuality {
inline constexpr std::string_view accurateModelName = "openai_whisper-large-v3-v20240930_turbo_632MB";
std::string_view rawValue(TranscriptionQuality quality);
std::optional<TranscriptionQuality> fromRawValue(std::string_view raw);
// The on-device model id for a language's Whisper code (none: detected) and a quality.
std::string modelName(const std::optional<std::string>& whisperCode, TranscriptionQuality quality);
// "Fast" / "Accurate".
std::string label(TranscriptionQuality quality);
std::string downloadSize(TranscriptionQuality quality);
std::string detail(TranscriptionQuality quality);
// Whether this computer runs the accurate model: its id is among the recogniser's supported models.
bool accurateSupported(const std::vector<std::string>& supportedModels);
// The qualities to offer: fast, then accurate when it is supported.
std::vector<TranscriptionQuality> available(const std::vector<std::string>& supportedModels);
} // namespace transcriptionQuality

} // namespace nembit
