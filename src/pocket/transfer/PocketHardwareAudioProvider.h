#pragma once

#include "base/Signal.h"
#include "base/Uuid.h"
#include "capture/AudioCaptureProvider.h"
#include "library/AudioRecordingSession.h"
#include "pocket/link/PocketDownload.h"
#include "pocket/link/PocketFile.h"
#include "pocket/link/PocketLink.h"
#include "pocket/link/PocketTransferClaim.h"
#include "pocket/transfer/PocketCopyTries.h"
#include "pocket/transfer/PocketLinkState.h"
#include "pocket/transfer/PocketWiFiEndpoint.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

namespace nembit {

class Clock;
class Executor;
class RecordingStore;
class TimerHandle;
class TranscriptionQueue;
class UserDefaults;

// What the card source needs of the app around it.
struct PocketHardwareAudioProviderDeps {
    PocketLink& link;
    Executor& main;
    // Card workers of their own: the runs block while the card answers.
    Executor& cardWorker;
    Clock& clock;
    UserDefaults& defaults;
    RecordingStore& store;
    TranscriptionQueue& queue;
    // Where copies land first (private, on the library's file system), the
    // library's audio folder, and the transfer log's folder.
    std::filesystem::path temporaryFolder;
    std::filesystem::path recordingsFolder;
    std::filesystem::path reportsFolder;
    PocketWiFiEndpoint wifiEndpoint;
    std::function<bool()> deleteAfterTransfer;
    std::function<std::string()> theme;
};

// The Pocket card as an audio source: it mirrors the link for the card's
// screens, runs sync runs that copy every new recording into the library and
// queue it, copies one recording as its capture entry, and runs the card
// commands. Published state lives on the main thread and is announced by
// `changed`; the runs work on the card workers and hop to the main thread
// for every published write. Its owner lets the card workers finish (quit,
// then join them) before it goes.
class PocketHardwareAudioProvider final : public AudioCaptureProvider {
public:
    static constexpr double wifiAboveSeconds = 120.0;
    static constexpr double stallSeconds = 20.0;
    static constexpr double connectSeconds = 6.0;
    static constexpr const char* importedStorageKey = "pocket.importedFileIDs";
    static constexpr const char* localNetworkBlockedKey = "pocket.localNetworkBlocked";

    explicit PocketHardwareAudioProvider(PocketHardwareAudioProviderDeps deps);
    ~PocketHardwareAudioProvider() override;
    PocketHardwareAudioProvider(const PocketHardwareAudioProvider&) = delete;
    PocketHardwareAudioProvider& operator=(const PocketHardwareAudioProvider&) = delete;

    // The app's card source, once the composition root installed it; null before.
    static PocketHardwareAudioProvider* shared();
    static void installShared(PocketHardwareAudioProvider* provider);

    // AudioCaptureProvider: the one-recording copy.
    std::string id() const override { return std::string(captureProviderId::pocketHardware); }
    std::string deviceName() const override { return "Pocket card"; }
    AudioCaptureType captureType() const override { return AudioCaptureType::hardwareDump; }
    AudioCaptureState state() const override;
    // Throws PocketTransferError busy while a copy or a sync run holds the card. Recordings given up
    // after their tries are tried again by a run once the copy ends.
    std::shared_ptr<AudioCaptureEventStream> start() override;
    std::optional<std::filesystem::path> stop() override;
    std::optional<AudioRecordingSession> recordingOf(const std::filesystem::path& file) const override;
    // The last copy found the card's first recording in the library already, and copied nothing.
    bool lastRunFoundNothingNew() const override;

