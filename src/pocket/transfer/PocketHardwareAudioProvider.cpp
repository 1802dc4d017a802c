/*
 * Copies recordings from a Pocket card into the library, over the card's Wi-Fi or Bluetooth, and
 * mirrors the card link's state for the screens. Work on the card runs as tasks on the card
 * worker: a sync run over the whole listing, a copy of one recording, or a short command. A sync
 * run and a single copy each hold a claim and look at the other's before they begin. Tasks change
 * the mirrored fields by posting to the main thread, while mutex_ guards the capture state, the
 * stream and the last result. Quitting asks the tasks to stop and waits for their count to reach
 * zero.
 */
#include "pocket/transfer/PocketHardwareAudioProvider.h"

#include "base/Clock.h"
#include "base/Error.h"
#include "base/Executor.h"
#include "base/Log.h"
#include "base/PrivateTemporaryFile.h"
#include "base/QuitStop.h"
#include "base/UserDefaults.h"
#include "capture/AudioCaptureEventStream.h"
#include "library/RecordingStore.h"
#include "pocket/link/PocketDeletion.h"
#include "pocket/link/PocketSyncLog.h"
#include "pocket/link/PocketTransferError.h"
#include "pocket/transfer/PocketImportError.h"
#include "pocket/transfer/PocketImporter.h"
#include "pocket/transfer/PocketWiFiTransfer.h"
#include "pocket/transfer/WiFiTransferError.h"
#include "transcription/TranscriptionQueue.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace nembit {

namespace fs = std::filesystem;
using Verdict = PocketDownload::Verdict;

namespace {

// Not an owner: whoever installs the provider keeps it alive, and the provider's destructor takes
// its own pointer out again.
std::atomic<PocketHardwareAudioProvider*> sharedProvider{nullptr};

// Cuts off rather than rounds: 0.999 gives 99, so a copy does not read 100% while that much is
// still missing.
int wholePercent(double fraction) { return static_cast<int>(fraction * 100); }

const char* flag(bool value) { return value ? "true" : "false"; }

// A Wi-Fi try only for a length that is a number and long enough.
bool goesOverWiFi(const PocketFile& file) {
    const auto seconds = file.knownSeconds();
    // Strictly above the limit: a recording of exactly wifiAboveSeconds goes over Bluetooth, as
    // does one whose length is not known.
    return seconds && *seconds > PocketHardwareAudioProvider::wifiAboveSeconds;
}

std::string describe(const std::exception& error) { return error.what(); }

} // namespace

// ---- creation and the followers

PocketHardwareAudioProvider::PocketHardwareAudioProvider(PocketHardwareAudioProviderDeps deps) : deps_(std::move(deps)) {
    // Remembered between launches, so the screen can say it before another Wi-Fi copy is tried;
    // updateLocalNetworkBlocked writes it.
    isLocalNetworkBlocked_ = deps_.defaults.boolean(localNetworkBlockedKey).value_or(false);
    // Given up before the app last ended: still said, still waiting for the user.
    for (const auto& id : copyTries_.givenUp()) notCopied_[id] = givenUpText();
    // The link publishes on the main thread; the mirrors take its values
    // shortly after, in the order it published them.
    std::weak_ptr<bool> alive = alive_;
    // The connection and the first look both happen in one main-thread task. Without the direct
    // call to followLink, values the link published before the connection would stay unseen until
    // its next change.
    deps_.main.post([this, alive] {
        if (alive.expired()) return;
        connections_.push_back(deps_.link.changed.connect([this] { followLink(); }));
        followLink();
    });
}

PocketHardwareAudioProvider::~PocketHardwareAudioProvider() {
    // Card work not yet started never starts.
    quit_.request_stop();
    // Tasks already posted to the main thread or the card worker hold weak pointers to this flag.
    // Once it is gone they skip their work instead of touching a destroyed provider.
    alive_.reset();
    PocketHardwareAudioProvider* self = this;
    // Clears the shared pointer only while it still names this provider; one installed since then
    // is left in place.
    sharedProvider.compare_exchange_strong(self, nullptr);
}

PocketHardwareAudioProvider* PocketHardwareAudioProvider::shared() { return sharedProvider.load(); }
void PocketHardwareAudioProvider::installShared(PocketHardwareAudioProvider* provider) { sharedProvider = provider; }

// Runs on the main thread at each change of the link. It copies the link's values into the mirrors
// and emits changed at most once, and only when some value really differs, so listeners are not
// woken for nothing.
void PocketHardwareAudioProvider::followLink() {
    PocketLink& link = deps_.link;
    bool any = false;
    auto mirror = [&any](auto& member, const auto& value) {
        if (member == value) return;
        member = value;
        any = true;
    };
    // The report follower; a copy in progress owns these three.
    if (!isBusy_) {
        const auto& report = link.report();
        // A connected link without a name in its report does not count as connected yet and falls
        // to the branch below, which shows connecting while the link runs.
        if (link.isConnected() && report.connectedName) {
            mirror(linkState_, PocketLinkState::connected(*report.connectedName));
            if (auto firmware = report.firmwareReported()) mirror(firmware_, std::optional<std::string>(firmware));
            // The link's latest reading wins over the one in the connection report. When neither
            // exists the last known percentage stays, and losing the connection does not clear it
            // either.
            auto battery = link.latestBatteryPercent();
            if (!battery) battery = report.batteryReported();
            if (battery) mirror(batteryPercent_, battery);
        } else {
            mirror(linkState_, link.isRunning() ? PocketLinkState::connecting() : PocketLinkState::notConnected());
        }
    }
    mirror(isHardwareRecording_, link.isHardwareRecording());
    mirror(awaiting_, link.awaiting());
    mirror(keyAccepted_, link.keyAccepted());
    // The card holds this computer's key now: the copy's word that it holds none is over.
    std::optional<std::string> resolved;
    // The exchange empties the remembered failure, so its end is announced once however often the
    // link reports an accepted key.
    if (keyAccepted_ && missingKeyCopyFailure_) resolved = std::exchange(missingKeyCopyFailure_, std::nullopt);
    if (auto battery = link.latestBatteryPercent()) mirror(batteryPercent_, battery);
    mirror(hardwareRecordingMode_, link.hardwareRecordingMode());
    mirror(storageFreeMB_, link.storageFreeMB());
    mirror(storageTotalMB_, link.storageTotalMB());
    // Compares the link's count of listings, not their content: a second listing with the same
    // files still gets past this check and starts a run.
    if (followedListings_ != link.cardFilesListings()) {
        followedListings_ = link.cardFilesListings();
        mirror(cardFiles_, link.cardFiles());
        // Not known for this listing until its sync run has looked.
        mirror(holdsNothingNew_, false);
        // Every listing with something in it is a chance to copy, the same one again included:
        // what a dropped card left uncopied is tried when it comes back.
        if (!cardFiles_.empty()) syncAll({}, false);
    }
    if (any) changed.emit();
    // Emitted after changed, so that a listener hearing of the resolved failure finds the mirrors
    // already up to date.
    if (resolved) failureResolved.emit(*resolved);
}

