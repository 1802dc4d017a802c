#pragma once

#include "base/Error.h"
#include "capture/CaptureStatePublisher.h"
#include "capture/SystemAudioProvider.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nembit {

class CapturePermissions;
class Clock;
class DualAudioStreamMixer;
class MonoResampler;
class PulseConnection;
class PulseRecordStream;
class WavFileWriter;

// The system-audio source: records what the computer plays (the default
// output's monitor) or what one meeting or browser application plays (the
// monitors of its playback streams), with the microphone mixed in when asked,
// into a 16 kHz mono 16-bit WAV file in the Recordings folder.
class SystemAudioCaptureProvider final : public SystemAudioProvider {
public:
    enum class ErrorCase {
        failedToCreateOutputFile,
        streamStartFailed,
        alreadyCapturing,
        screenRecordingDenied,
        microphoneDenied,
        noDisplayAvailable,
        applicationNotRunning,
        applicationSilent,
    };
    using SystemAudioCaptureError = CaseError<ErrorCase>;
    // The error with its sentence; `detail` is the platform's description or
    // the application's name, as the case needs.
    static SystemAudioCaptureError makeError(ErrorCase which, const std::string& detail = {});
    // The level of a written chunk: its RMS x 4.5, within 0...1.
    static float levelOf(std::span<const float> samples);

    using ConnectionFactory = std::function<std::shared_ptr<PulseConnection>()>;
    SystemAudioCaptureProvider(std::filesystem::path recordingsFolder, const Clock& clock,
                               CapturePermissions& permissions, ConnectionFactory connect);
    ~SystemAudioCaptureProvider() override;

    // ---- AudioCaptureProvider
    std::string id() const override { return std::string(captureProviderId::systemAudio); }
    std::string deviceName() const override { return selectedSource().name; }
    AudioCaptureType captureType() const override { return AudioCaptureType::liveStream; }
    AudioCaptureState state() const override { return publisher_.state(); }
    std::shared_ptr<AudioCaptureEventStream> start() override;
    std::optional<std::filesystem::path> stop() override;

    // ---- SystemAudioProvider
    std::vector<SystemAudioSource> availableSources() const override;
    SystemAudioSource selectedSource() const override;
    void setSelectedSource(const SystemAudioSource& source) override;
    bool includeMicrophone() const override;
    void setIncludeMicrophone(bool include) override;
    float currentLevel() const override { return currentLevel_.load(); }
    void refreshSources() override;

private:
    // One stream of the sound server and its conversion.
    struct Capture;
    struct Target;

    [[noreturn]] void fail(ErrorCase which, const std::string& detail = {});
    Target resolveTarget(PulseConnection& connection, const SystemAudioSource& source, bool withMicrophone);
    void openCaptures(const std::shared_ptr<PulseConnection>& connection, const Target& target);
    void handleSamples(std::size_t captureIndex, const float* interleaved, std::size_t frames);
    void route(std::size_t captureIndex, std::span<const float> samples);
    void forward(std::size_t chainIndex);
    void writeSamples(std::span<const float> chunk);
    void handleStreamStop(std::size_t captureIndex, const std::string& reason);
    void publishLevel(float level);
    void closeOutput();
    // Stops run `run` only while it is the current one: a late stop meant
    // for an older run never ends a newer one.
    void stopRun(std::uint64_t run);
    // runMutex_ held.
    std::optional<std::filesystem::path> stopLocked();
    void publishFields();

    const std::filesystem::path recordingsFolder_;
    const Clock& clock_;
    CapturePermissions& permissions_;
    const ConnectionFactory connect_;

    mutable std::mutex fieldsMutex_;
    std::vector<SystemAudioSource> availableSources_;
    SystemAudioSource selectedSource_;
    bool includeMicrophone_ = true;
    std::atomic<float> currentLevel_{0};
    std::atomic<bool> levelPublicationQueued_{false};

    // Start and stop never overlap. The sound server's loop thread runs the
    // sample path only while `captures_` hold streams.
    std::mutex runMutex_;
    std::vector<std::unique_ptr<Capture>> captures_;
    std::vector<std::unique_ptr<DualAudioStreamMixer>> applicationChain_;
    std::vector<std::vector<float>> chainOut_;
    std::unique_ptr<DualAudioStreamMixer> mixer_;
    std::vector<float> chunk_;
    std::size_t liveSystemStreams_ = 0; // the loop thread's, while streams run
    std::optional<std::filesystem::path> outputFileURL_;

    std::mutex fileWriteLock_; // guards outputFile_ and writeFailed_
    std::unique_ptr<WavFileWriter> outputFile_;
    bool writeFailed_ = false;

    CaptureStatePublisher publisher_{stateDidChange};
};

} // namespace nembit
