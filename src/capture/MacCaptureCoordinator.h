#pragma once

#include "base/Signal.h"
#include "base/Uuid.h"
#include "capture/CaptureClaims.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

class AppSettings;
class AudioArchiveUploader;
class AudioFileImporter;
class CaptureSources;
class Clock;
class CurrentMeetingFinder;
class NoteGenerator;
class ProcessingTracker;
class RecordingStore;
class SessionTokenSource;
class TeamsCardSender;
class TimerHandle;
struct AudioRecordingSession;
class AudioEventStream;
class CaptureEventConsumer;

// Which live source the next recording uses.
enum class MacCaptureMode { systemAudio, microphoneOnly };

// "App audio" / "Microphone only": the mode's display label and stored value.
std::string_view displayLabel(MacCaptureMode mode);

// Microphone authorisation as the platform reports it.
enum class MicrophoneAuthorisation { notDetermined = 0, restricted = 1, denied = 2, authorised = 3 };

// Runs a live recording from the record action to a stored recording with
// waveform, calendar match and notes, then the archive and Teams deliveries.
// Everything here is used on the main thread; views observe `changed` and
// read the accessors.
class MacCaptureCoordinator {
public:
    // What the coordinator works with. Every reference must outlive it.
    struct Dependencies {
        CaptureSources& sources;
        AppSettings& settings;
        RecordingStore& store;
        ProcessingTracker& tracker;
        NoteGenerator& notes;
        CurrentMeetingFinder& calendar;
        AudioArchiveUploader& archive;
        TeamsCardSender& teams;
        SessionTokenSource& account;
        AudioFileImporter& importer;
        Clock& clock;
        // The service address handed to the archive upload.
        std::string serviceBaseURL;
    };

    explicit MacCaptureCoordinator(Dependencies deps);
    ~MacCaptureCoordinator();
    MacCaptureCoordinator(const MacCaptureCoordinator&) = delete;
    MacCaptureCoordinator& operator=(const MacCaptureCoordinator&) = delete;

    static MacCaptureCoordinator& shared();

    // Fires after every assignment of a published field.
    Signal<> changed;

    // ---- Published state
    CaptureSources& sources() const { return deps_.sources; }
    MacCaptureMode captureMode() const { return captureMode_; }
    void setCaptureMode(MacCaptureMode mode);
    const std::string& selectedTemplate() const { return selectedTemplate_; }
    void setSelectedTemplate(std::string name);
    const std::optional<Uuid>& selectedFolderId() const { return selectedFolderId_; }
    void setSelectedFolderId(std::optional<Uuid> folder);
    const std::optional<Uuid>& contextFolderId() const { return contextFolderId_; }
    void setContextFolderId(std::optional<Uuid> folder);
    bool consentPending() const { return consentPending_; }
    const std::optional<std::string>& endedEarly() const { return endedEarly_; }
    MicrophoneAuthorisation microphoneStatus() const { return microphoneStatus_; }
    bool isRecording() const { return isRecording_; }
    bool isStartingRecording() const { return isStartingRecording_; }
    bool isProcessing() const { return isProcessing_; }
    double elapsedSeconds() const { return elapsedSeconds_; }
    float currentLevel() const { return currentLevel_; }
    const std::string& statusMessage() const { return statusMessage_; }
    // The audio-file importer writes its stage texts here.
    void setStatusMessage(std::string text);
    const std::optional<std::string>& lastError() const { return lastError_; }
    bool showingFileImporter() const { return showingFileImporter_; }
    void setShowingFileImporter(bool showing);
    bool consentAskedThisLaunch() const { return consentAskedThisLaunch_; }

    // ---- Recording
    void startRecording();
    void stopRecording();
    void acceptConsent();
    void declineConsent();
    void beginRecording();
    void restoreFolderSelection();
    bool shouldAskConsent() const;
    std::vector<std::string> templateChoices() const;

    // ---- Sources and permissions
    void refreshSources(std::function<void()> done = {});
    void refreshMicrophoneStatus();
    void requestMicrophoneAccess(std::function<void()> done = {});
    bool isMicrophoneAuthorised() const;
    bool hasScreenRecordingAccess() const;
    void openScreenRecordingSettings();
    void openMicrophoneSettings();

    // ---- Finishing
    // Turns a written file into a stored recording; `done` runs when the
    // finishing has ended (at once when the file was already claimed).
    void finishCapture(const std::filesystem::path& fileURL, std::function<void()> done = {});
    void deliverAfterRecording(const Uuid& id, const std::filesystem::path& audioURL, bool notesWritten,
                               std::function<void(std::vector<std::string>)> done);
    void importAudioFiles(std::vector<std::filesystem::path> files, std::optional<Uuid> folder);
    void reportStage(const Uuid& id, const std::string& stage);

private:
    struct Finishing;
    struct ImportRun;

    void publish();
    void startTimer();
    void stopTimer();
    void tick();
    void consume(std::shared_ptr<AudioEventStream> stream);
    void endCapture(MacCaptureMode mode);
    std::string sourceName(MacCaptureMode mode) const;
    std::string deviceName(MacCaptureMode mode) const;
    void failStart(const std::string& description);
    void finishStep(std::shared_ptr<Finishing> run);
    void importNext(std::shared_ptr<ImportRun> run);
    AudioRecordingSession* held(const Uuid& id) const;

    Dependencies deps_;
    std::shared_ptr<bool> alive_;

    MacCaptureMode captureMode_ = MacCaptureMode::systemAudio;
    std::string selectedTemplate_;
    std::optional<Uuid> selectedFolderId_;
    std::optional<Uuid> contextFolderId_;
    bool consentPending_ = false;
    std::optional<std::string> endedEarly_;
    MicrophoneAuthorisation microphoneStatus_ = MicrophoneAuthorisation::notDetermined;
    bool isRecording_ = false;
    bool isStartingRecording_ = false;
    bool isProcessing_ = false;
    double elapsedSeconds_ = 0;
    float currentLevel_ = 0;
    std::string statusMessage_ = "Ready to record";
    std::optional<std::string> lastError_;
    bool showingFileImporter_ = false;
    bool consentAskedThisLaunch_ = false;
    // Nothing remembered; remembered no folder; or remembered a folder.
    std::optional<std::optional<Uuid>> studioFolderBeforeContext_;
    std::unique_ptr<TimerHandle> timer_;
    std::shared_ptr<CaptureEventConsumer> streamTask_;
    CaptureClaims captureClaims_;
    std::vector<Connection> cancellables_;
};

} // namespace nembit
