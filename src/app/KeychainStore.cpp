/*
 * Carries secrets to and from the system keyring, with reads made on the calling thread and writes
 * and removals made one at a time on a worker. A write enters the queue trimmed, replaces an
 * earlier waiting one of the same name, and runs through storeNow(); its answer reaches the caller
 * through a promise or a callback on the main executor. Reads look at the queue first, so a value
 * not written yet is already seen. Two backends stand behind it: items found in the older one are
 * moved to the preferred one when that is available. An unlock the user turned down is remembered,
 * so that later reads don't prompt again.
 */
#include "app/KeychainStore.h"

#include "base/Clock.h"
#include "base/Executor.h"
#include "base/QuitStop.h"
#include "base/Text.h"
#include "base/UserDefaults.h"
#include "platform/secrets/LibsecretBackend.h"
#include "platform/secrets/SecretBackend.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <iterator>
#include <thread>

namespace nembit {

namespace {
// Every status but a failure counts as removed.
bool gone(SecretBackend::Status s) { return s != SecretBackend::Status::failure; }
using Written = SecretBackend::Written;
using SteadyClock = std::chrono::steady_clock;
} // namespace

// The writes and removals waiting for the keyring, and the one under way.
struct KeychainStore::Queue {
    struct Write {
        // Given by add() under the mutex and rising by one per write, so comparing it with
        // declinedThrough tells whether the write was already waiting when the user declined.
        std::uint64_t number = 0;
        std::string name;
        std::string text; // trimmed; nothing: a removal
        // Its own, and those of the earlier writes it replaced.
        std::vector<Done> done;
        // Requested before the write's turn, it is answered as declined without a try; requested
        // during the try, it stops that try.
        std::stop_token stop;
        // For a caller that waits for it: never dropped for a later one.
        std::shared_ptr<std::promise<Written>> waiter;
    };

    Queue(KeychainStore& store, Clock& c) : owner(store), clock(c) {}
    ~Queue() {
        {
            // The lock is released before the worker is reset, because the turns still to run take
            // the same mutex.
            std::lock_guard lock(mutex);
            closing = true;
            if (current) current->request_stop();
        }
        // What is still queued ends as declined, untried.
        worker.reset();
    }

    void add(std::vector<Write> writes) {
        std::lock_guard lock(mutex);
        for (Write& write : writes) {
            write.number = ++made;
            // The later value is the one kept, and tells the earlier's callers how it went; a write someone
            // waits for still runs.
            std::vector<Done> replaced;
            // The replacement goes to the back of the queue rather than taking the old place. With
            // A=1 and B=2 waiting, adding A=3 leaves B=2, A=3, and the callback of A=1 is told how
            // A=3 went.
            std::erase_if(pending, [&](Write& w) {
                if (w.waiter || w.name != write.name) return false;
                std::move(w.done.begin(), w.done.end(), std::back_inserter(replaced));
                return true;
            });
            write.done.insert(write.done.begin(), std::make_move_iterator(replaced.begin()),
                              std::make_move_iterator(replaced.end()));
            pending.push_back(std::move(write));
        }
        // The threads start with the first write, so a store that is only read from never has
        // them.
        if (!worker)
            Executor::makeThreadsAtNormalPriority([this] {
                worker = std::make_unique<SerialQueue>("com.nembit.keyring");
                watch = std::jthread([this](std::stop_token stop) { endTriesAfterQuit(stop); });
            });
        // One turn is posted for each write given, replaced or not. Two writes of one name may
        // thus leave one entry and two turns, the second finding nothing. Moving the elements out
        // above did not change the size of the vector.
        for (std::size_t i = 0; i < writes.size(); ++i) worker->post([this] { runNext(); });
    }

    bool onWorker() const {
        std::lock_guard lock(mutex);
        return worker && worker->isCurrent();
    }

