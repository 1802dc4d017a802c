#pragma once

#include "platform/audio/DictationAudioEngine.h"

#include <memory>
#include <string>

namespace nembit {

// Dictation's audio input on PulseAudio (or PipeWire's PulseAudio server):
// records the default source, converted by the server to 16 kHz mono 16-bit,
// in 1024-frame fragments.
class PulseDictationEngine final : public DictationAudioEngine {
public:
    // An empty `sourceName` follows the server's default source.
    explicit PulseDictationEngine(std::string sourceName = {});
    ~PulseDictationEngine() override;

    double inputSampleRate() override;
    void installTap(Tap tap) override;
    void removeTap() override;
    void start() override;
    void stop() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace nembit
