#pragma once

#include "base/Error.h"
#include "capture/CaptureStatePublisher.h"
#include "capture/SystemAudioProvider.h"
#include "platform/audio/PulseConnection.h"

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
class WavFileWriter;

// The system-audio source: records what the computer plays (the default
// output's monitor) or what one meeting or browser application plays (the
// monitors of its playback streams), with the microphone mixed in when asked,
// into a 16 kHz mono 16-bit WAV file in the Recordings folder.
//
// Recording an application follows it: playback streams it opens later are
// picked up, while it has none the recording holds silence, and it ends by
// itself, keeping the audio, once the application has quit.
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
    // Connects to the sound server; opens no stream.
    void prepare() override;
    std::optional<double> secondsSinceFirstAudio() const override;
    std::optional<std::string> endedUnexpectedly() const override;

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
    std::unique_ptr<Capture> openCapture(const std::shared_ptr<PulseConnection>& connection, const Target& target,
                                         std::size_t inputIndex);
    // runMutex_ held; adds a running capture to the sample path.
    void attach(std::unique_ptr<Capture> capture);
    // ---- the sample path: the sound server's loop thread, its lock held
    void handleSamples(Capture& capture, const float* interleaved, std::size_t frames);
    void take(Capture& capture, std::span<const float> samples);
    // One stretch of the file: the bed (the output's own sound, or silence
    // while following an application) with the application's waiting sound added.
    void mixBed(std::span<const float> bed);
    void writeSamples(std::span<const float> chunk);
    void handleStreamStop(Capture& capture, const std::string& reason);
    void publishLevel(float level);
    // ---- following an application
    void queueReconcile();
    // Drops the streams that ended, opens those the application started, and
    // ends the recording once the application has quit.
    void reconcile();
    bool applicationRuns(PulseConnection& connection) const;
    // runMutex_ held: stops every stream, so no sample arrives after it.
    void stopStreams();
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
    std::optional<std::string> endedUnexpectedly_;
    std::atomic<float> currentLevel_{0};
    std::atomic<bool> levelPublicationQueued_{false};
    std::atomic<bool> reconcileQueued_{false};

    // Start, stop and following never overlap. The list of captures changes
    // only with the sound server's loop lock also held, so the sample path
    // always sees a whole list.
    std::mutex runMutex_;
    std::shared_ptr<PulseConnection> connection_;
    std::unique_ptr<PulseConnection::Subscription> subscription_;
    std::optional<std::string> followed_; // the application's bundle identifier
    std::vector<std::unique_ptr<Capture>> captures_;
    std::unique_ptr<DualAudioStreamMixer> mixer_;
    std::vector<float> bedOut_;
    std::vector<float> chunk_;
    std::optional<std::filesystem::path> outputFileURL_;
    // When the run's first samples arrived from any of its streams, on the clock's monotonic
    // seconds; negative before them.
    std::atomic<double> firstAudioAt_{-1};

    std::mutex fileWriteLock_; // guards outputFile_ and writeFailed_
    std::unique_ptr<WavFileWriter> outputFile_;
    bool writeFailed_ = false;

    CaptureStatePublisher publisher_{stateDidChange};
};

} // namespace nembit
