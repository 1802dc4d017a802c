#pragma once

#include "base/Date.h"
#include "base/Signal.h"
#include "base/Uuid.h"
#include "capture/CaptureClaims.h"
#include "platform/audio/CapturePermissions.h"

#include <chrono>
#include <filesystem>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

class AccountManager;
class AppSettings;
class AudioCaptureEventStream;
class AudioCaptureProvider;
class CalendarManager;
class Clock;
class CloudflareR2Uploader;
class Executor;
class MicrophoneProvider;
class NoteGenerator;
class ProcessingTracker;
class RecordingStore;
class SystemAudioProvider;
class TeamsWebhookDispatcher;
class TimerHandle;
struct AudioRecordingSession;
struct ImportOutcome;

// Which source the next recording uses: a live one, or a copy of the
// recording the Pocket card holds.
enum class CaptureMode { systemAudio, microphoneOnly, pocketCard };

// "App audio" / "Microphone only" / "Pocket card": the mode's display label.
std::string_view displayLabel(CaptureMode mode);

// Runs a live recording from the record action to a stored recording with
// waveform, calendar match and notes, then the archive and Teams deliveries.
// Everything here is used on the main thread; views observe `changed` and
// read the accessors. The level and the clock move many times a second and
// have signals of their own, so `changed` means the state itself changed.
class CaptureCoordinator {
public:
    // Imports one outside audio file into the library with its notes,
    // reporting stage texts; `done` gets the stored recording or the error.
    using ImportFile = std::function<void(
        const std::filesystem::path& file, std::optional<Uuid> folder, std::function<void(const std::string&)> status,
        std::function<void(std::optional<AudioRecordingSession> recording, std::vector<std::string> problems,
                           std::exception_ptr error)>
            done)>;

    // What the coordinator works with. Every reference must outlive it.
    struct Dependencies {
        MicrophoneProvider& micProvider;
        SystemAudioProvider& systemProvider;
        CapturePermissions& permissions;
        AppSettings& settings;
        AccountManager& account;
        RecordingStore& store;
        ProcessingTracker& tracker;
        NoteGenerator& notes;
        CalendarManager& calendar;
        CloudflareR2Uploader& archive;
        TeamsWebhookDispatcher& teams;
        Clock& clock;
        // Where the sources' blocking start and stop run, one after another
        // in the order asked (a serial queue in the app).
        Executor& work;
        // Where a finished file is measured.
        Executor& fileWork;
        // Whether new recordings are archived now.
        std::function<bool()> canArchive;
        ImportFile importFile;
        // The service address handed to the archive upload.
        std::string serviceBaseURL;
        // The Pocket card as a source, when the app has one: it copies one
        // recording off the card, and the copy goes to the transcription
        // queue as the card's sync runs send theirs.
        AudioCaptureProvider* cardProvider = nullptr;
        // Adds a copied recording to the library and queues it with a
        // template; answers the queue's result ("queued", "not added", ...).
        std::function<std::string(const AudioRecordingSession&, const std::string& templateName)> queueCardCopy;
        // The card's name as the card screens show it ("Office card"); "Pocket card" when not given.
        std::function<std::string()> cardName;
    };

    explicit CaptureCoordinator(Dependencies deps);
    ~CaptureCoordinator();
    CaptureCoordinator(const CaptureCoordinator&) = delete;
    CaptureCoordinator& operator=(const CaptureCoordinator&) = delete;

    // The app's coordinator, built on first use by the factory that start-up
    // installs (it wires the production services).
    static CaptureCoordinator& shared();
    static void installSharedFactory(std::function<std::unique_ptr<CaptureCoordinator>()> factory);

    // Fires after every assignment of a published field but the level and the clock.
    Signal<> changed;
    // An import run has ended, with what became of each of its files.
    Signal<const ImportOutcome&> importEnded;
    // The level moved: at most once per frame of the level view.
    Signal<> levelChanged;
    // The recording's clock moved on.
    Signal<> elapsedChanged;