// ---- main-thread writes

void PocketHardwareAudioProvider::onMain(std::function<void()> write) {
    // The closure keeps a weak pointer and looks at it only when it runs, because the provider may
    // be destroyed between the post and its turn on the main thread.
    std::weak_ptr<bool> alive = alive_;
    deps_.main.post([alive, write = std::move(write)] {
        if (!alive.expired()) write();
    });
}

// The way for card tasks to change a mirrored field: the write and the changed signal run in the
// same main-thread task, so listeners read the new value. Unlike followLink it emits without
// comparing old and new.
void PocketHardwareAudioProvider::publish(std::function<void()> write) {
    onMain([this, write = std::move(write)] {
        write();
        changed.emit();
    });
}

// Blocks the calling card task until the main thread has answered. By default a quit request ends
// the wait; with untilQuit false it gets an empty stop token, so a quit alone does not cut it
// short. That matters where the main-thread work takes something this task must give back or
// follow up.
template <typename T>
T PocketHardwareAudioProvider::onMainAndWait(std::function<T()> work, bool untilQuit) {
    return answerFromMain<T>(deps_.main, std::move(work), untilQuit ? quit_.get_token() : std::stop_token());
}

// Runs a task on the card worker and counts it. The count sits in a shared object that each
// closure also holds, so it can still be lowered after the provider is gone. In that case ifGone
// runs instead of the task, for callers who left someone waiting.
void PocketHardwareAudioProvider::onCardWorker(std::function<void()> task, std::function<void()> ifGone) {
    auto tasks = cardTasks_;
    {
        std::lock_guard lock(tasks->mutex);
        // Counted before the post, so a task still waiting in the queue already makes the provider
        // busy for finishBeforeQuit.
        ++tasks->running;
    }
    std::weak_ptr<bool> alive = alive_;
    deps_.cardWorker.post([alive, tasks, task = std::move(task), ifGone = std::move(ifGone)] {
        if (!alive.expired()) task();
        else if (ifGone) ifGone();
        std::function<void()> idle;
        {
            std::lock_guard lock(tasks->mutex);
            // Only the task that brings the count to zero picks up whenIdle. It is copied under
            // the lock and called after it, so the callback is free to take the same mutex.
            if (--tasks->running == 0) idle = tasks->whenIdle;
        }
        if (idle) idle();
    });
}

// ---- quitting

void PocketHardwareAudioProvider::stopCardWork() {
    // The stop request comes first: when the link's waits end below, the task that wakes up
    // already sees the quit and does not go on to the next recording.
    quit_.request_stop();
    bool busy = false;
    {
        std::lock_guard lock(cardTasks_->mutex);
        busy = cardTasks_->running > 0;
    }
    // The waits for the card's bytes and readiness end now; what is left of a run stops at its next step.
    if (busy) deps_.link.stopTransfer();
}

// Calls done once the card worker is idle or the limit has passed, whichever comes first. A second
// call while the first is pending is ignored together with its own done.
void PocketHardwareAudioProvider::finishBeforeQuit(std::chrono::milliseconds limit, std::function<void()> done) {
    if (quitDone_) return;
    // A non-empty quitDone_ is the mark that a quit is pending, so an empty callback is replaced
    // by one that does nothing.
    quitDone_ = done ? std::move(done) : [] {};
    quit_.request_stop();
    std::weak_ptr<bool> alive = alive_;
    bool busy = false;
    {
        std::lock_guard lock(cardTasks_->mutex);
        busy = cardTasks_->running > 0;
        // Set under the same lock that reads the count. A task ending just after finds the
        // callback, and one that ended just before has already left the count at zero, so the idle
        // moment cannot slip between the two.
        cardTasks_->whenIdle = [this, alive] { onMain([this] { settleQuit(); }); };
    }
    if (!busy) {
        onMain([this] { settleQuit(); });
        return;
    }
    stopCardWork();
    // The way out when a task does not end in time. The callback is emptied before it is called,
    // so a settleQuit arriving later finds nothing to do.
    quitTimer_ = std::make_unique<TimerHandle>(deps_.clock.after(limit, [this, alive] {
        if (alive.expired() || !quitDone_) return;
        logLine("Nembit", "quitting before the Pocket card's transfer had stopped: it took too long");
        std::exchange(quitDone_, nullptr)();
    }));
}

void PocketHardwareAudioProvider::settleQuit() {
    if (!quitDone_) return;
    {
        std::lock_guard lock(cardTasks_->mutex);
        // Counted again, because another task may have been posted after the one that reported
        // idle. If so, that task calls whenIdle when it ends, and this runs once more.
        if (cardTasks_->running > 0) return;
    }
    if (quitTimer_) quitTimer_->cancel();
    quitTimer_.reset();
    std::exchange(quitDone_, nullptr)();
}

AudioCaptureState PocketHardwareAudioProvider::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

// Stores the state, then tells the open stream and, on the main thread, the listeners of
// stateDidChange. The stream pointer is copied so that yield runs without the lock, which state()
// and others need.
void PocketHardwareAudioProvider::setCaptureState(AudioCaptureState state) {
    std::shared_ptr<AudioCaptureEventStream> stream;
    {
        std::lock_guard lock(mutex_);
        state_ = state;
        stream = eventStream_;
    }
    if (stream) stream->yield(AudioCaptureEvent::stateChanged(state));
    onMain([this, state] { stateDidChange.emit(state); });
}

