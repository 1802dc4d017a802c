/*
 * Turns the transcription route into its stored text, labels and consent destination, and decides
 * which route can be used. Reading a stored setting goes through fromRawValue, which searches the
 * texts rawValue gives, so both directions share one set of strings. At recording time effective
 * combines readiness with consent and falls back to the on-device route.
 */
#include "app/TranscriptionEngineMode.h"

#include "base/Json.h"

namespace nembit::transcriptionEngineMode {

// These texts are saved in settings and JSON as well as shown. Changing one makes values stored
// earlier unknown: fromStored would then answer on-device, and from_json would fail.
std::string_view rawValue(TranscriptionEngineMode mode) {
    switch (mode) {
    case TranscriptionEngineMode::onDeviceWhisper: return "On-Device Speech (Private)";
    case TranscriptionEngineMode::openAI: return "OpenAI (gpt-4o-transcribe)";
    case TranscriptionEngineMode::elevenLabs: return "ElevenLabs Scribe";
    case TranscriptionEngineMode::planElevenLabs: return "ElevenLabs through Nembit";
    }
    // Reached only by a value outside the enum, which is treated as on-device.
    return "On-Device Speech (Private)";
}

std::optional<TranscriptionEngineMode> fromRawValue(std::string_view raw) {
    for (auto mode : allCases)
        if (rawValue(mode) == raw) return mode;
    return std::nullopt;
}

// Unlike from_json, this forgives a text it does not know.
TranscriptionEngineMode fromStored(const std::optional<std::string_view>& raw) {
    if (!raw) return TranscriptionEngineMode::onDeviceWhisper;
    return fromRawValue(*raw).value_or(TranscriptionEngineMode::onDeviceWhisper);
}

std::string_view shortName(TranscriptionEngineMode mode) {
    switch (mode) {
    case TranscriptionEngineMode::onDeviceWhisper: return "On device";
    case TranscriptionEngineMode::openAI: return "OpenAI";
    case TranscriptionEngineMode::elevenLabs: return "ElevenLabs";
    case TranscriptionEngineMode::planElevenLabs: return "ElevenLabs through nembit";
    }
    return "On device";
}

// Both ElevenLabs routes give the same name, though one needs a key and the other a sign-in.
std::string_view providerName(TranscriptionEngineMode mode) {
    switch (mode) {
    case TranscriptionEngineMode::onDeviceWhisper: return "";
    case TranscriptionEngineMode::openAI: return "OpenAI";
    case TranscriptionEngineMode::elevenLabs:
    case TranscriptionEngineMode::planElevenLabs: return "ElevenLabs";
    }
    return "";
}

bool isCloud(TranscriptionEngineMode mode) { return mode != TranscriptionEngineMode::onDeviceWhisper; }

// The two ElevenLabs routes have separate destinations, so an answer given for one does not cover
// the other.
std::optional<std::string_view> audioDestination(TranscriptionEngineMode mode) {
    switch (mode) {
    case TranscriptionEngineMode::onDeviceWhisper: return std::nullopt;
    case TranscriptionEngineMode::openAI: return "openAIAudio";
    case TranscriptionEngineMode::elevenLabs: return "elevenLabsAudio";
    case TranscriptionEngineMode::planElevenLabs: return "planElevenLabsAudio";
    }
    return std::nullopt;
}

// Tests only the key or the sign-in; consent for the audio is added in effective.
bool isAvailable(TranscriptionEngineMode mode, const Readiness& readiness) {
    switch (mode) {
    case TranscriptionEngineMode::onDeviceWhisper: return true;
    case TranscriptionEngineMode::openAI: return readiness.hasOpenAIKey;
    case TranscriptionEngineMode::elevenLabs: return readiness.hasElevenLabsKey;
    case TranscriptionEngineMode::planElevenLabs: return readiness.isSignedIn;
    }
    return false;
}

TranscriptionEngineMode effective(TranscriptionEngineMode mode, const Readiness& readiness) {
    const bool available = isAvailable(mode, readiness);
    if (!isCloud(mode)) return TranscriptionEngineMode::onDeviceWhisper;
    // An unset audioAllowed counts as a refusal. With an OpenAI key present but no such function,
    // the openAI mode therefore ends up on-device.
    const bool allowed = readiness.audioAllowed && readiness.audioAllowed(mode);
    return available && allowed ? mode : TranscriptionEngineMode::onDeviceWhisper;
}

std::vector<TranscriptionEngineMode> choices(bool serviceOffered, std::optional<TranscriptionEngineMode> current) {
    std::vector<TranscriptionEngineMode> modes;
    for (auto mode : allCases) {
        // An empty current differs from every mode, so choices(false, none) gives three modes.
        // With planElevenLabs as current it gives all four, which keeps the picker able to show
        // the selected value.
        if (mode == TranscriptionEngineMode::planElevenLabs && !serviceOffered &&
            current != TranscriptionEngineMode::planElevenLabs)
            continue;
        modes.push_back(mode);
    }
    return modes;
}

} // namespace nembit::transcriptionEngineMode

namespace nembit {

void to_json(nlohmann::ordered_json& j, TranscriptionEngineMode mode) {
    j = std::string(transcriptionEngineMode::rawValue(mode));
}

void from_json(const nlohmann::ordered_json& j, TranscriptionEngineMode& mode) {
    // The type is checked first because get_ref on a non-string would throw the library's own type
    // error instead.
    if (!j.is_string()) json::wrongForm("one of the transcription engines");
    auto found = transcriptionEngineMode::fromRawValue(j.get_ref<const std::string&>());
    if (!found) json::wrongForm("one of the transcription engines");
    mode = *found;
}

} // namespace nembit
