#pragma once

#include "app/TranscriptionQuality.h"
#include "transcription/OnDeviceTranscript.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nembit {

class DiarisationEngine;
class SpeechModelRuntime;
class SystemSpeechTranscriber;
struct SpokenLanguage;

// Owns the on-device Whisper recogniser: where its models live, whether one is complete, its
// download with an integrity check, the loaded model, and transcription with its fallbacks.
// Blocking calls meant for a background thread; state is guarded, so calls may overlap, and the
// busy flag keeps a second download or load out while one runs.
class OnDeviceSpeechEngine {
public:
    using Progress = std::function<void(double fraction)>;
    // Loads a model file; throws when it is not a usable model.
    using RuntimeFactory = std::function<std::shared_ptr<SpeechModelRuntime>(const std::filesystem::path& modelFile)>;

    struct Dependencies {
        std::optional<std::filesystem::path> documents; // none: the user has no Documents folder
        std::string hubBaseUrl;                         // empty: the public model hub
        RuntimeFactory makeRuntime;                     // empty: our Whisper runtime
        std::shared_ptr<SystemSpeechTranscriber> systemSpeech; // none: the last fallback fails to start
        DiarisationEngine* diarisation = nullptr;              // none: the shared one
    };

    explicit OnDeviceSpeechEngine(Dependencies dependencies);
    ~OnDeviceSpeechEngine();
    OnDeviceSpeechEngine(const OnDeviceSpeechEngine&) = delete;
    OnDeviceSpeechEngine& operator=(const OnDeviceSpeechEngine&) = delete;

    static OnDeviceSpeechEngine& shared();
    // The system recogniser that the last fallback uses; installed once at start-up.
    void setSystemSpeech(std::shared_ptr<SystemSpeechTranscriber> systemSpeech);

    // The files of the public model hub that make up a model; empty for a name we do not know.
    static std::vector<std::string> hubFiles(std::string_view modelName);
    static bool isSafeModelName(std::string_view name);
    // The models this computer can run: the accurate one needs 4 GiB of memory.
    static std::vector<std::string> supportedModels();

    std::optional<std::filesystem::path> modelFolderURL(std::string_view name) const;
    std::optional<std::filesystem::path> downloadMetadataFolderURL(std::string_view name) const;

    // File-system checks: any thread, never throw.
    bool isModelDownloaded(std::string_view name) const;
    std::int64_t modelSizeOnDisk(std::string_view name) const;
    static std::string sizeText(std::int64_t bytes);
    static std::string storedModelNote(std::int64_t bytes, bool mentionRedownload);

    void deleteModel(const std::string& name);
    // Downloads end early when `stop` is requested or the app quits.
    std::filesystem::path downloadModel(const std::string& name, const Progress& progress, std::stop_token stop = {});
    void ensureModelDownloaded(const std::string& name, const Progress& progress, std::stop_token stop = {});
    void fetchModel(const std::string& name, const Progress& progress, std::stop_token stop = {});
    // Removes the empty partial files that downloads which never received a byte left behind;
    // at start, before any download runs.
    void removeEmptyPartialDownloads() const;
    void loadModel(const std::string& name, const Progress& progress = {});

    bool isModelLoaded() const;
    bool isModelDownloading() const;
    std::optional<std::string> loadedModelName() const;

    // Transcribes a recording on this computer; throws only when the system recogniser, the
    // last fallback, fails too, or MainLoopStopped when the app quits meanwhile: every step ends
    // within about a second of audio then, and no fallback starts.
    // Without `fetchMissingModel` only a model already on the disk is used.
    OnDeviceTranscript transcribeWithSpeakers(const std::filesystem::path& audio, const std::vector<std::string>& vocabulary,
                                              const std::string& localeIdentifier, const SpokenLanguage& language,
                                              bool diarise, TranscriptionQuality quality, const Progress& progress = {},
                                              bool fetchMissingModel = true);
    std::pair<std::string, std::vector<WordTimestamp>> transcribe(const std::filesystem::path& audio,
                                                                  const std::vector<std::string>& vocabulary,
                                                                  const std::string& localeIdentifier,
                                                                  const SpokenLanguage& language);

    // The recording as 16 kHz mono samples, channels summed; none when it cannot be read. Throws
    // MainLoopStopped once `stop` is requested.
    static std::optional<std::vector<float>> loadSamples(const std::filesystem::path& audio,
                                                         const std::stop_token& stop = {});

private:
    struct Pipeline;
    void forget();
    // Clears the busy flag and wakes the transcriptions waiting for it; under the lock.
    void endBusy();
    // Waits until no download or load holds the busy flag; false when none held it. Throws
    // MainLoopStopped once `stop` is requested.
    bool waitWhileBusy(const std::stop_token& stop);
    void checkBeforeLoading(const std::string& name);
    std::shared_ptr<Pipeline> pipelineFor(const std::string& name) const;
    OnDeviceTranscript systemSpeechRoute(const std::filesystem::path& audio, const std::string& locale, bool diarise,
                                         const std::stop_token& stop);

    Dependencies deps_;
    mutable std::mutex mutex_;
    std::condition_variable_any idle_;
    std::shared_ptr<Pipeline> pipe_;
    bool isModelLoaded_ = false;
    bool isModelDownloading_ = false;
    std::optional<std::string> loadedModelName_;
};

} // namespace nembit