void PocketHardwareAudioProvider::publishCopyRoute(std::optional<PocketCopyRoute> route) {
    publish([this, route] { copyRoute_ = route; });
}

// Called after each Wi-Fi try. Null means the copy went through and clears the flag; a denied
// local network sets it.
void PocketHardwareAudioProvider::updateLocalNetworkBlocked(const std::exception* error) {
    bool blocked = false;
    if (error) {
        const auto* wifi = dynamic_cast<const WiFiTransferError*>(error);
        // Other failures, such as a card that did not answer, say nothing about the local network,
        // so the stored flag keeps its value.
        if (!wifi || wifi->which() != WiFiTransferError::Case::localNetworkDenied) return;
        blocked = true;
    }
    deps_.defaults.setBool(localNetworkBlockedKey, blocked);
    publish([this, blocked] { isLocalNetworkBlocked_ = blocked; });
}

void PocketHardwareAudioProvider::log(const std::string& text) const {
    appendPocketSyncLog(deps_.reportsFolder, text, deps_.clock.now());
}

// ---- texts

std::string PocketHardwareAudioProvider::foundText(std::size_t count) {
    return "Found " + std::to_string(count) + " new recording" + (count == 1 ? "" : "s") + " on the Pocket card…";
}

std::string PocketHardwareAudioProvider::copyProgressText(std::size_t index, std::size_t count) {
    // The index counts from zero: index 0 with count 3 reads "Copying 1 of 3".
    return "Copying " + std::to_string(index + 1) + " of " + std::to_string(count) + " from the Pocket card…";
}

std::string PocketHardwareAudioProvider::wifiProgressText(double fraction) {
    return "Copying over the card's Wi-Fi: " + std::to_string(wholePercent(fraction)) + "%";
}

std::string PocketHardwareAudioProvider::bluetoothProgressText(double fraction) {
    return "Copying over Bluetooth: " + std::to_string(wholePercent(fraction)) + "%";
}

std::string PocketHardwareAudioProvider::givenUpText() {
    return "Tried " + std::to_string(PocketCopyTries::limit) + " times in a row; Copy from card or Sync all tries again.";
}

std::string PocketHardwareAudioProvider::verdictText(const Verdict& verdict) {
    switch (verdict.kind) {
    case Verdict::Kind::nothingArrived: return "nothingArrived";
    case Verdict::Kind::endedWithoutSize: return "endedWithoutSize(received: " + std::to_string(verdict.received) + ")";
    case Verdict::Kind::complete: return "complete(received: " + std::to_string(verdict.received) + ")";
    case Verdict::Kind::overran:
        return "overran(received: " + std::to_string(verdict.received) + ", expected: " + std::to_string(verdict.expected) + ")";
    case Verdict::Kind::truncated:
        return "truncated(received: " + std::to_string(verdict.received) + ", expected: " +
               std::to_string(verdict.expected) + ")";
    }
    return "nothingArrived";
}

std::function<void(double)> PocketHardwareAudioProvider::progressPoster(std::string (*text)(double)) {
    // Only a new whole percent changes the text, so only that is posted.
    auto last = std::make_shared<std::atomic<int>>(-1);
    // Copies of the returned function share one last value. It starts at -1 so that 0% is posted
    // too; afterwards fractions 0.101 and 0.109 both give 10 and cause a single post.
    return [this, last, text](double fraction) {
        const int percent = wholePercent(fraction);
        if (last->exchange(percent) == percent) return;
        publish([this, status = text(fraction)] { autoSyncStatus_ = status; });
    };
}

// ---- the record of imported recordings

std::set<std::string> PocketHardwareAudioProvider::importedIDs() const {
    const auto stored = deps_.defaults.stringArray(importedStorageKey).value_or(std::vector<std::string>{});
    return {stored.begin(), stored.end()};
}

// Finds recordings by the files lying in the recordings folder, next to the stored record of IDs.
// The pieces are built in the form of PocketFile::id(), so callers can look a card file up
// directly.
std::unordered_set<std::string> PocketHardwareAudioProvider::importedNames() const {
    // "Pocket_<seconds>_<date>_<name>.mp3" holds "_<date>_<name>."; plain card
    // names hold neither "_" nor ".", so each such mark is a piece after an
    // underscore and the next piece up to its first dot: "date/name". One pass
    // over the folder, then one look-up per card file.
    std::unordered_set<std::string> marks;
    std::error_code ec;
    fs::directory_iterator it(deps_.recordingsFolder, ec);
    // A folder that cannot be opened gives an empty set, which leaves the stored IDs as the only
    // evidence of earlier imports.
    if (ec) return marks;
    for (const auto end = fs::directory_iterator(); it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        std::size_t start = name.find('_');
        while (start != std::string::npos) {
            // Traced with "Pocket_90_2024-05-01_120000.mp3": from the first underscore the pieces
            // are "90" and "2024-05-01", which has no dot, so nothing is added. From the second
            // they are "2024-05-01" and "120000.mp3", which adds "2024-05-01/120000". From the
            // third there is no further underscore and the loop ends.
            const std::size_t next = name.find('_', start + 1);
            if (next == std::string::npos) break;
            const std::size_t after = name.find('_', next + 1);
            const std::string_view following =
                std::string_view(name).substr(next + 1, (after == std::string::npos ? name.size() : after) - next - 1);
            if (const auto dot = following.find('.'); dot != std::string_view::npos)
                marks.insert(name.substr(start + 1, next - start - 1) + "/" + std::string(following.substr(0, dot)));
            // Moves on by one underscore, not two, so that each piece is tried as the date once.
            start = next;
        }
    }
    return marks;
}

bool PocketHardwareAudioProvider::isImported(const PocketFile& file, const std::set<std::string>& ids,
                                             const std::unordered_set<std::string>& names) const {
    // Either source is enough. A recording whose file has left the folder still counts through its
    // ID, and one missing from the record still counts through its file.
    return ids.count(file.id()) > 0 || names.count(file.id()) > 0;
}

