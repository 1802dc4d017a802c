#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

namespace nembit {

// Where a capture source stands. Four cases carry a payload; equality of
// `streaming` and `transferring` tolerates differences below 0.001.
class AudioCaptureState {
public:
    enum class Kind { idle, discovering, connecting, streaming, transferring, completed, failed };

    AudioCaptureState() = default; // idle
    static AudioCaptureState idle() { return AudioCaptureState(Kind::idle); }
    static AudioCaptureState discovering() { return AudioCaptureState(Kind::discovering); }
    static AudioCaptureState connecting() { return AudioCaptureState(Kind::connecting); }
    static AudioCaptureState streaming(float level);
    static AudioCaptureState transferring(double progress);
    static AudioCaptureState completed(std::filesystem::path fileURL);
    static AudioCaptureState failed(std::string reason);

    Kind kind() const { return kind_; }
    bool is(Kind kind) const { return kind_ == kind; }
    // Payloads; each is meaningful only for its own case.
    float level() const { return static_cast<float>(number_); }
    double progress() const { return number_; }
    const std::filesystem::path& fileURL() const { return fileURL_; }
    const std::string& reason() const { return reason_; }

    // A new recording may begin only from these states.
    bool allowsStart() const { return kind_ == Kind::idle || kind_ == Kind::completed || kind_ == Kind::failed; }

    friend bool operator==(const AudioCaptureState& a, const AudioCaptureState& b);

private:
    explicit AudioCaptureState(Kind kind) : kind_(kind) {}
    Kind kind_ = Kind::idle;
    double number_ = 0;
    std::filesystem::path fileURL_;
    std::string reason_;
};

std::string_view toString(AudioCaptureState::Kind kind);
// "streaming(0.5)", "failed(reason)": for logs and test output.
std::string describe(const AudioCaptureState& state);
// For test output.
inline void PrintTo(const AudioCaptureState& state, std::ostream* out) { *out << describe(state); }

} // namespace nembit
