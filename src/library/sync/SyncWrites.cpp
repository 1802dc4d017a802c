#include "library/sync/SyncWrites.h"

#include "base/AtomicFile.h"
#include "base/Executor.h"

#include <map>
#include <mutex>
#include <string_view>

namespace nembit {

struct SyncWrites::State {
    State(Executor* w, Executor& m, JournalTold t) : writes(w), main(m), told(std::move(t)) {}

    Executor* const writes;
    Executor& main;
    // Read and cleared on the main thread only.
    JournalTold told;
    // Held through each write and each settled() body: one operation on these files at a time.
    std::mutex files;
    std::mutex mutex;
    // Guarded by `mutex`: the changes not in the journal's file yet, in order, and where they go.
    std::vector<SyncLocalChange> waiting;
    std::optional<SyncJournal> journal;
    Date now;
    // An append or a retry asks for the journal's write; one that failed waits for the next.
    bool journalDue = false;
    struct Replacement {
        Pieces pieces;
        Written written;
    };
    std::map<std::filesystem::path, Replacement> replacements;
    // A task on `writes` is still to take what waits.
    bool posted = false;

    // What the journal's write made of its changes, when one was made.
    using Outcome = std::optional<std::optional<SaveFailure>>;

    // With `files` held.
    Outcome writeWaiting() {
        std::vector<SyncLocalChange> changes;
        std::optional<SyncJournal> target;
        Date at;
        bool due = false;
        std::map<std::filesystem::path, Replacement> files;
        {
            std::lock_guard lock(mutex);
            due = std::exchange(journalDue, false);
            if (due) {
                changes = waiting;
                target = journal;
                at = now;
            }
            files.swap(replacements);
        }
        Outcome outcome;
        if (due) {
            std::optional<SaveFailure> failure;
            if (!changes.empty() && target) failure = target->record(changes, at);
            if (!failure) {
                // Only appends came meanwhile: what was taken is still at the front.
                std::lock_guard lock(mutex);
                waiting.erase(waiting.begin(), waiting.begin() + std::ptrdiff_t(changes.size()));
            }
            outcome = std::move(failure);
        }
        for (auto& [file, replacement] : files) {
            std::optional<std::string> error;
            try {
                std::vector<std::string_view> views;
                views.reserve(replacement.pieces.size());
                for (const auto& piece : replacement.pieces) views.emplace_back(*piece);
                createPrivateFolders(file.parent_path());
                writeFileAtomically(file, views);
            } catch (const std::exception& e) {
                error = e.what();
            }
            if (replacement.written) replacement.written(std::move(error));
        }
        return outcome;
    }

    static void tell(const std::shared_ptr<State>& state, const Outcome& outcome) {
        if (!outcome) return;
        state->main.post([weak = std::weak_ptr<State>(state), failure = *outcome] {
            if (const auto s = weak.lock(); s && s->told) s->told(failure);
        });
    }

    static void flushAndTell(const std::shared_ptr<State>& state) {
        std::lock_guard lock(state->files);
        // Told in the order the writes ended.
        tell(state, state->writeWaiting());
    }

    // After a change to what waits: a task to write it, or, without a writer, the write here.
    static void writeSoon(const std::shared_ptr<State>& state, std::unique_lock<std::mutex> lock) {
        if (state->writes) {
            const bool post = !std::exchange(state->posted, true);
            lock.unlock();
            if (!post) return;
            state->writes->post([state] {
                {
                    std::lock_guard lock(state->mutex);
                    state->posted = false;
                }
                flushAndTell(state);
            });
            return;
        }
        lock.unlock();
        Outcome outcome;
        {
            std::lock_guard files(state->files);
            outcome = state->writeWaiting();
        }
        // Out of the lock: whoever hears it may hand over more.
        if (outcome && state->told) state->told(*outcome);
    }
};

SyncWrites::SyncWrites(Executor* writes, Executor& main, JournalTold told)
    : state_(std::make_shared<State>(writes, main, std::move(told))) {}

SyncWrites::~SyncWrites() { state_->told = nullptr; }

void SyncWrites::append(SyncJournal journal, std::vector<SyncLocalChange> changes, Date now) {
    std::unique_lock lock(state_->mutex);
    state_->waiting.insert(state_->waiting.end(), std::make_move_iterator(changes.begin()),
                           std::make_move_iterator(changes.end()));
    state_->journal = std::move(journal);
    state_->now = now;
    state_->journalDue = true;
    State::writeSoon(state_, std::move(lock));
}

void SyncWrites::retryJournal(SyncJournal journal, Date now) { append(std::move(journal), {}, now); }

void SyncWrites::replace(std::filesystem::path file, Pieces pieces, Written written) {
    std::unique_lock lock(state_->mutex);
    state_->replacements.insert_or_assign(std::move(file), State::Replacement{std::move(pieces), std::move(written)});
    State::writeSoon(state_, std::move(lock));
}

void SyncWrites::flush() { State::flushAndTell(state_); }

std::function<void()> SyncWrites::flusher() const {
    return [weak = std::weak_ptr<State>(state_)] {
        if (const auto state = weak.lock()) State::flushAndTell(state);
    };
}

void SyncWrites::settled(const std::function<void()>& body) {
    std::lock_guard lock(state_->files);
    State::tell(state_, state_->writeWaiting());
    body();
}

std::vector<SyncLocalChange> SyncWrites::journalWaiting() const {
    std::lock_guard lock(state_->mutex);
    return state_->waiting;
}

bool SyncWrites::forgetWaiting(const std::set<std::string>& keys) {
    std::lock_guard lock(state_->mutex);
    if (state_->waiting.empty()) return false;
    std::erase_if(state_->waiting, [&](const SyncLocalChange& change) {
        return keys.count(std::visit([](const auto& c) { return c.id.toLowerString(); }, change.change)) > 0;
    });
    return state_->waiting.empty();
}

} // namespace nembit
