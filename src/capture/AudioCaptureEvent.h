#pragma once

#include "capture/AudioCaptureState.h"

#include <variant>
#include <vector>

namespace nembit {

// A block of captured samples: mono 32-bit float at `sampleRate`.
struct AudioPcmBuffer {
    std::vector<float> samples;
    double sampleRate = 16000.0;
};

// One item of the stream a running source emits.
class AudioCaptureEvent {
public:
    enum class Kind { bufferReceived, audioLevel, transferProgress, stateChanged };

    static AudioCaptureEvent bufferReceived(AudioPcmBuffer buffer) { return AudioCaptureEvent(std::move(buffer)); }
    static AudioCaptureEvent audioLevel(float level) { return AudioCaptureEvent(Level{level}); }
    static AudioCaptureEvent transferProgress(double progress) { return AudioCaptureEvent(Progress{progress}); }
    static AudioCaptureEvent stateChanged(AudioCaptureState state) { return AudioCaptureEvent(std::move(state)); }

    Kind kind() const { return static_cast<Kind>(payload_.index()); }
    bool is(Kind kind) const { return this->kind() == kind; }
    // Payload accessors; each is valid only for its own case.
    const AudioPcmBuffer& buffer() const { return std::get<AudioPcmBuffer>(payload_); }
    AudioPcmBuffer& buffer() { return std::get<AudioPcmBuffer>(payload_); }
    float level() const { return std::get<Level>(payload_).value; }
    double progress() const { return std::get<Progress>(payload_).value; }
    const AudioCaptureState& state() const { return std::get<AudioCaptureState>(payload_); }

private:
    struct Level {
        float value;
    };
    struct Progress {
        double value;
    };
    template <typename T>
    explicit AudioCaptureEvent(T payload) : payload_(std::move(payload)) {}
    // Order matches Kind.
    std::variant<AudioPcmBuffer, Level, Progress, AudioCaptureState> payload_;
};

} // namespace nembit
