#pragma once

#include "base/Clock.h"
#include "base/Date.h"
#include "base/Signal.h"
#include "base/Uuid.h"
#include "library/sync/SyncJournal.h"
#include "platform/crypto/SecretBytes.h"
#include "sync/crypto/SyncChange.h"
#include "sync/engine/SyncState.h"
#include "sync/engine/SyncStateFile.h"
#include "sync/engine/SyncTask.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nembit {

class SyncLibrary;
class SyncTransport;
class SyncTransportError;
struct SyncLocalChange;

// Keeps the local library and the account's synced copy in step: records
// local edits as stamps, and runs passes of pull (the change feed) then push
// (local changes, sealed). A main-thread state machine: its requests run on
// the background executor, a few item reads or writes at once, and their
// answers are taken back on the main executor in order, so local edits
// interleave only between answers. It owns no thread.
class SyncEngine : public std::enable_shared_from_this<SyncEngine> {
public:
    struct Problem {
        enum class Case { offline, server, signedOut, unsent };
        Case which = Case::server;
        std::string text;
        friend bool operator==(const Problem&, const Problem&) = default;
    };
    // Thrown inside a pass that finds the engine stopped; the pass ends quietly.
    struct Stopped {};

    struct Options {
        std::optional<std::filesystem::path> stateFile;
        Clock::Duration debounce = std::chrono::seconds(2);
        // The running app's version: an item it could not read is tried again by another.
        std::string appVersion;
        // How much of the change feed one pass reads; the next pass reads on
        // from where this one stopped.
        int maxPagesPerPass = 1000;
        Clock::Duration maxPassDuration = std::chrono::minutes(10);
    };
    // Items whose copy on the service is not taken in here, by what kept it
    // out, and how many of them hold local changes that wait for it.
    struct UnreadableCounts {
        int cannotOpen = 0;
        int tooLarge = 0;
        int notStored = 0;
        int heldBack = 0;
        int total() const { return cannotOpen + tooLarge + notStored; }
        friend bool operator==(const UnreadableCounts&, const UnreadableCounts&) = default;
    };

    static constexpr std::int64_t kPageSize = 200;
    static constexpr std::int64_t kResyncPageSize = 500;
    static constexpr int kCycles = 3;
    static constexpr int kCheckpointPuts = 25;
    // Within a pass the state is written at its end, and on the way only when
    // this long has passed since it was last written.
    static constexpr Clock::Duration kCheckpointInterval = std::chrono::seconds(10);
    // Item reads kept under way ahead of the take-in, opened and decoded off
    // the main thread, and writes kept under way ahead of their answers.
    static constexpr std::size_t kFetchAhead = 12;
    static constexpr std::size_t kPushAhead = 8;
    static constexpr std::size_t kMaxItemBytes = 4'194'304;

    static std::shared_ptr<SyncEngine> make(std::shared_ptr<const SyncTransport> transport,
                                            std::shared_ptr<SyncLibrary> library, SecretBytes key, Clock& clock,
                                            Options options);
    SyncEngine(const SyncEngine&) = delete;
    SyncEngine& operator=(const SyncEngine&) = delete;
    ~SyncEngine();

    static std::string keyFingerprint(const SecretBytes& key);

    // Published, main thread.
    bool isSyncing() const { return isSyncing_; }
    const std::optional<Date>& lastSyncedAt() const { return lastSyncedAt_; }
    const std::optional<Problem>& problem() const { return problem_; }
    int unreadableCount() const { return unreadable_.total(); }
    const UnreadableCounts& unreadable() const { return unreadable_; }
    int expiredCount() const { return expiredCount_; }
    // A damaged state file found at start, kept under this name.
    const std::optional<std::filesystem::path>& stateSetAside() const { return stateSetAside_; }
    // Whether nothing of that file could be used, so the whole feed is read again.
    bool stateStartedOver() const { return stateStartedOver_; }
    Signal<> changed;

    SyncState& state() { return state_; }
    const SyncState& state() const { return state_; }

    void scanLibrary();
    void markChanged(SyncKind kind, const Uuid& id);
    void stop();
    bool isStopped() const { return stopped_; }
    std::vector<std::pair<SyncKind, Uuid>> untrackedItems() const;
    bool libraryHasLocalChanges() const;
    void excludeItems(const std::vector<Uuid>& ids);
    void adoptAccountLibrary();
    bool isExpiredOnServer(const Uuid& id) const;