    // Published state, main thread.
    Signal<> changed;
    const PocketLinkState& linkState() const { return linkState_; }
    std::optional<int> batteryPercent() const { return batteryPercent_; }
    const std::optional<std::string>& firmware() const { return firmware_; }
    const std::optional<std::string>& lastTransferNote() const { return lastTransferNote_; }
    const std::optional<AudioRecordingSession>& installedSession() const { return installedSession_; }
    bool isBusy() const { return isBusy_; }
    bool isHardwareRecording() const { return isHardwareRecording_; }
    std::optional<PocketRecordingMode> hardwareRecordingMode() const { return hardwareRecordingMode_; }
    const std::optional<std::string>& hardwareRecordingNote() const { return hardwareRecordingNote_; }
    bool keyAccepted() const { return keyAccepted_; }
    const std::vector<PocketFile>& cardFiles() const { return cardFiles_; }
    std::optional<std::int64_t> storageFreeMB() const { return storageFreeMB_; }
    std::optional<std::int64_t> storageTotalMB() const { return storageTotalMB_; }
    bool isAutoSyncing() const { return isAutoSyncing_; }
    const std::optional<std::string>& autoSyncStatus() const { return autoSyncStatus_; }
    int copiedCount() const { return copiedCount_; }
    // Every recording the card listed was in the library at the end of the last sync run.
    bool holdsNothingNew() const { return holdsNothingNew_; }
    // The name the connected card gave, if one is connected.
    const std::optional<std::string>& connectedCardName() const { return deps_.link.report().connectedName; }
    const std::set<std::string>& deletingFileIDs() const { return deletingFileIDs_; }
    // Why the last try to copy a card recording failed, by its id, in the card's own sentences; gone once it is copied.
    const std::map<std::string, std::string>& notCopied() const { return notCopied_; }
    std::optional<PocketCopyRoute> copyRoute() const { return copyRoute_; }
    std::optional<PocketAwaiting> awaiting() const { return awaiting_; }
    bool isLocalNetworkBlocked() const { return isLocalNetworkBlocked_; }

    // The connect button: asks a connected card for its battery, or starts the link. Main thread.
    void syncNow();
    // Quitting, main thread: a sync run or copy under way stops at its next step and a transfer
    // in progress is cut; `done` runs on the main thread once no card work is left, or after
    // `limit`. No card work starts afterwards.
    void finishBeforeQuit(std::chrono::milliseconds limit, std::function<void()> done);
    // The same without waiting, from any thread: what the owner does before it joins the card workers.
    void stopCardWork();
    bool isQuitting() const { return quit_.stop_requested(); }
    // A sync run on a card worker; `done` runs on the main thread when it has ended.
    // "Sync all" (`userAsked`) also retries copies set aside as unreadable, and those given up after their tries.
    void syncAll(std::function<void()> done = {}, bool userAsked = true);
    // The sync run itself; blocking, from a card worker.
    void syncPendingFiles(bool userAsked = false);

    // Card commands; each returns at once and ends as published state.
    void deleteFromCard(const PocketFile& file);
    void startCardRecording();
    void stopCardRecording();
    void refreshFiles(std::function<void()> done = {});
    void requestBattery();

    // The shared copy operations.
    bool isAlreadyImported(const PocketFile& file) const;
    // How many of the listed card files are not yet in the library.
    std::size_t notYetImportedCount() const;
    void markImported(const PocketFile& file);
    // A private, exclusively created file for the copy.
    std::filesystem::path temporaryTransferURL(const PocketFile& file) const;
    static std::string foundText(std::size_t count);
    static std::string copyProgressText(std::size_t index, std::size_t count);
    static std::string wifiProgressText(double fraction);
    static std::string bluetoothProgressText(double fraction);
    // Said of a recording whose automatic tries all failed.
    static std::string givenUpText();
    // "truncated(received: 51200, expected: 64000)".
    static std::string verdictText(const PocketDownload::Verdict& verdict);

private:
    // Card work in flight, shared with the tasks so one that outlives nothing still counts down.
    struct CardTasks {
        std::mutex mutex;
        int running = 0;
        std::function<void()> whenIdle;
    };

