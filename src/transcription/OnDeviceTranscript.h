#pragma once

#include "library/WordTimestamp.h"
#include "transcription/DiarisedSpan.h"
#include "transcription/SpeechGate.h"

#include <optional>
#include <string>
#include <vector>

namespace nembit {

// What on-device transcription gives back.
struct OnDeviceTranscript {
    std::string text; // cleaned; "" when nothing was heard
    std::vector<WordTimestamp> words;
    std::vector<DiarisedSpan> spans;
    std::optional<std::string> speakerNote; // why speakers are not marked
    std::optional<std::string> qualityNote; // why a model other than the one asked for transcribed
    DictationCleanup::SpeechGate::Dropped dropped;
};

} // namespace nembit