    // Runs passes until none is asked for; `done` runs when this call's work
    // is over (at once when it only asked for another pass or is stopped).
    void syncNow(std::function<void()> done = {});
    // A pass one debounce interval after the last of a burst of requests.
    void scheduleSync();
    void saveState();

    // The sink's handler: records one batch of local changes.
    void recordChanges(const std::vector<SyncLocalChange>& batch);
    std::set<std::string> replayJournal(const SyncJournal::Entries& entries);

    // How many passes ran, for tests of the scheduling.
    int passCount() const { return passCount_; }

private:
    struct Fetch;

    SyncEngine(std::shared_ptr<const SyncTransport> transport, std::shared_ptr<SyncLibrary> library, SecretBytes key,
               Clock& clock, Options options);

    Date now() const;
    void checkStopped() const;
    void publishCounts();
    void publishEnd();
    // Within a pass: writes the state only when it was last written long enough ago.
    void checkpoint();
    void notePassIssue(std::string_view sentence);
    // The library's date for the item, read without exporting it.
    std::optional<Date> localDate(SyncKind kind, const Uuid& id);

    void listEdit(SyncItemState& s, const Uuid& id, const std::string& list,
                  const std::vector<std::pair<std::string, Date>>& additions,
                  const std::vector<std::pair<std::string, Date>>& removals);
    void recordDeletion(SyncKind kind, const Uuid& id, Date at);

    static SyncTask<> runPasses(std::shared_ptr<SyncEngine> self);
    SyncTask<> runPass();
    SyncTask<> pull();
    SyncTask<bool> push();
    SyncTask<> takeIn(const SyncChange& change, SyncKind kind, bool retry = false);
    // Whether the take-in of this change would read the item from the service.
    bool wantsFetch(const SyncChange& change) const;
    Started<Fetch> startFetch(const Uuid& id, SyncKind kind) const;
    void fetchAhead(const std::vector<SyncChange>& changes, std::size_t from);
    SyncTask<> retryUnreadable();
    SyncTask<> readItemsAgain();
    void noteConflict(const std::string& key, SyncKind kind, const SyncTransportError& conflict);
    SyncTask<> finishResync();
    SyncTask<> searchCursor();
    void startResync();
    void storeMergingEdits(SyncItemState s, const std::string& key, std::int64_t notedEdits, bool merge);
    void markExpired(SyncItemState& s, const SyncChange& change, SyncKind kind);
    void markUnreadable(SyncItemState& s, std::int64_t revision, std::optional<std::string_view> because);

    std::shared_ptr<const SyncTransport> transport_;
    std::shared_ptr<SyncLibrary> library_;
    // Shared with item reads still under way when the engine goes.
    std::shared_ptr<const SecretBytes> key_;
    Clock& clock_;
    Options options_;
    SyncStateFile file_;
    SyncState state_;

    bool isSyncing_ = false;
    std::optional<Date> lastSyncedAt_;
    std::optional<Problem> problem_;
    UnreadableCounts unreadable_;
    int expiredCount_ = 0;
    std::optional<std::filesystem::path> stateSetAside_;
    bool stateStartedOver_ = false;

    bool running_ = false;
    bool again_ = false;
    bool stopped_ = false;
    TimerHandle debounceTask_;
    Uuid debounceToken_;
    std::set<std::string> inFlight_;
    std::vector<std::function<void()>> waiting_;
    std::set<std::string> retryKeys_;
    // Items to read by themselves at the end of the pull: a write met a newer
    // revision, or the local copy could not be exported to merge with.
    std::map<std::string, SyncChange> readAgain_;
    std::map<std::string, Started<Fetch>> fetching_;
    int passCount_ = 0;
    Date lastSavedAt_;

    // Values of one pass.
    std::optional<std::string> passIssue_;
    int pagesThisPass_ = 0;
    Date passStartedAt_;

    // Values of one pull.
    bool backwardsResetDone_ = false;
    int restarts_ = 0;
    int cursorSearches_ = 0;
};

} // namespace nembit
