#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace nembit {

// The transcription route; the raw value is the stored setting and its label.
enum class TranscriptionEngineMode { onDeviceWhisper, openAI, elevenLabs, planElevenLabs };

namespace transcriptionEngineMode {
inline constexpr std::array allCases{TranscriptionEngineMode::onDeviceWhisper, TranscriptionEngineMode::openAI,
                                     TranscriptionEngineMode::elevenLabs, TranscriptionEngineMode::planElevenLabs};
std::string_view rawValue(TranscriptionEngineMode mode);
// Exactly one of the four raw values (case-sensitive, untrimmed), else none.
std::optional<TranscriptionEngineMode> fromRawValue(std::string_view raw);
// Never none: a missing or unknown value is on-device.
TranscriptionEngineMode fromStored(const std::optional<std::string_view>& raw);
std::string_view shortName(TranscriptionEngineMode mode);
// The company whose key or service the mode needs; empty on-device.
std::string_view providerName(TranscriptionEngineMode mode);
bool isCloud(TranscriptionEngineMode mode);
// The consent destination the mode's audio goes to ("openAIAudio", ...); none on-device.
std::optional<std::string_view> audioDestination(TranscriptionEngineMode mode);

// What decides whether a route can run now, read by the caller on the main thread.
struct Readiness {
    bool hasOpenAIKey = false;
    bool hasElevenLabsKey = false;
    bool isSignedIn = false;
    // Whether the remembered answer for the mode's audio destination is "allowed".
    std::function<bool(TranscriptionEngineMode)> audioAllowed;
};
bool isAvailable(TranscriptionEngineMode mode, const Readiness& readiness);
// The route a recording really takes: the chosen cloud route when it can run
// and its audio is allowed, else on this computer. Never asks anything.
TranscriptionEngineMode effective(TranscriptionEngineMode mode, const Readiness& readiness);
// The settings picker's modes: the service route only when offered or already chosen.
std::vector<TranscriptionEngineMode> choices(bool serviceOffered, std::optional<TranscriptionEngineMode> current);
} // namespace transcriptionEngineMode

// Coded as its raw value; any other string fails the decode.
void to_json(nlohmann::ordered_json& j, TranscriptionEngineMode mode);
void from_json(const nlohmann::ordered_json& j, TranscriptionEngineMode& mode);

} // namespace nembit
