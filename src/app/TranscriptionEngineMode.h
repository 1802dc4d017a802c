#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace nembit {

// The transcription route; the raw value is the stored setting and its label.
enum class TranscriptionEngineMode { onDeviceWhisper, openAI, elevenLabs, planElevenLabs };

namespace transcriptionEngineMode {
inline constexpr std::array allCases{TranscriptionEngineMode::onDeviceWhisper, TranscriptionEngineMode::openAI,
                                     TranscriptionEngineMode::elevenLabs, TranscriptionEngineMode::planElevenLabs};
std::string_view rawValue(TranscriptionEngineMode mode);
// Exactly one of the four raw values (case-sensitive, untrimmed), else none.
std::optional<TranscriptionEngineMode> fromRawValue(std::string_view raw);
} // namespace transcriptionEngineMode

} // namespace nembit
