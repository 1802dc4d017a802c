#pragma once

#include "base/Signal.h"

#include <cstdint>
#include <functional>
#include <span>

namespace nembit {

// The audio input that quick dictation listens to: 16 kHz mono 16-bit
// buffers from the default input, handed to a tap on the engine's own thread.
class DictationAudioEngine {
public:
    using Tap = std::function<void(std::span<const std::int16_t> samples)>;

    virtual ~DictationAudioEngine() = default;
    // The input's own rate; 0 or less when there is no input.
    virtual double inputSampleRate() = 0;
    virtual void installTap(Tap tap) = 0;
    virtual void removeTap() = 0;
    // Throws nembit::Error with a sentence when the input cannot start.
    virtual void start() = 0;
    virtual void stop() = 0;

    // Something else took the input or it went away; emitted on any thread.
    Signal<> configurationChanged;
};

} // namespace nembit