bool PocketHardwareAudioProvider::isAlreadyImported(const PocketFile& file) const {
    // Reads the defaults and the whole folder for one answer. Loops over several files should read
    // both sets once and call isImported, as runSync does.
    return isImported(file, importedIDs(), importedNames());
}

std::size_t PocketHardwareAudioProvider::notYetImportedCount() const {
    const auto ids = importedIDs();
    const auto names = importedNames();
    std::size_t count = 0;
    for (const auto& file : cardFiles_)
        if (!isImported(file, ids, names)) ++count;
    return count;
}

// Records the file as imported, on disk before it returns, and takes away its "not copied" word.
// Called after the import has succeeded and before anything may delete the card's copy.
void PocketHardwareAudioProvider::markImported(const PocketFile& file) {
    publish([this, id = file.id()] { notCopied_.erase(id); });
    {
        // Reading the list, adding to it and writing it back must be one step; two callers at once
        // could otherwise each write a list without the other's ID.
        std::lock_guard lock(importedMutex_);
        auto ids = importedIDs();
        if (!ids.insert(file.id()).second) return;
        deps_.defaults.setStringArray(importedStorageKey, std::vector<std::string>(ids.begin(), ids.end()));
    }
    // Before the copy is queued or the card's file deleted: a crash must not copy it in twice.
    deps_.defaults.persist();
}

fs::path PocketHardwareAudioProvider::temporaryTransferURL(const PocketFile& file) const {
    // Created here, exclusively and private; the card's names are plain by now.
    return createPrivateTemporaryFile(deps_.temporaryFolder, "pocket-transfer-" + file.date + "-" + file.timestamp + "-",
                                      ".mp3");
}

std::shared_ptr<PocketDownload> PocketHardwareAudioProvider::bluetoothCopy(const PocketFile& file, const fs::path& to,
                                                                            const std::function<void(double)>& progress) {
    return deps_.link.download(file, to, stallSeconds, progress);
}

// ---- syncNow and the sync run

void PocketHardwareAudioProvider::syncNow() {
    // A copy in progress is left alone. Otherwise a connected card is asked for its battery, a
    // link already running is left to finish, and only an idle link starts a new connection.
    if (isBusy_) return;
    if (deps_.link.isConnected()) {
        requestBattery();
        return;
    }
    if (deps_.link.isRunning()) return;
    deps_.link.connect(std::nullopt, PocketLink::Purpose::discovery, connectSeconds);
}

// Queues a sync run. The done callback reaches the main thread even when the run was skipped or
// found nothing, so it means "finished", not "copied"; it is not called once the provider is gone.
void PocketHardwareAudioProvider::syncAll(std::function<void()> done, bool userAsked) {
    onCardWorker([this, done = std::move(done), userAsked] {
        syncPendingFiles(userAsked);
        if (done) deps_.main.post(done);
    });
}

// The gate before a run: no quit requested, no single copy holding the card, no other run, and a
// connected card. A refused run is logged and dropped, not queued; copyEnded sets the retry timer
// again after a copy that was in the way.
void PocketHardwareAudioProvider::syncPendingFiles(bool userAsked) {
    if (quit_.stop_requested()) return;
    auto skip = [&] {
        log(std::string("skip: transferClaim=") + flag(transferClaim_.isTaken()) +
            " autoSyncClaim=" + flag(autoSyncClaim_.isTaken()) + " connected=" + flag(deps_.link.isConnected()));
    };
    if (transferClaim_.isTaken()) {
        skip();
        return;
    }
    const auto claim = autoSyncClaim_.tryTake();
    if (!claim) {
        skip();
        return;
    }
    // Gives the claim back on each way out, exceptions included. A claim left behind would make
    // start() and later runs refuse for good.
    struct Release {
        PocketTransferClaim& claim;
        PocketTransferClaim::Token token;
        ~Release() { claim.release(token); }
    } release{autoSyncClaim_, *claim};
    if (!deps_.link.isConnected()) {
        skip();
        return;
    }
    try {
        runSync(userAsked);
    } catch (const MainLoopStopped&) {
        log("stopped: the app is quitting");
        return;
    }
    // Reached after each run that was not broken off by MainLoopStopped, since the run may have
    // changed which recording is due next.
    armRetry();
}

// Sets one timer for the earliest recording whose next try is due, replacing the timer before it.
// It does so on the main thread, which keeps retryTimer_ to a single thread although card tasks
// call this.
void PocketHardwareAudioProvider::armRetry() {
    onMain([this] {
        retryTimer_.reset();
        const auto due = copyTries_.nextDue();
        if (!due || quit_.stop_requested()) return;
        // A due time already past gives no wait: due at 120 with the clock at 125 makes -5, raised
        // to 0. The run then starts at once, which is why runSync drops tries for files it would
        // not attempt.
        const double wait = std::max(0.0, *due - deps_.clock.monotonicSeconds());
        std::weak_ptr<bool> alive = alive_;
        retryTimer_ = std::make_unique<TimerHandle>(deps_.clock.after(Clock::Duration(wait), [this, alive] {
            if (!alive.expired() && !quit_.stop_requested()) syncAll({}, false);
        }));
    });
}

