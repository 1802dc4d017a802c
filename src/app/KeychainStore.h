#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/secrets/SecretBackend.h"

namespace nembit {

class UserDefaults;

// Every secret of the app, as items of the keyring under one service name with
// the secret's name as account. A preferred store and an older one: items still
// in the older store move to the preferred one when read. No operation throws
// or logs; failures end as none or false and callers word them.
class KeychainStore {
public:
    static constexpr std::string_view serviceName = "com.nembit.app.credentials";
    static constexpr std::string_view probeName = "nembit.keychain.probe";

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
    // operation goes to `older` for the whole run.
    KeychainStore(std::shared_ptr<SecretBackend> preferred, std::shared_ptr<SecretBackend> older);
    ~KeychainStore();
    KeychainStore(const KeychainStore&) = delete;
    KeychainStore& operator=(const KeychainStore&) = delete;

    // The desktop keyring through the Secret Service; there is no older store here.
    static KeychainStore& shared();

    // The secret, moving an item of the older store over when needed.
    std::optional<std::string> read(std::string_view name);
    // Trims the text and stores it, or deletes the item when nothing is left.
    bool write(std::string_view text, std::string_view name);
    // The same, saying how it ended; `stop` ends a wait on the user's answer to unlock the keyring.
    SecretBackend::Written store(std::string_view text, std::string_view name, std::stop_token stop);
    // Removes the item from both stores; an item that exists nowhere is gone too.
    bool remove(std::string_view name);
    bool dataProtectionKeychainAvailable();
    // Why secrets cannot be saved in this run, when no store is usable.
    std::optional<std::string> unavailableReason();

    Store store();
    Keychain keychain();

    // Moves a secret out of the user defaults into `target`. False only when a
    // needed write failed; the entry then stays for the next start.
    static bool migrateFromDefaults(std::string_view defaultsKey, std::string_view name, UserDefaults& defaults,
                                    const Keychain& target);
    bool migrateFromDefaults(std::string_view defaultsKey, std::string_view name, UserDefaults& defaults);
    // The read-and-move of read(), from `source` into `target`.
    static std::optional<std::string> readMigrating(std::string_view name, const Keychain& target,
                                                    const Store& source);

private:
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
};

} // namespace nembit
