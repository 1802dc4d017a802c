#pragma once

#include "base/Date.h"
#include "base/SaveRetry.h"
#include "library/sync/SyncJournal.h"
#include "library/sync/SyncLocalChange.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nembit {

class Executor;

// What sync keeps on disk of the library's changes, the journal's appends and
// the engine's state, written off the main thread on one writer in the order
// it was handed over: each write takes all that waits, the changes folded
// into the journal's file and the newest bytes of each state file. A store
// whose write holds a change it told sync runs flush() before that write, so
// no store file on disk holds a change these lack. The main thread's own
// reads and rewrites of these files run in settled(), after what waits.
class SyncWrites {
public:
    // A file's bytes, in pieces shared with their maker, which never changes them.
    using Pieces = std::vector<std::shared_ptr<const std::string>>;
    // Told on the writer when a file's bytes are in it, or with the sentence of what went wrong.
    using Written = std::function<void(std::optional<std::string> error)>;
    // Told on `main` after each write of the journal: nothing when every
    // change waiting is in its file, else why not.
    using JournalTold = std::function<void(const std::optional<SaveFailure>&)>;

    // `writes`: where the writes run; none: where they are handed over, and
    // the journal's outcome is told there at once.
    SyncWrites(Executor* writes, Executor& main, JournalTold told);
    ~SyncWrites();
    SyncWrites(const SyncWrites&) = delete;
    SyncWrites& operator=(const SyncWrites&) = delete;

    // Main thread. The changes go after those waiting, into `journal`, which
    // every change still waiting goes into from now on.
    void append(SyncJournal journal, std::vector<SyncLocalChange> changes, Date now);
    // Tries the changes waiting again, into `journal`; tells at once when none waits.
    void retryJournal(SyncJournal journal, Date now);
    // The newest bytes of `file`, written atomically (0600) in place of any still waiting for it.
    void replace(std::filesystem::path file, Pieces pieces, Written written);

    // Writes what waits now, on the calling thread: any thread.
    void flush();
    // The same, for a store's writer: it holds what the writes share, not this object.
    std::function<void()> flusher() const;
    // Runs `body` on the main thread once everything handed over so far is
    // written or failed, with no write under way until it returns.
    void settled(const std::function<void()>& body);
    // In settled(): the changes the journal's file has not taken, in order.
    std::vector<SyncLocalChange> journalWaiting() const;
    // In settled(): drops the waiting changes of these items; whether that left none of those that waited.
    bool forgetWaiting(const std::set<std::string>& keys);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace nembit