    void onMain(std::function<void()> write);
    // Throws MainLoopStopped once the app quits; with `untilQuit` also when this source quits.
    template <typename T>
    T onMainAndWait(std::function<T()> work, bool untilQuit = true);
    // Runs `task` on a card worker, or `ifGone` there when this source has gone by then; the
    // work counts as in flight until it has ended.
    void onCardWorker(std::function<void()> task, std::function<void()> ifGone = {});
    void settleQuit();
    // Arms the one timer that starts a run when the next recording waiting for another try is due. Main thread.
    void armRetry();
    // What a run did, for its end.
    struct RunTally {
        int copied = 0;
        std::vector<PocketDeletion> outcomes;
    };
    void runSync(bool userAsked);
    // Works out on the card worker whether every listed recording is in the library, and publishes it.
    void publishHoldsNothingNew(const std::vector<PocketFile>& listed);
    // Copies, imports, queues and deletes each pending file in turn; throws MainLoopStopped on quit.
    void copyPending(const std::vector<PocketFile>& pending, RunTally& tally);
    void followLink();
    void publish(std::function<void()> write);
    void setCaptureState(AudioCaptureState state);
    void publishCopyRoute(std::optional<PocketCopyRoute> route);
    void updateLocalNetworkBlocked(const std::exception* error);
    void log(const std::string& text) const;
    std::set<std::string> importedIDs() const;
    // The "date/name" ids that file names in the audio folder mark as imported.
    std::unordered_set<std::string> importedNames() const;
    bool isImported(const PocketFile& file, const std::set<std::string>& ids,
                    const std::unordered_set<std::string>& names) const;
    // A progress closure that posts `text` of the fraction at most once per whole percent.
    std::function<void(double)> progressPoster(std::string (*text)(double));
    std::shared_ptr<PocketDownload> bluetoothCopy(const PocketFile& file, const std::filesystem::path& to,
                                                  const std::function<void(double)>& progress);
    void runOneCopy(std::shared_ptr<AudioCaptureEventStream> stream, PocketTransferClaim::Token token,
                    bool retryGivenUp);
    // The copy has let go of the card: the stream goes, and what waits for another try follows.
    void copyEnded(const std::shared_ptr<AudioCaptureEventStream>& stream, bool retryGivenUp);
    void runRecordingCommand(bool start);
    void deleteOnceSaved(const PocketFile& file, std::filesystem::path audio, std::optional<std::string> routeNote);

    PocketHardwareAudioProviderDeps deps_;
    PocketCopyTries copyTries_{deps_.defaults};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::stop_source quit_;
    std::shared_ptr<CardTasks> cardTasks_ = std::make_shared<CardTasks>();
    // Main thread.
    std::function<void()> quitDone_;
    std::unique_ptr<TimerHandle> quitTimer_;
    std::unique_ptr<TimerHandle> retryTimer_;
    std::vector<Connection> connections_;
    Connection savedWatch_;
    Connection writtenWatch_;

    PocketTransferClaim transferClaim_;
    PocketTransferClaim autoSyncClaim_;
    mutable std::mutex mutex_;
    AudioCaptureState state_;
    std::shared_ptr<AudioCaptureEventStream> eventStream_;
    std::optional<std::filesystem::path> completedFileURL_;
    std::optional<AudioRecordingSession> completedSession_;
    bool foundNothingNew_ = false;
    // Copies that did not decode, this process: a new listing leaves them, "Sync all" retries.
    std::set<std::string> setAside_;
    mutable std::mutex importedMutex_;

    // Main thread.
    PocketLinkState linkState_;
    std::optional<int> batteryPercent_;
    std::optional<std::string> firmware_;
    std::optional<std::string> lastTransferNote_;
    std::optional<AudioRecordingSession> installedSession_;
    bool isBusy_ = false;
    bool isHardwareRecording_ = false;
    std::optional<PocketRecordingMode> hardwareRecordingMode_;
    std::optional<std::string> hardwareRecordingNote_;
    bool keyAccepted_ = false;
    // The copy's failure that said this computer holds no key for the card, until the card accepts one.
    std::optional<std::string> missingKeyCopyFailure_;
    std::vector<PocketFile> cardFiles_;
    std::optional<std::int64_t> storageFreeMB_;
    std::optional<std::int64_t> storageTotalMB_;
    bool isAutoSyncing_ = false;
    std::optional<std::string> autoSyncStatus_;
    int copiedCount_ = 0;
    bool holdsNothingNew_ = false;
    std::set<std::string> deletingFileIDs_;
    std::map<std::string, std::string> notCopied_;
    std::optional<PocketCopyRoute> copyRoute_;
    std::optional<PocketAwaiting> awaiting_;
    bool isLocalNetworkBlocked_ = false;
    unsigned long long followedListings_ = 0;
};

} // namespace nembit