    // The value of the last write of `name` not made yet: none when there is none, an empty one for a removal.
    std::optional<std::optional<std::string>> intended(std::string_view name) const {
        // The inner optional is the value and the outer one says whether a write exists: a queued
        // removal gives a filled outer optional holding an empty inner one.
        const auto value = [](const std::string& text) {
            return text.empty() ? std::nullopt : std::optional<std::string>(text);
        };
        std::lock_guard lock(mutex);
        // Newest first, as the last write waiting decides what the keyring will hold; the one
        // under way is older than all that wait, so it comes last.
        for (auto at = pending.rbegin(); at != pending.rend(); ++at)
            if (at->name == name) return value(at->text);
        if (running && running->first == name) return value(running->second);
        return std::nullopt;
    }

    // Takes the oldest write through one turn on the worker: decide under the mutex whether to try
    // it, call the keyring with the mutex free, then record and report the answer. A write that is
    // not tried still gets its answer, so a caller blocked on the promise is always released.
    void runNext() {
        Write write;
        std::stop_source run;
        bool tried = false;
        {
            std::lock_guard lock(mutex);
            // A write dropped for a later one leaves its turn behind.
            if (pending.empty()) return;
            write = std::move(pending.front());
            pending.pop_front();
            // A quit that came between two tries had no callback to note it, so it is noted here.
            if (mainLoopStopped().stop_requested()) noteQuitLocked();
            // If write 3 is declined while 5 is the last number given, declinedThrough becomes 5:
            // writes 4 and 5 are answered untried, and write 6, added later, may ask again.
            tried = !closing && !pastQuitBound && write.number > declinedThrough && !write.stop.stop_requested();
            if (tried) {
                running.emplace(write.name, write.text);
                current = &run;
            }
        }
        Written written = Written::declined;
        if (tried) {
            // If the stop was already requested, a callback runs at once on this thread while
            // being constructed. The quit callback takes the mutex, so these must be set up
            // without holding it.
            const std::stop_callback own(write.stop, [&run] { run.request_stop(); });
            // The quit gives the write the rest of the last try's bound, then dismisses a prompt still up.
            const std::stop_callback quit(mainLoopStopped(), [this] {
                std::lock_guard lock(mutex);
                noteQuitLocked();
            });
            // A prompt left unanswered is dismissed, as one the user turned down.
            const TimerHandle bound = clock.after(answerBound, [run]() mutable { run.request_stop(); });
            written = owner.storeNow(write.text, write.name, run.get_token());
            // Declared after the callbacks, so it is released before they are destroyed.
            // Destroying a stop callback waits for one still running on another thread, and the
            // quit callback may be waiting for this mutex.
            std::lock_guard lock(mutex);
            running.reset();
            current = nullptr;
            // Turned down: the writes already waiting would only ask the user again.
            if (written == Written::declined) declinedThrough = made;
        }
        // Comes before the promise is set, so a caller woken by it already sees the updated
        // unread() state.
        owner.noteWritten(write.name, written, tried);
        if (write.waiter) write.waiter->set_value(written);
        if (closing) return;
        // The callbacks run on the main executor, not on the worker; once the queue is closing
        // they are not posted at all.
        for (Done& done : write.done)
            if (done) Executor::main().post([done = std::move(done), written] { done(written); });
    }

    // The caller holds the mutex. Only the first call sets the time, so later sightings of the
    // quit don't extend the bound.
    void noteQuitLocked() {
        if (quitAt) return;
        quitAt = SteadyClock::now();
        changed.notify_all();
    }

    // Runs on the watch thread: sleeps until a quit is noted, then until lastTryBound after it,
    // and ends the try under way. From then on the remaining writes are answered as declined,
    // untried. A stop of the watch itself ends either wait early.
    void endTriesAfterQuit(const std::stop_token& stop) {
        std::unique_lock lock(mutex);
        if (!changed.wait(lock, stop, [this] { return quitAt.has_value(); })) return;
        const auto end = *quitAt + lastTryBound;
        // The condition is never true, so a notification can't cut the wait short; only the end
        // time or the stop does.
        changed.wait_until(lock, stop, end, [] { return false; });
        if (stop.stop_requested()) return;
        pastQuitBound = true;
        if (current) current->request_stop();
    }