// One sync run: sorts the listing into what is due, waiting, given up or left alone, copies what
// is due while holding the transcription queue, then publishes the result. A run the user asked
// for first forgets the set-aside files and the earlier tries, so everything not imported is
// attempted again.
void PocketHardwareAudioProvider::runSync(bool userAsked) {
    // The listing is read on the main thread, where the link publishes it, and the run works on
    // this copy; files listed later wait for their own run.
    const auto listed = onMainAndWait<std::vector<PocketFile>>([this] { return deps_.link.cardFiles(); });
    // The record and the folder are read once for the whole listing.
    const auto ids = importedIDs();
    const auto names = importedNames();
    std::set<std::string> setAside;
    {
        std::lock_guard lock(mutex_);
        if (userAsked) setAside_.clear();
        setAside = setAside_;
    }
    if (userAsked) copyTries_.clear();
    const double now = deps_.clock.monotonicSeconds();
    std::vector<PocketFile> pending;
    std::set<std::string> triable;
    for (const auto& file : listed) {
        if (isImported(file, ids, names) || setAside.count(file.id())) continue;
        if (!PocketImporter::hasSafeNames(file)) {
            log("kept on card " + file.id() + ": its folder or name cannot be a file name on this computer");
            continue;
        }
        // Added before the standing is looked at, so files that wait or were given up keep their
        // counts when keepOnly drops the rest.
        triable.insert(file.id());
        switch (copyTries_.standing(file.id(), now)) {
        case PocketCopyTries::Standing::due: pending.push_back(file); break;
        case PocketCopyTries::Standing::waiting:
            // Rounded up: 4.2 seconds left are logged as 5.
            log("waits " + std::to_string(static_cast<long long>(std::ceil(copyTries_.secondsLeft(file.id(), now)))) +
                " s before try " + std::to_string(copyTries_.tries(file.id()) + 1) + " of " +
                std::to_string(PocketCopyTries::limit) + ": " + file.id());
            break;
        case PocketCopyTries::Standing::givenUp: log("given up until asked again: " + file.id()); break;
        }
    }
    // What waits for a try that no run would make would start a run at once for ever.
    copyTries_.keepOnly(triable);
    if (pending.empty()) {
        log("no pending files (total=" + std::to_string(listed.size()) + ")");
        // Needed here too: followLink set the flag to false when the listing came in, and a
        // listing with nothing pending may be just the one that is fully imported.
        publishHoldsNothingNew(listed);
        return;
    }
    log("starting sync for " + std::to_string(pending.size()) + " pending file(s)");
    // Not given up on while the main loop runs: a hold taken must be released by this run.
    const Uuid hold = onMainAndWait<Uuid>(
        [this, count = pending.size()] {
            // The flag, the text and the queue's hold are set in one main-thread task, and one
            // task at the end of the run undoes them, so no main-thread code sees a run without
            // its hold.
            isAutoSyncing_ = true;
            autoSyncStatus_ = foundText(count);
            changed.emit();
            return deps_.queue.hold();
        },
        false);

    RunTally tally;
    // A stopped main-loop wait is caught here and not left to the caller, because the closing task
    // below still has to be posted to release the hold.
    try {
        copyPending(pending, tally);
    } catch (const MainLoopStopped&) {
        log("stopped: the app is quitting");
    }

    // Reads the record and folder afresh, since the copies just made have changed both.
    publishHoldsNothingNew(listed);
    // What failed is told file by file (notCopied), so the note keeps to the deletions.
    const auto summary = deletedCopiesSummary(tally.outcomes);
    std::weak_ptr<bool> alive = alive_;
    deps_.main.post([this, alive, summary, copied = tally.copied, hold] {
        if (alive.expired()) return;
        // A run without deletions to report leaves the earlier note standing.
        if (summary) lastTransferNote_ = summary;
        isAutoSyncing_ = false;
        autoSyncStatus_.reset();
        copiedCount_ = copied;
        deps_.queue.releaseHold(hold);
        changed.emit();
    });
}

void PocketHardwareAudioProvider::publishHoldsNothingNew(const std::vector<PocketFile>& listed) {
    // The folder is read here, off the main thread, once per run.
    const auto ids = importedIDs();
    const auto names = importedNames();
    // An empty listing must give false: std::all_of is true for an empty range, which would claim
    // a card full of known recordings when nothing is listed.
    const bool all = !listed.empty() && std::all_of(listed.begin(), listed.end(), [&](const PocketFile& file) {
        return isImported(file, ids, names);
    });
    publish([this, all] { holdsNothingNew_ = all; });
}

