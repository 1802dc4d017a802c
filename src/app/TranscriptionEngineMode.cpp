#include "app/TranscriptionEngineMode.h"

namespace nembit::transcriptionEngineMode {

std::string_view rawValue(TranscriptionEngineMode mode) {
    switch (mode) {
    case TranscriptionEngineMode::onDeviceWhisper: return "On-Device Speech (Private)";
    case TranscriptionEngineMode::openAI: return "OpenAI (gpt-4o-transcribe)";
    case TranscriptionEngineMode::elevenLabs: return "ElevenLabs Scribe";
    case TranscriptionEngineMode::planElevenLabs: return "ElevenLabs through Nembit";
    }
    return "On-Device Speech (Private)";
}

std::optional<TranscriptionEngineMode> fromRawValue(std::string_view raw) {
    for (auto mode : allCases)
        if (rawValue(mode) == raw) return mode;
    return std::nullopt;
}

} // namespace nembit::transcriptionEngineMode