    KeychainStore& owner;
    Clock& clock;
    // Guards the queue's state below, which callers, the worker and the watch share. It is not
    // held while the keyring is asked, so reads and new writes don't wait for a prompt.
    mutable std::mutex mutex;
    std::condition_variable_any changed;
    std::deque<Write> pending;
    // The name and value of the write under way.
    std::optional<std::pair<std::string, std::string>> running;
    // Points at a local of runNext() and is set only during a try; use it under the mutex, which
    // runNext() takes to clear it before the local goes.
    std::stop_source* current = nullptr;
    std::uint64_t made = 0;
    // Writes up to this number are answered as declined, untried.
    std::uint64_t declinedThrough = 0;
    std::optional<SteadyClock::time_point> quitAt;
    bool pastQuitBound = false;
    bool closing = false;
    // The watch goes after the worker, whose tries it may end.
    std::jthread watch;
    std::unique_ptr<SerialQueue> worker;
};

KeychainStore::KeychainStore(std::shared_ptr<SecretBackend> preferred, std::shared_ptr<SecretBackend> older,
                             Clock& clock)
    : preferred_(std::move(preferred)), older_(std::move(older)), queue_(std::make_unique<Queue>(*this, clock)) {
    if (!older_) older_ = std::make_shared<AbsentSecretBackend>();
}

KeychainStore::KeychainStore(std::shared_ptr<SecretBackend> preferred, std::shared_ptr<SecretBackend> older)
    : KeychainStore(std::move(preferred), std::move(older), Clock::system()) {}

// The queue goes first, while the backends and flags its last turns use through the owner are
// still alive.
KeychainStore::~KeychainStore() { queue_.reset(); }

KeychainStore& KeychainStore::shared() {
    static KeychainStore store(std::make_shared<LibsecretBackend>(), std::make_shared<AbsentSecretBackend>(),
                               Clock::system());
    return store;
}

bool KeychainStore::dataProtectionKeychainAvailable() {
    // Probed once and kept for the life of the store, so a keyring that starts later is not
    // noticed. The older backend is probed only when the preferred one is not available.
    std::call_once(probeOnce_, [this] {
        preferredAvailable_ = preferred_ && preferred_->probe();
        if (!preferredAvailable_) olderUsable_ = older_->probe();
    });
    return preferredAvailable_;
}

std::optional<std::string> KeychainStore::unavailableReason() {
    // The call has to come first: its probe is what sets olderUsable_.
    if (dataProtectionKeychainAvailable() || olderUsable_) return std::nullopt;
    return "No keyring is available (the Secret Service did not answer), so secrets can't be saved. "
           "Start your desktop's keyring and open nembit again.";
}

std::optional<std::string> KeychainStore::readItem(std::string_view name, bool preferred) {
    auto bytes = (preferred ? preferred_ : older_)->read(name);
    if (!bytes || !text::isValidUtf8(*bytes)) return std::nullopt;
    return bytes;
}

bool KeychainStore::writeItem(std::string_view bytes, std::string_view name, bool preferred) {
    return (preferred ? preferred_ : older_)->write(name, bytes);
}

// These functions go straight to one backend, past the queue, unlike those of keychain(). They
// hold this object's address and must not outlive it.
KeychainStore::Keychain KeychainStore::keychainOf(bool preferred) {
    return Keychain{[this, preferred](std::string_view name) { return readItem(name, preferred); },
                    [this, preferred](std::string_view bytes, std::string_view name) {
                        return writeItem(bytes, name, preferred);
                    }};
}

KeychainStore::Store KeychainStore::storeOf(bool preferred) {
    auto keychain = keychainOf(preferred);
    return Store{std::move(keychain.read), std::move(keychain.write), [this, preferred](std::string_view name) {
                     return gone((preferred ? preferred_ : older_)->remove(name));
                 }};
}

KeychainStore::Lookup KeychainStore::lookupItem(std::string_view name, bool preferred) {
    const bool mayAsk = !unlockTurnedDown_.load();
    auto found = (preferred ? preferred_ : older_)->lookup(name, mayAsk, {});
    // Unknown after the user could be asked counts as turned down: later lookups pass false for
    // mayAsk until a write is stored.
    if (found.found == Found::unknown && mayAsk) unlockTurnedDown_ = true;
    if (found.found == Found::present && !(found.bytes && text::isValidUtf8(*found.bytes))) return {};
    return {found.found, std::move(found.bytes)};
}

KeychainStore::Lookup KeychainStore::lookup(std::string_view name) {
    // With "abc" queued over an older value, this returns "abc"; with a removal queued, it returns
    // absent. The braces evaluate left to right, so the test is made before the value is moved
    // out.
    if (auto queued = queue_->intended(name)) return {*queued ? Found::present : Found::absent, std::move(*queued)};
    Lookup current = lookupItem(name, dataProtectionKeychainAvailable());
    {
        std::lock_guard lock(unreadMutex_);
        if (current.found == Found::unknown) unread_.emplace(name);
        else if (const auto at = unread_.find(name); at != unread_.end()) unread_.erase(at);
    }
    // A locked item stays where it is: nothing is known to move.
    if (current.found == Found::unknown || !dataProtectionKeychainAvailable()) return current;
    auto text = moveOver(name, std::move(current.text), keychainOf(true), storeOf(false));
    return {text ? Found::present : Found::absent, std::move(text)};
}

std::optional<std::string> KeychainStore::read(std::string_view name) { return lookup(name).text; }

bool KeychainStore::unread(std::string_view name) const {
    std::lock_guard lock(unreadMutex_);
    return unread_.find(name) != unread_.end();
}

// Only a declined write that was really tried counts as the user's refusal; one answered untried,
// or a failed one, changes nothing. A stored write shows that the keyring is open, so reads may
// ask again.
void KeychainStore::noteWritten(std::string_view name, Written written, bool asked) {
    if (written == Written::stored) {
        unlockTurnedDown_ = false;
        std::lock_guard lock(unreadMutex_);
        if (const auto at = unread_.find(name); at != unread_.end()) unread_.erase(at);
    } else if (written == Written::declined && asked) {
        unlockTurnedDown_ = true;
    }
}

bool KeychainStore::write(std::string_view value, std::string_view name) {
    return inTurn(std::string(value), std::string(name)) == Written::stored;
}

bool KeychainStore::remove(std::string_view name) { return inTurn({}, std::string(name)) == Written::stored; }

// Blocks until the write's turn is over, including the turns of writes queued before it.
Written KeychainStore::inTurn(std::string text, std::string name) {
    // A write made from the queue's own worker would wait for itself.
    if (queue_->onWorker()) return storeNow(text, name, {});
    auto waiter = std::make_shared<std::promise<Written>>();
    auto answer = waiter->get_future();
    std::vector<Queue::Write> write;
    write.push_back({0, std::move(name), text::trimmed(text), {}, {}, std::move(waiter)});
    queue_->add(std::move(write));
    return answer.get();
}

void KeychainStore::queueWrite(std::string text, std::string name, Done done, std::stop_token stop) {
    std::vector<Change> one;
    one.push_back({std::move(text), std::move(name), std::move(done)});
    queueWrites(std::move(one), std::move(stop));
}

void KeychainStore::queueWrites(std::vector<Change> changes, std::stop_token stop) {
    std::vector<Queue::Write> writes;
    for (Change& change : changes) {
        std::vector<Done> told;
        if (change.done) told.push_back(std::move(change.done));
        writes.push_back({0, std::move(change.name), text::trimmed(change.text), std::move(told), stop, nullptr});
    }
    queue_->add(std::move(writes));
}

void KeychainStore::queueRemove(std::string name, Done done, std::stop_token stop) {
    queueWrite({}, std::move(name), std::move(done), std::move(stop));
}

// Trims again because inTurn() passes its text untrimmed when called on the worker. Text that is
// blank after trimming is a removal, and invalid UTF-8 fails before either backend is touched.
Written KeychainStore::storeNow(std::string_view value, std::string_view name, std::stop_token stop) {
    const std::string trimmed = text::trimmed(value);
    if (trimmed.empty()) return removeNow(name) ? Written::stored : Written::failed;
    if (!text::isValidUtf8(trimmed)) return Written::failed;
    if (dataProtectionKeychainAvailable()) {
        const Written written = preferred_->store(name, trimmed, std::move(stop));
        // The older copy goes only after the new value is stored, so a failed or declined write
        // doesn't lose it.
        if (written == Written::stored) older_->remove(name);
        return written;
    }
    return older_->store(name, trimmed, std::move(stop));
}

bool KeychainStore::removeNow(std::string_view name) {
    // Removed here too, because a copy left behind would be moved back into the preferred keyring
    // by the next lookup.
    const auto olderStatus = older_->remove(name);
    if (dataProtectionKeychainAvailable()) return gone(preferred_->remove(name));
    return gone(olderStatus);
}

KeychainStore::Store KeychainStore::store() {
    return Store{[this](std::string_view name) { return read(name); },
                 [this](std::string_view value, std::string_view name) { return write(value, name); },
                 [this](std::string_view name) { return remove(name); }};
}

KeychainStore::Keychain KeychainStore::keychain() {
    return Keychain{[this](std::string_view name) { return read(name); },
                    [this](std::string_view value, std::string_view name) { return write(value, name); }};
}

// Returns true when nothing is left to move, and false when the entry has to wait for another
// attempt. A value already in the target wins over the defaults entry, which is then dropped
// unread; a blank entry is left where it is.
bool KeychainStore::migrateFromDefaults(std::string_view defaultsKey, std::string_view name, UserDefaults& defaults,
                                        const Keychain& target) {
    const auto stored = defaults.string(defaultsKey);
    if (!stored) return true;
    if (text::isBlank(*stored)) return true;
    if (target.read(name)) {
        defaults.remove(defaultsKey);
        return true;
    }
    // The entry is removed only after the write succeeded, so a failure leaves the secret in the
    // defaults for the next call.
    if (!target.write(*stored, name)) return false;
    defaults.remove(defaultsKey);
    return true;
}

bool KeychainStore::migrateFromDefaults(std::string_view defaultsKey, std::string_view name,
                                        UserDefaults& defaults) {
    const auto stored = defaults.string(defaultsKey);
    if (!stored || text::isBlank(*stored)) return true;
    const Lookup found = lookup(name);
    // A locked item may hold a later value than the old entry: nothing goes over it, and the entry waits. So
    // does one the write would ask the user to unlock for, when they turned that down already.
    if (found.found == Found::unknown || (found.found == Found::absent && unlockTurnedDown_)) return false;
    // The read hands back the lookup already made, so the keyring is not asked a second time; the
    // write waits its turn in the queue.
    return migrateFromDefaults(defaultsKey, name, defaults,
                               Keychain{[&found](std::string_view) { return found.text; },
                                        [this](std::string_view value, std::string_view item) {
                                            return write(value, item);
                                        }});
}

std::optional<std::string> KeychainStore::readMigrating(std::string_view name, const Keychain& target,
                                                        const Store& source) {
    return moveOver(name, target.read(name), target, source);
}

std::optional<std::string> KeychainStore::moveOver(std::string_view name, std::optional<std::string> current,
                                                   const Keychain& target, const Store& source) {
    // Read even when the target has a value, so that a leftover copy is cleared away.
    const auto older = source.read(name);
    if (current) {
        if (older) source.remove(name);
        return current;
    }
    if (!older) return std::nullopt;
    if (!target.write(*older, name)) return older;
    // The source is cleared only if the target reads back the same bytes. If the write fails or
    // the copy differs, the source keeps its item, the caller still gets its value, and the next
    // lookup can try the move again.
    const auto copied = target.read(name);
    if (copied && *copied == *older) source.remove(name);
    return older;
}

} // namespace nembit