// Copies the files one after another. A failure marks its own file and moves on to the next, and
// the tally gathers the copies and deletions for runSync. For each file the order is temporary
// file, Wi-Fi or Bluetooth, import, record, library, and last the card's copy.
void PocketHardwareAudioProvider::copyPending(const std::vector<PocketFile>& pending, RunTally& tally) {
    const PocketWiFiTransferContext wifi{deps_.link, deps_.main, deps_.clock, deps_.wifiEndpoint,
                                         [this](const std::string& text) { log(text); }, quit_.get_token()};
    for (std::size_t index = 0; index < pending.size(); ++index) {
        if (quit_.stop_requested()) {
            log("stopped: the app is quitting");
            break;
        }
        const PocketFile& file = pending[index];
        std::optional<TemporaryFileRemover> cleanup;
        // Why the Wi-Fi try failed, when the file went over Bluetooth after it.
        std::optional<std::string> wifiFailure;
        // Separates a real attempt from a failure before one. No connection or no temporary file
        // uses up none of the limited tries.
        bool tried = false;
        // The shared ending of a failed file: clears the route, removes the partial file, books
        // the try and shows the reason. The caller must follow it with continue.
        auto fail = [&](const std::string& description) {
            publishCopyRoute(std::nullopt);
            if (cleanup) cleanup->removeNow();
            log("error for " + file.id() + ": " + description);
            const std::string paused = "Auto-sync paused: " + description;
            // With both routes failed the text holds both reasons, Wi-Fi first; the status line
            // above gets only the last one.
            std::string why = wifiFailure ? *wifiFailure + " " + description : description;
            // A copy broken off by quitting is not the recording's fault, so it is reported as
            // abandoned and not as failed.
            if (tried && quit_.stop_requested()) {
                copyTries_.abandoned(file.id());
            } else if (tried) {
                copyTries_.failed(file.id(), deps_.clock.monotonicSeconds());
                // The failure just booked is included in the count, so the closing sentence is
                // added on the very try that reaches the limit.
                if (copyTries_.tries(file.id()) >= PocketCopyTries::limit) {
                    log("given up after " + std::to_string(PocketCopyTries::limit) + " tries in a row: " + file.id());
                    why += " " + givenUpText();
                }
            }
            publish([this, paused, id = file.id(), why] {
                autoSyncStatus_ = paused;
                notCopied_[id] = why;
            });
        };
        // A card that dropped gets no Wi-Fi attempt and no download per file.
        if (!deps_.link.isConnected()) {
            // Checked for each file, so when the card drops in the middle of a run the remaining
            // files are marked quickly instead of each waiting for a timeout.
            fail(PocketTransferError::linkUnavailable("The card is not connected.").what());
            continue;
        }
        fs::path temporary;
        try {
            temporary = temporaryTransferURL(file);
        } catch (const std::exception& e) {
            fail(describe(e));
            continue;
        }
        cleanup.emplace(temporary);
        // From here on a failure counts as a try.
        copyTries_.begin(file.id());
        tried = true;
        publish([this, index, count = pending.size()] { autoSyncStatus_ = copyProgressText(index, count); });

        // Stays empty until a route has delivered. That is how the Bluetooth step below covers
        // both a file that skipped Wi-Fi and one whose Wi-Fi try threw.
        std::optional<Verdict> verdict;
        bool fromFailedWiFi = false;
        if (goesOverWiFi(file)) {
            publishCopyRoute(PocketCopyRoute::wifi);
            try {
                verdict = PocketWiFiTransfer::copy(file, temporary, wifi, progressPoster(&wifiProgressText));
                updateLocalNetworkBlocked(nullptr);
            } catch (const std::exception& e) {
                updateLocalNetworkBlocked(&e);
                publishCopyRoute(PocketCopyRoute::bluetooth);
                log("Wi-Fi transfer failed for " + file.id() + " (" + describe(e) + "), falling back to Bluetooth");
                // Kept beyond this block: should Bluetooth or the import fail as well, the user is
                // also told why Wi-Fi did not work.
                wifiFailure = describe(e);
                publish([this] { autoSyncStatus_ = "The card's Wi-Fi did not answer. Copying over Bluetooth…"; });
                fromFailedWiFi = true;
            }
        }
        if (!verdict) {
            // After a failed Wi-Fi try the route was already switched to Bluetooth above.
            if (!fromFailedWiFi) publishCopyRoute(PocketCopyRoute::bluetooth);
            try {
                verdict = bluetoothCopy(file, temporary, progressPoster(&bluetoothProgressText))->verdict();
            } catch (const std::exception& e) {
                fail(describe(e));
                continue;
            }
        }
        publishCopyRoute(std::nullopt);

        AudioRecordingSession session;
        try {
            // The import is tried whatever the verdict says. The verdict counts later, when it
            // decides whether the card's copy may be deleted.
            session = PocketImporter::importFile(temporary, file, deps_.recordingsFolder, deps_.clock.now());
        } catch (const PocketImportError& e) {
            // Some import errors ask for the file to be set aside: later runs then skip it until
            // the user asks for a sync. This list lives in memory, apart from the tries that
            // fail() books.
            if (e.setAside()) {
                std::lock_guard lock(mutex_);
                setAside_.insert(file.id());
            }
            fail(describe(e));
            continue;
        } catch (const std::exception& e) {
            fail(describe(e));
            continue;
        }
        // The import succeeded, so the remover lets go before the record is written; from here no
        // failure path may remove the file.
        cleanup->release();
        markImported(file);
        copyTries_.succeeded(file.id());
        log("installed " + file.id() + " -> " + session.localAudioURL.filename().string());

        // Queued on the main thread; the card's copy may go only once the library holds it saved.
        const bool mayDelete = onMainAndWait<bool>(
            [this, session, &file] {
                // Adding to the library and asking for the delete setting happen in one
                // main-thread visit, so the setting is read at the time of this recording, not at
                // the start of the run.
                const std::string answer =
                    deps_.queue.addAndEnqueue(deps_.store, session, deps_.theme ? deps_.theme() : "");
                log("queued " + file.id() + ": " + answer);
                return deps_.deleteAfterTransfer && deps_.deleteAfterTransfer();
            },
            false);
        // Counts as copied even when the card keeps its file, as the deletion is a separate
        // matter.
        ++tally.copied;
        if (!mayDelete) continue;
        // Told once the library's write that holds it has ended.
        const bool saved = answerFromMainWhenKnown<bool>(
            deps_.main,
            [this, audio = session.localAudioURL](std::function<void(bool)> answer) {
                // The answer comes only after the pending write has ended, and the store is then
                // asked whether it really holds this file saved; the end of a write alone does not
                // prove that.
                deps_.store.whenWritten([this, audio, answer] { answer(deps_.store.holdsSavedAudioFile(audio)); });
            },
            quit_.get_token());
        // Two conditions guard the deletion: the transfer was confirmed complete and the library
        // saved the recording. If either is missing the card keeps its copy, and the log says
        // which.
        if (verdict->kind != Verdict::Kind::complete) {
            log("kept on card " + file.id() + ": transfer not confirmed complete (" + verdictText(*verdict) + ")");
        } else if (!saved) {
            log("kept on card " + file.id() + ": the library did not save its recording");
        } else {
            const PocketDeletion outcome = deps_.link.deleteFromCard(file);
            tally.outcomes.push_back(outcome);
            log("delete from card " + file.id() + ": " + std::string(pocketDeletionLogWord(outcome)));
        }
    }
}

// ---- the one-recording copy

std::shared_ptr<AudioCaptureEventStream> PocketHardwareAudioProvider::start() {
    // A sync run and a copy never share the card.
    if (autoSyncClaim_.isTaken() || quit_.stop_requested())
        throw PocketTransferError::plain(PocketTransferError::Case::busy);
    // The run's claim is looked at again after this one is taken, because a run may have begun
    // since the first look. In that case this claim is given back, or the card would stay blocked.
    const auto token = transferClaim_.tryTake();
    if (!token) throw PocketTransferError::plain(PocketTransferError::Case::busy);
    if (autoSyncClaim_.isTaken()) {
        transferClaim_.release(*token);
        throw PocketTransferError::plain(PocketTransferError::Case::busy);
    }
    publish([this] { isBusy_ = true; });
    auto stream = AudioCaptureEventStream::make();
    {
        std::lock_guard lock(mutex_);
        // The stream is in place before the task is posted, so the first state the copy sets
        // already reaches it.
        eventStream_ = stream;
        foundNothingNew_ = false;
    }
    // The user asked: what was given up is tried again, by a run once this copy lets go of the card.
    const bool retryGivenUp = copyTries_.clear();
    // If the provider is gone before the task's turn, the second function ends the stream, so its
    // reader is not left waiting.
    onCardWorker([this, stream, token = *token, retryGivenUp] { runOneCopy(stream, token, retryGivenUp); },
                 [stream] { stream->finish(); });
    return stream;
}