    // ---- Published state
    MicrophoneProvider& micProvider() const { return deps_.micProvider; }
    SystemAudioProvider& systemProvider() const { return deps_.systemProvider; }
    CaptureMode captureMode() const { return captureMode_; }
    // Ignores the card's mode when the app has no card source.
    void setCaptureMode(CaptureMode mode);
    bool hasCardSource() const { return deps_.cardProvider != nullptr; }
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
    // A copy off the card runs: it ends by itself, and nothing stops it.
    bool isCopyingFromCard() const { return isRecording_ && streamMode_ == CaptureMode::pocketCard; }
    bool isStartingRecording() const { return isStartingRecording_; }
    bool isProcessing() const { return isProcessing_; }
    // A run of audio-file imports is under way (it counts as processing too).
    bool isImporting() const { return isImporting_; }
    double elapsedSeconds() const { return elapsedSeconds_; }
    float currentLevel() const { return currentLevel_; }
    const std::string& statusMessage() const { return statusMessage_; }
    // The audio-file importer writes its stage texts here.
    void setStatusMessage(std::string text);
    const std::optional<std::string>& lastError() const { return lastError_; }
    bool showingFileImporter() const { return showingFileImporter_; }
    void setShowingFileImporter(bool showing);
    bool consentAskedThisLaunch() const { return consentAskedThisLaunch_; }
    // The card's name as the card screens show it.
    std::string cardName() const;

    // ---- Recording
    void startRecording();
    void stopRecording();
    void acceptConsent();
    void declineConsent();
    void beginRecording();
    void restoreFolderSelection();
    bool shouldAskConsent() const;
    // Whether a record action now shows the consent sheet: a copy off the card records no one.
    bool startAsksConsent() const;
    std::vector<std::string> templateChoices() const;

    // ---- Sources and permissions
    void refreshSources();
    void refreshMicrophoneStatus();
    // Asks off the main thread; `done` runs on the main thread afterwards.
    void requestMicrophoneAccess(std::function<void()> done = {});
    bool isMicrophoneAuthorised() const;
    bool hasScreenRecordingAccess() const;
    void openScreenRecordingSettings();
    void openMicrophoneSettings();

    // ---- Quitting
    // Ends a recording that runs or is starting so the app can quit without
    // losing it: `done` runs on the main thread once the recording is stored
    // with its title, template, client and waveform (at once when nothing
    // records), and at the latest after `limit`.
    void finishBeforeQuit(std::chrono::milliseconds limit, std::function<void()> done);
    bool isQuitting() const { return static_cast<bool>(quitDone_); }
    // Whether a recording runs, is starting, or is not yet stored with its waveform.
    bool hasRecordingToStore() const {
        return isRecording_ || isStartingRecording_ || collecting_ > 0 || measuring_ > 0;
    }

    // ---- Finishing
    // Turns a written file into a stored recording made at `capturedAt` (now
    // when not given); `done` runs when the finishing has ended (at once when
    // the file was already claimed).
    void finishCapture(const std::filesystem::path& fileURL, std::function<void()> done = {},
                       std::optional<Date> capturedAt = std::nullopt);
    // `done` receives the problem texts, empty when all went well.
    void deliverAfterRecording(const Uuid& id, const std::filesystem::path& audioURL, bool notesWritten,
                               std::function<void(std::vector<std::string>)> done);
    void importAudioFiles(std::vector<std::filesystem::path> files, std::optional<Uuid> folder);
    void reportStage(const Uuid& id, const std::string& stage);

private:
    struct Finishing;
    struct Delivery;
    struct ImportRun;
    struct Take;

