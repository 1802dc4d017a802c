/*
 * Builds the states that carry a payload, compares states and writes them out as text. Level and
 * progress share one number, so the kind has to be known before either is read.
 */
#include "capture/AudioCaptureState.h"

#include <cmath>

namespace nembit {

AudioCaptureState AudioCaptureState::streaming(float level) {
    AudioCaptureState s(Kind::streaming);
    s.number_ = level;
    return s;
}

AudioCaptureState AudioCaptureState::transferring(double progress) {
    AudioCaptureState s(Kind::transferring);
    s.number_ = progress;
    return s;
}

AudioCaptureState AudioCaptureState::completed(std::filesystem::path fileURL) {
    AudioCaptureState s(Kind::completed);
    s.fileURL_ = std::move(fileURL);
    return s;
}

AudioCaptureState AudioCaptureState::failed(std::string reason) {
    AudioCaptureState s(Kind::failed);
    s.reason_ = std::move(reason);
    return s;
}

// Numbers are compared within a tolerance: a level of 0.5000 equals 0.5005 but not 0.5020. Such
// equality does not carry over from pair to pair, so it must not serve as a key for lookups, and
// NaN equals nothing, itself included. Kinds without a payload are equal by kind alone.
bool operator==(const AudioCaptureState& a, const AudioCaptureState& b) {
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
    case AudioCaptureState::Kind::streaming:
        return std::fabs(a.level() - b.level()) < 0.001f;
    case AudioCaptureState::Kind::transferring:
        return std::fabs(a.progress() - b.progress()) < 0.001;
    case AudioCaptureState::Kind::completed:
        return a.fileURL_ == b.fileURL_;
    case AudioCaptureState::Kind::failed:
        return a.reason_ == b.reason_;
    default:
        return true;
    }
}

std::string_view toString(AudioCaptureState::Kind kind) {
    switch (kind) {
    case AudioCaptureState::Kind::idle: return "idle";
    case AudioCaptureState::Kind::discovering: return "discovering";
    case AudioCaptureState::Kind::connecting: return "connecting";
    case AudioCaptureState::Kind::streaming: return "streaming";
    case AudioCaptureState::Kind::transferring: return "transferring";
    case AudioCaptureState::Kind::completed: return "completed";
    case AudioCaptureState::Kind::failed: return "failed";
    }
    // Reached only with a value outside the enumeration.
    return "idle";
}

std::string describe(const AudioCaptureState& state) {
    std::string text(toString(state.kind()));
    switch (state.kind()) {
    case AudioCaptureState::Kind::streaming:
    case AudioCaptureState::Kind::transferring:
        // progress() returns the shared number for a level too. std::to_string writes six
        // decimals, so 0.5 reads "streaming(0.500000)".
        return text + "(" + std::to_string(state.progress()) + ")";
    case AudioCaptureState::Kind::completed:
        return text + "(" + state.fileURL().string() + ")";
    case AudioCaptureState::Kind::failed:
        return text + "(" + state.reason() + ")";
    default:
        return text;
    }
}

} // namespace nembit