// Does not cancel the copy. It sets the state to idle and returns the file of the last copy that
// finished, which can be from an earlier run, because only a successful copy writes that path.
std::optional<fs::path> PocketHardwareAudioProvider::stop() {
    // The copy keeps its claim until its own ending; stop only lets go of the stream.
    publish([this] { isBusy_ = transferClaim_.isTaken(); });
    setCaptureState(AudioCaptureState::idle());
    std::lock_guard lock(mutex_);
    return completedFileURL_;
}

bool PocketHardwareAudioProvider::lastRunFoundNothingNew() const {
    std::lock_guard lock(mutex_);
    return foundNothingNew_;
}

// Answers only for the last completed copy; another path gives nothing, so a caller cannot pair a
// file with the wrong session.
std::optional<AudioRecordingSession> PocketHardwareAudioProvider::recordingOf(const fs::path& file) const {
    std::lock_guard lock(mutex_);
    if (completedSession_ && completedSession_->localAudioURL == file) return completedSession_;
    return std::nullopt;
}

// The single copy, from connecting to the end of its stream. It must release the claim, clear
// isBusy_, set a closing state and finish the stream on each of its three endings: nothing new,
// copied, or failed.
void PocketHardwareAudioProvider::runOneCopy(std::shared_ptr<AudioCaptureEventStream> stream,
                                             PocketTransferClaim::Token token, bool retryGivenUp) {
    // While isBusy_ is set followLink leaves linkState_ alone, so the copy has to publish each
    // stage itself.
    auto publishLinkState = [this](PocketLinkState state) { publish([this, state] { linkState_ = state; }); };
    publish([this] {
        isBusy_ = true;
        lastTransferNote_.reset();
        missingKeyCopyFailure_.reset();
    });
    setCaptureState(AudioCaptureState::connecting());
    publishLinkState(PocketLinkState::connecting());
    std::optional<TemporaryFileRemover> cleanup;
    try {
        if (quit_.stop_requested()) throw MainLoopStopped();
        // Blocks the card worker until the link is ready, for connectSeconds at most; the key, the
        // battery and the listing are asked for after that.
        deps_.link.waitUntilReady(connectSeconds);
        const std::string name = onMainAndWait<std::string>(
            [this] { return deps_.link.report().connectedName.value_or("Pocket card"); });
        publishLinkState(PocketLinkState::connected(name));
        const auto firmware = deps_.link.presentKey();
        publish([this, firmware] { firmware_ = firmware; });
        const auto battery = deps_.link.readBattery();
        publish([this, battery] { batteryPercent_ = battery; });
        const PocketFile file = deps_.link.listCardFiles();
        if (!PocketImporter::hasSafeNames(file))
            throw Error("The Pocket card named this recording in a way that cannot be a file name on this computer.");
        if (isAlreadyImported(file)) {
            // The library keeps the one copy it has; the card keeps its own. Nothing
            // failed: the run ends with no file, and says why through lastRunFoundNothingNew.
            log("already in the library " + file.id() + ": not copied again");
            publishLinkState(PocketLinkState::connected(name));
            // The claim goes before isBusy_ is cleared. In the other order a screen could offer a
            // new copy that start() would still refuse.
            transferClaim_.release(token);
            publish([this] { isBusy_ = false; });
            {
                std::lock_guard lock(mutex_);
                // Set before the idle state is announced, so whoever reacts to the end of the run
                // can already read the reason.
                foundNothingNew_ = true;
            }
            setCaptureState(AudioCaptureState::idle());
            stream->finish();
            copyEnded(stream, retryGivenUp);
            return;
        }
        const fs::path temporary = temporaryTransferURL(file);
        cleanup.emplace(temporary);
        publishLinkState(PocketLinkState::transferring(0, std::nullopt));
        std::weak_ptr<bool> alive = alive_;
        // Each step reaches the stream as a progress event and, while the provider lives, also as
        // a capture state. The stream is held by the callback itself, so it needs no such check.
        auto progress = [this, alive, stream](double fraction) {
            if (!alive.expired()) setCaptureState(AudioCaptureState::transferring(fraction));
            stream->yield(AudioCaptureEvent::transferProgress(fraction));
        };
        std::optional<Verdict> verdict;
        std::optional<std::string> routeNote;
        // Any known length tries Wi-Fi here, without the lower limit that goesOverWiFi sets for
        // sync runs.
        if (file.knownSeconds()) {
            publishCopyRoute(PocketCopyRoute::wifi);
            try {
                verdict = PocketWiFiTransfer::copy(
                    file, temporary,
                    PocketWiFiTransferContext{deps_.link, deps_.main, deps_.clock, deps_.wifiEndpoint,
                                              [this](const std::string& text) { log(text); }, quit_.get_token()},
                    progress);
                updateLocalNetworkBlocked(nullptr);
                routeNote = "Copied over the card's Wi-Fi.";
            } catch (const std::exception& e) {
                // The failure is not shown, only used for the local network flag; the empty
                // verdict sends the copy on to Bluetooth.
                updateLocalNetworkBlocked(&e);
            }
        }
        if (!verdict) {
            publishCopyRoute(PocketCopyRoute::bluetooth);
            const auto download = bluetoothCopy(file, temporary, progress);
            verdict = download->verdict();
            routeNote = download->disagreement();
        }
        publishCopyRoute(std::nullopt);
        const auto session = PocketImporter::importFile(temporary, file, deps_.recordingsFolder, deps_.clock.now());
        cleanup->release();
        markImported(file);
        const bool wanted = onMainAndWait<bool>([this] { return deps_.deleteAfterTransfer && deps_.deleteAfterTransfer(); });
        // An unconfirmed transfer keeps the card's copy even if the user wants deletion. The route
        // note travels with the deletion in the first branch, because both end up in the same
        // note.
        if (wanted && verdict->kind == Verdict::Kind::complete) {
            deleteOnceSaved(file, session.localAudioURL, routeNote);
        } else if (routeNote) {
            publish([this, routeNote] { lastTransferNote_ = routeNote; });
        }
        // Posted before the completed state, so a listener of stateDidChange finds the installed
        // session already set.
        publish([this, session] { installedSession_ = session; });
        {
            std::lock_guard lock(mutex_);
            completedFileURL_ = session.localAudioURL;
            completedSession_ = session;
        }
        publishLinkState(PocketLinkState::connected(name));
        transferClaim_.release(token);
        publish([this] { isBusy_ = false; });
        // The closing state has to be set before finish, as setCaptureState also yields it to this
        // stream and readers would otherwise see an end without a result.
        setCaptureState(AudioCaptureState::completed(session.localAudioURL));
        stream->finish();
    } catch (const std::exception& e) {
        publishCopyRoute(std::nullopt);
        if (cleanup) cleanup->removeNow();
        const std::string reason = e.what();
        publish([this, reason] {
            linkState_ = PocketLinkState::failed(reason);
            // The link said it first, on this queue: only that failure ends once the card takes a key.
            if (deps_.link.missingKeyFailure() == reason) missingKeyCopyFailure_ = reason;
        });
        transferClaim_.release(token);
        publish([this] { isBusy_ = false; });
        setCaptureState(AudioCaptureState::failed(reason));
        stream->finish(reason);
        deps_.link.stopTransfer();
    }
    copyEnded(stream, retryGivenUp);
}