    void publish();
    void setLevel(float level);
    AudioCaptureProvider& provider(CaptureMode mode) const;
    std::string sourceName(CaptureMode mode) const;
    std::string deviceName(CaptureMode mode) const;
    // "the Pocket card", or the card's own name.
    std::string cardPhrase() const;
    void startTimer();
    void stopTimer();
    // The clock reads the time since the take's first audio.
    void updateElapsed();
    // Learns from the source when the take's first audio arrived, once it has.
    // `heard`: an audio event of the take has arrived, though its source may not say when.
    void noteFirstAudio(const std::shared_ptr<Take>& take, bool heard);
    void onStarted(CaptureMode mode, std::shared_ptr<AudioCaptureEventStream> stream);
    // A full disk is said once, by the error; the status line only names it.
    void onStartFailed(const std::string& description, bool diskFull = false);
    void consume(const std::shared_ptr<AudioCaptureEventStream>& stream, const std::shared_ptr<Take>& take);
    void showCardProgress(double fraction);
    void cardCopied(const std::shared_ptr<AudioCaptureEventStream>& stream, const std::filesystem::path& file);
    void endCardCopy(const std::shared_ptr<AudioCaptureEventStream>& stream);
    // The card's failure no longer holds: the status line and the notice stop saying it.
    void takeBackFailure(const std::string& sentence);
    void onStreamEnded(const std::shared_ptr<AudioCaptureEventStream>& stream, const std::optional<std::string>& error);
    void endedByItself();
    void collectFile(const std::shared_ptr<Take>& take, bool restoreWhenNoFile);
    void finishSaved(const std::shared_ptr<Finishing>& run);
    void finishWithNotes(const std::shared_ptr<Finishing>& run);
    void finishEnd(const std::shared_ptr<Finishing>& run);
    // While the status says "Not saved yet", it says `saved` (and the problems) once the library holds `id`.
    void sayOnceSaved(const Uuid& id, std::vector<std::string> problems, std::string saved);
    void deliverToTeams(const std::shared_ptr<Delivery>& run);
    void importNext(const std::shared_ptr<ImportRun>& run);
    // Says how one file's import ended, once the library's write that holds it has.
    void finishImport(const std::shared_ptr<ImportRun>& run, const Uuid& id, const std::string& title,
                      std::vector<std::string> problems);
    std::optional<AudioRecordingSession> held(const Uuid& id) const;
    void setStageIfShown(const Uuid& id, const std::string& text);
    // Runs the quit's `done` once nothing is left to store.
    void settleQuit();

    Dependencies deps_;
    std::shared_ptr<int> alive_;

    CaptureMode captureMode_ = CaptureMode::systemAudio;
    std::string selectedTemplate_;
    std::optional<Uuid> selectedFolderId_;
    std::optional<Uuid> contextFolderId_;
    bool consentPending_ = false;
    std::optional<std::string> endedEarly_;
    MicrophoneAuthorisation microphoneStatus_ = MicrophoneAuthorisation::notDetermined;
    bool isRecording_ = false;
    bool isStartingRecording_ = false;
    bool isProcessing_ = false;
    bool isImporting_ = false;
    double elapsedSeconds_ = 0;
    float currentLevel_ = 0;
    std::chrono::steady_clock::time_point lastLevelSignal_{};
    std::string statusMessage_ = "Ready to record";
    std::optional<std::string> lastError_;
    bool showingFileImporter_ = false;
    bool consentAskedThisLaunch_ = false;
    // Nothing remembered; remembered no folder; or remembered a folder.
    std::optional<std::optional<Uuid>> studioFolderBeforeContext_;
    std::unique_ptr<TimerHandle> timer_;
    // The running source's event stream and the mode it was started in.
    std::shared_ptr<AudioCaptureEventStream> streamTask_;
    CaptureMode streamMode_ = CaptureMode::systemAudio;
    // The running source's take: when its capture began and where its clock counts from.
    std::shared_ptr<Take> take_;
    CaptureClaims captureClaims_;
    // The whole percent the card copy's status line shows.
    int cardPercent_ = -1;
    // Files being collected from a source that are not yet stored.
    int collecting_ = 0;
    // Stored recordings whose waveform is still being measured.
    int measuring_ = 0;
    std::function<void()> quitDone_;
    std::unique_ptr<TimerHandle> quitTimer_;
    std::vector<Connection> cancellables_;
    // While the last recording is held in memory only: tells once a later save has it on disk.
    Connection savedLater_;
};

} // namespace nembit
