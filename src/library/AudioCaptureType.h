#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nembit {

// How a recording's audio arrived: captured on this computer (imports too) or
// copied off the Pocket card. Stored as "liveStream" / "hardwareDump".
enum class AudioCaptureType { liveStream, hardwareDump };

inline std::string_view toString(AudioCaptureType type) {
    return type == AudioCaptureType::liveStream ? "liveStream" : "hardwareDump";
}

inline std::optional<AudioCaptureType> audioCaptureTypeFromString(std::string_view text) {
    if (text == "liveStream") return AudioCaptureType::liveStream;
    if (text == "hardwareDump") return AudioCaptureType::hardwareDump;
    return std::nullopt;
}

} // namespace nembit
