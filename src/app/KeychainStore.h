#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/secrets/SecretBackend.h"

namespace nembit {

class Clock;
class UserDefaults;

// Every secret of the app, as items of the keyring under one service name with
// the secret's name as account. A preferred store and an older one: items still
// in the older store move to the preferred one when read. No operation throws
// or logs; failures end as none or false and callers word them. Writes and
// removals run one at a time on the keyring's own queue, in the order made.
class KeychainStore {
public:
    static constexpr std::string_view serviceName = "com.nembit.app.credentials";
    static constexpr std::string_view probeName = "nembit.keychain.probe";
    // After a quit, how long the writes under way or still queued may take, inside the quit's two seconds;
    // then a prompt still up is dismissed and the rest are not tried.
    static constexpr std::chrono::milliseconds lastTryBound{1000};
    // How long a write waits on the user's answer to the keyring's unlock prompt before it dismisses it.
    static constexpr std::chrono::minutes answerBound{2};
    // What a secret the user did not unlock the keyring for is said with.
    static constexpr std::string_view declinedSentence = "The keyring is locked and was not unlocked.";

    using Found = SecretBackend::Found;
    struct Lookup {
        Found found = Found::absent;
        std::optional<std::string> text; // when present
    };
    // How a queued write ended, told on the main thread.
    using Done = std::function<void(SecretBackend::Written)>;

    // A store of named secrets: read, write (text, name) and delete.
    struct Store {
        std::function<std::optional<std::string>(std::string_view name)> read;
        std::function<bool(std::string_view text, std::string_view name)> write;
        std::function<bool(std::string_view name)> remove;
    };
    // The read and write half of a store; the target of moves.
    struct Keychain {
        std::function<std::optional<std::string>(std::string_view name)> read;
        std::function<bool(std::string_view text, std::string_view name)> write;
    };

    // `preferred` is used when its probe succeeds (asked once); otherwise every
    // operation goes to `older` for the whole run. The bound on a prompt runs on `clock`.
    KeychainStore(std::shared_ptr<SecretBackend> preferred, std::shared_ptr<SecretBackend> older, Clock& clock);
    // On the system clock.
    KeychainStore(std::shared_ptr<SecretBackend> preferred, std::shared_ptr<SecretBackend> older);
    ~KeychainStore();
    KeychainStore(const KeychainStore&) = delete;
    KeychainStore& operator=(const KeychainStore&) = delete;

    // The desktop keyring through the Secret Service; there is no older store here.
    static KeychainStore& shared();

    // The secret, moving an item of the older store over when needed; none when it is missing or locked.
    std::optional<std::string> read(std::string_view name);
    // The same, telling a locked item from a missing one. A write queued and not yet made answers with its
    // value. Once the user turned the keyring's unlock down in this run, a read asks them no more: a locked
    // item reads as unknown at once, until a write gets through.
    Lookup lookup(std::string_view name);
    // Whether the item was last read as locked, and nothing has been stored under its name since.
    bool unread(std::string_view name) const;
    // Trims the text and stores it, or deletes the item when nothing is left; after the writes queued before
    // it, waiting for them.
    bool write(std::string_view text, std::string_view name);
    // Queues the write of write() and returns at once, so the caller never waits on the keyring or its unlock
    // prompt. A write of the same item queued earlier and not started yet is dropped: the later value is the
    // one kept, and the earlier's `done` is told how the later one ended. `done` is told on the main thread;
    // `stop` ends a wait on the user's answer, as a quit does. Any thread.
    void queueWrite(std::string text, std::string name, Done done = {}, std::stop_token stop = {});
    // Queues the removal of remove().
    void queueRemove(std::string name, Done done = {}, std::stop_token stop = {});
    struct Change {
        std::string text; // blank: a removal
        std::string name;
        Done done;
    };
    // Queues several at once, in order: none of them runs before all are queued, so an unlock turned down for
    // the first answers the others too.
    void queueWrites(std::vector<Change> changes, std::stop_token stop = {});
    // Removes the item from both stores; an item that exists nowhere is gone too. In turn, as write().
    bool remove(std::string_view name);
    bool dataProtectionKeychainAvailable();
    // Why secrets cannot be saved in this run, when no store is usable.
    std::optional<std::string> unavailableReason();

    Store store();
    Keychain keychain();

    // Moves a secret out of the user defaults into `target`. False only when a
    // needed write failed, or (for the keyring's own) its item was locked; the
    // entry then stays for the next start.
    static bool migrateFromDefaults(std::string_view defaultsKey, std::string_view name, UserDefaults& defaults,
                                    const Keychain& target);
    bool migrateFromDefaults(std::string_view defaultsKey, std::string_view name, UserDefaults& defaults);
    // The read-and-move of read(), from `source` into `target`.
    static std::optional<std::string> readMigrating(std::string_view name, const Keychain& target,
                                                    const Store& source);

private:
    struct Queue;
    SecretBackend::Written inTurn(std::string text, std::string name);
    SecretBackend::Written storeNow(std::string_view text, std::string_view name, std::stop_token stop);
    bool removeNow(std::string_view name);
    Lookup lookupItem(std::string_view name, bool preferred);
    // The move of readMigrating() once the target's own value is known.
    static std::optional<std::string> moveOver(std::string_view name, std::optional<std::string> current,
                                               const Keychain& target, const Store& source);
    void noteWritten(std::string_view name, SecretBackend::Written written, bool asked);
    std::optional<std::string> readItem(std::string_view name, bool preferred);
    bool writeItem(std::string_view bytes, std::string_view name, bool preferred);
    // One of the two stores on its own, item by item, for the moves of read().
    Keychain keychainOf(bool preferred);
    Store storeOf(bool preferred);

    std::shared_ptr<SecretBackend> preferred_;
    std::shared_ptr<SecretBackend> older_;
    std::once_flag probeOnce_;
    bool preferredAvailable_ = false;
    bool olderUsable_ = false;
    // The user turned the unlock down: reads stop asking until a write gets through.
    std::atomic<bool> unlockTurnedDown_{false};
    mutable std::mutex unreadMutex_;
    std::set<std::string, std::less<>> unread_;
    // Destroyed first: its worker and watch use everything above.
    std::unique_ptr<Queue> queue_;
};

} // namespace nembit
