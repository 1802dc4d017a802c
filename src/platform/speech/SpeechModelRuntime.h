#pragma once

#include "platform/speech/SpeechDecodingOptions.h"

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace nembit {

// A loaded on-device speech model: its tokenizer and its transcription of 16 kHz mono samples.
// Calls run on the caller's thread and may take long; one call at a time.
class SpeechModelRuntime {
public:
    virtual ~SpeechModelRuntime() = default;
    virtual std::string modelName() const = 0;
    virtual bool multilingual() const = 0;
    // Prompt tokens for a text, as the model's vocabulary spells it.
    virtual std::vector<int> encode(const std::string& text) const = 0;
    // Throws Error when the audio cannot be decoded, and MainLoopStopped soon after `stop` is
    // requested or the app quits.
    virtual SpeechTranscription transcribe(const std::vector<float>& samples, const SpeechDecodingOptions& options,
                                           std::stop_token stop) = 0;
};

} // namespace nembit
