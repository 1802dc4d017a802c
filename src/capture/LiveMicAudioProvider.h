#pragma once

#include "base/Error.h"
#include "capture/CaptureStatePublisher.h"
#include "capture/MicrophoneProvider.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nembit {

class Clock;
class MonoResampler;
class PulseConnection;
class PulseRecordStream;
class WavFileWriter;

// The microphone source: records the chosen input (or the default one) into
// a 16 kHz mono 16-bit WAV file in the Recordings folder, and streams levels
// and the converted buffers while it runs.
class LiveMicAudioProvider final : public MicrophoneProvider {
public:
    // What can go wrong with one captured buffer.
    enum class CaptureDrop { converterUnavailable, outputBufferUnavailable, conversionFailed, writeFailed, diskFull };
    // Why the audio system ended a recording.
    enum class SystemStop { inputDeviceChanged };

    struct DropResponse {
        enum class Kind { reportFailure, alreadyReported, stopAndKeepAudio };
        Kind kind;
        std::string reason; // for reportFailure
    };
    // The drops of one recording: the first one decides, later ones are only counted.
    struct DropLedger {
        std::array<std::int64_t, 5> counts{};
        std::int64_t framesWritten = 0;
        bool hasReported = false;
        DropResponse record(CaptureDrop drop, const std::optional<std::string>& detail);
    };

    enum class LiveMicErrorCase { captureDropped, alreadyCapturing, invalidHardwareFormat };
    using LiveMicError = CaseError<LiveMicErrorCase>;
    static LiveMicError alreadyCapturingError();
    static LiveMicError invalidHardwareFormatError();

    // The drop's sentence, with " (detail)" when a detail is given.
    static std::string sentence(CaptureDrop drop, const std::optional<std::string>& detail = std::nullopt);
    static std::string message(SystemStop stop);
    // -60 dBFS and quieter read 0, full scale 1, linear in decibels between.
    static float measureLevel(std::span<const float> samples);

    using ConnectionFactory = std::function<std::shared_ptr<PulseConnection>()>;
    // Starts looking up the name of the default input at once.
    LiveMicAudioProvider(std::filesystem::path recordingsFolder, const Clock& clock, ConnectionFactory connect);
    ~LiveMicAudioProvider() override;

    // ---- AudioCaptureProvider
    std::string id() const override { return std::string(captureProviderId::microphone); }
    std::string deviceName() const override { return activeInputName(); }
    AudioCaptureType captureType() const override { return AudioCaptureType::liveStream; }
    AudioCaptureState state() const override { return publisher_.state(); }
    std::shared_ptr<AudioCaptureEventStream> start() override;
    std::optional<std::filesystem::path> stop() override;
    // Connects to the sound server; opens no input.
    void prepare() override;
    std::optional<double> secondsSinceFirstAudio() const override;

    // ---- MicrophoneProvider
    std::optional<std::string> endedUnexpectedly() const override;
    std::string activeInputName() const override;
    std::vector<MicInput> inputs() const override;
    bool soundServerUnreachable() const override;
    std::optional<std::string> selectedInputID() const override;
    std::optional<std::string> inputSelectionProblem() const override;
    void refreshInputs() override;
    void selectInput(const MicInput& input) override;
    void useDefaultInput() override;

private:
    struct Fields {
        std::optional<std::string> endedUnexpectedly;
        std::string activeInputName = "Built-in microphone";
        std::vector<MicInput> inputs;
        bool soundServerUnreachable = false;
        std::optional<std::string> selectedInputID;
        std::optional<std::string> inputSelectionProblem;
    };
    void updateFields(const std::function<void(Fields&)>& change);
    void updateActiveInputName();
    void startEngine(const std::shared_ptr<PulseConnection>& connection);
    // The source to record from: the chosen one when it is connected, else the default.
    std::string applyInputSelection(PulseConnection& connection, bool& chosen);
    void processTapBuffer(const float* interleaved, std::size_t frames);
    void recordDrop(CaptureDrop drop, const std::optional<std::string>& detail);
    void endForSystemStop(SystemStop stop);
    void tearDown();
    // Stops run `run` only while it is the current one: a late stop meant
    // for an older run never ends a newer one.
    void stopRun(std::uint64_t run);
    // runMutex_ held.
    std::optional<std::filesystem::path> stopLocked();

    const std::filesystem::path recordingsFolder_;
    const Clock& clock_;
    const ConnectionFactory connect_;

    mutable std::mutex fieldsMutex_;
    Fields fields_;
    std::atomic<std::uint64_t> nameRequests_{0};

    // Start and stop never overlap; the loop thread's callback runs only
    // while `recordStream_` exists, and only it touches the members below
    // meanwhile.
    std::mutex runMutex_;
    std::optional<std::filesystem::path> outputFileRecordURL_;
    std::unique_ptr<PulseRecordStream> recordStream_;
    std::unique_ptr<WavFileWriter> audioFile_;
    std::unique_ptr<MonoResampler> formatConverter_;
    int inputChannels_ = 1;
    std::vector<float> converted_;
    DropLedger ledger_;
    // When the run's first buffer arrived, on the clock's monotonic seconds; negative before it.
    std::atomic<double> firstAudioAt_{-1};

    CaptureStatePublisher publisher_{stateDidChange};
};

} // namespace nembit