void PocketHardwareAudioProvider::copyEnded(const std::shared_ptr<AudioCaptureEventStream>& stream, bool retryGivenUp) {
    {
        std::lock_guard lock(mutex_);
        // The claim was released earlier, so a new copy may have put its own stream here by now;
        // only this copy's stream is cleared.
        if (eventStream_ == stream) eventStream_.reset();
    }
    // start() already cleared the tries, so the run need not count as asked for by the user: files
    // set aside by an import error stay aside.
    if (retryGivenUp && !quit_.stop_requested()) syncAll({}, false);
    // A retry that came due while the copy held the card did not start a run.
    armRetry();
}

// Deletes the card's copy once the library holds the new recording saved. Unlike the sync run,
// which waits for the write on the worker, this leaves the worker free and looks again at each
// change of the store.
void PocketHardwareAudioProvider::deleteOnceSaved(const PocketFile& file, fs::path audio,
                                                  std::optional<std::string> routeNote) {
    // Whoever takes the copied recording saves it; the card keeps its copy until then.
    onMain([this, file, audio, routeNote] {
        // Returns false while the recording is not saved, which keeps the watches connected. Once
        // it is, the deletion is posted to the card worker, because it talks to the card, and true
        // ends the watching.
        auto attempt = [this, file, audio, routeNote] {
            if (!deps_.store.holdsSavedAudioFile(audio)) return false;
            onCardWorker([this, file, routeNote] {
                const PocketDeletion outcome = deps_.link.deleteFromCard(file);
                log("delete from card " + file.id() + ": " + std::string(pocketDeletionLogWord(outcome)));
                const auto summary = deletedCopiesSummary({outcome});
                publish([this, summary, routeNote] {
                    // With both texts the note reads route first, then deletion; with one of them,
                    // just that one.
                    if (routeNote && summary) lastTransferNote_ = *routeNote + " " + *summary;
                    else lastTransferNote_ = summary ? summary : routeNote;
                });
            });
            return true;
        };
        // Shown right away, since the deletion and its fuller note may come much later.
        if (routeNote) lastTransferNote_ = routeNote;
        if (attempt()) {
            savedWatch_.disconnect();
            writtenWatch_.disconnect();
            return;
        }
        const auto tryAgain = [this, attempt] {
            // Disconnects only after success, so that the deletion is posted once and later
            // changes of the store do not repeat it.
            if (!attempt()) return;
            savedWatch_.disconnect();
            writtenWatch_.disconnect();
        };
        savedWatch_ = deps_.store.recordingsChanged.connect(tryAgain);
        // A write that ends changes no record of the list.
        writtenWatch_ = deps_.store.saveStatusChanged.connect(tryAgain);
    });
}

// ---- card commands

void PocketHardwareAudioProvider::deleteFromCard(const PocketFile& file) {
    // To be called on the main thread: the ID is added and announced directly, so the row shows
    // its deletion before the worker gets to it.
    const std::string id = file.id();
    deletingFileIDs_.insert(id);
    changed.emit();
    onCardWorker([this, file, id] {
        const PocketDeletion outcome = deps_.link.deleteFromCard(file);
        publish([this, id, outcome] {
            // Taken out whatever the outcome, so a failed deletion does not leave the file marked
            // as being deleted; the note tells how it went.
            deletingFileIDs_.erase(id);
            lastTransferNote_ = std::string(pocketDeletionMessage(outcome));
        });
    });
}

void PocketHardwareAudioProvider::startCardRecording() { runRecordingCommand(true); }
void PocketHardwareAudioProvider::stopCardRecording() { runRecordingCommand(false); }

void PocketHardwareAudioProvider::runRecordingCommand(bool start) {
    onCardWorker([this, start] {
        const bool confirmed = start ? deps_.link.startRecording() : deps_.link.stopRecording();
        publish([this, confirmed, start] {
            // A confirmed command clears the note an earlier one left behind.
            if (confirmed) hardwareRecordingNote_.reset();
            else hardwareRecordingNote_ = start ? "The card did not confirm it started recording."
                                                : "The card did not confirm it stopped recording.";
        });
    });
}

void PocketHardwareAudioProvider::refreshFiles(std::function<void()> done) {
    onCardWorker([this, done = std::move(done)] {
        deps_.link.refreshCardFiles();
        if (done) deps_.main.post(done);
    });
}

void PocketHardwareAudioProvider::requestBattery() {
    onCardWorker([this] {
        // Asked again on the worker, as the card may have dropped while this task waited its turn.
        if (!deps_.link.isConnected()) return;
        deps_.link.send(PocketProtocol::Command::plain(PocketProtocol::Command::Kind::battery));
    });
}

} // namespace nembit
