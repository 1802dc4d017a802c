/*
 * Keeps named secrets in one of two backends and moves items from the older to the preferred one
 * as they are read. The first operation that needs the choice probes the preferred backend, and
 * the answer holds for the life of the object. With it available, reads go through readMigrating()
 * and writes clear the older copy once they succeed; without it, reads and writes go to the older
 * backend alone. The Store and Keychain values are bundles of lambdas over these methods, which
 * lets the moving code work on any source and target.
 */
#include "app/KeychainStore.h"

#include "base/Text.h"
#include "base/UserDefaults.h"
#include "platform/secrets/LibsecretBackend.h"
#include "platform/secrets/SecretBackend.h"

namespace nembit {

namespace {
// Only failure means the item may still be there.
bool gone(SecretBackend::Status s) { return s != SecretBackend::Status::failure; }
} // namespace

KeychainStore::KeychainStore(std::shared_ptr<SecretBackend> preferred, std::shared_ptr<SecretBackend> older)
    : preferred_(std::move(preferred)), older_(std::move(older)) {
    // older_ is never null from here on, so the fallback paths call it unchecked. preferred_ may
    // stay null and then counts as unavailable.
    if (!older_) older_ = std::make_shared<AbsentSecretBackend>();
}

KeychainStore::~KeychainStore() = default;

KeychainStore& KeychainStore::shared() {
    static KeychainStore store(std::make_shared<LibsecretBackend>(), std::make_shared<AbsentSecretBackend>());
    return store;
}

bool KeychainStore::dataProtectionKeychainAvailable() {
    // Concurrent first callers wait here for one probe. The older backend is probed only when the
    // preferred one is unavailable, so olderUsable_ stays false otherwise.
    std::call_once(probeOnce_, [this] {
        preferredAvailable_ = preferred_ && preferred_->probe();
        if (!preferredAvailable_) olderUsable_ = older_->probe();
    });
    return preferredAvailable_;
}

std::optional<std::string> KeychainStore::unavailableReason() {
    // The call must come first: it runs the probe that sets olderUsable_.
    if (dataProtectionKeychainAvailable() || olderUsable_) return std::nullopt;
    return "No keyring is available (the Secret Service did not answer), so secrets can't be saved. "
           "Start your desktop's keyring and open nembit again.";
}

std::optional<std::string> KeychainStore::readItem(std::string_view name, bool preferred) {
    auto bytes = (preferred ? preferred_ : older_)->read(name);
    // Bytes that are not valid UTF-8 read as none, just like a missing item.
    if (!bytes || !text::isValidUtf8(*bytes)) return std::nullopt;
    return bytes;
}

bool KeychainStore::writeItem(std::string_view bytes, std::string_view name, bool preferred) {
    return (preferred ? preferred_ : older_)->write(name, bytes);
}

KeychainStore::Keychain KeychainStore::keychainOf(bool preferred) {
    // The lambdas hold a plain this, so the result must not outlive the KeychainStore.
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

std::optional<std::string> KeychainStore::read(std::string_view name) {
    if (!dataProtectionKeychainAvailable()) return readItem(name, false);
    // These two go straight to the backends, without the trimming of store(), so a moved item can
    // be compared byte for byte.
    return readMigrating(name, keychainOf(true), storeOf(false));
}

bool KeychainStore::write(std::string_view value, std::string_view name) {
    return store(value, name, {}) == SecretBackend::Written::stored;
}

SecretBackend::Written KeychainStore::store(std::string_view value, std::string_view name, std::stop_token stop) {
    using Written = SecretBackend::Written;
    const std::string trimmed = text::trimmed(value);
    // A value of only white space, such as "  ", deletes the item, and a successful deletion is
    // reported as stored.
    if (trimmed.empty()) return remove(name) ? Written::stored : Written::failed;
    if (!text::isValidUtf8(trimmed)) return Written::failed;
    if (dataProtectionKeychainAvailable()) {
        const Written written = preferred_->store(name, trimmed, std::move(stop));
        // The older copy goes only after the new value is stored, so a failed write leaves it
        // readable.
        if (written == Written::stored) older_->remove(name);
        return written;
    }
    return older_->store(name, trimmed, std::move(stop));
}

bool KeychainStore::remove(std::string_view name) {
    // Tried whichever backend is in use, since a copy left here would be moved back by the next
    // read().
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

bool KeychainStore::migrateFromDefaults(std::string_view defaultsKey, std::string_view name, UserDefaults& defaults,
                                        const Keychain& target) {
    const auto stored = defaults.string(defaultsKey);
    if (!stored) return true;
    if (text::isBlank(*stored)) return true;
    // A secret already in the target wins, and the defaults entry is dropped without being copied.
    if (target.read(name)) {
        defaults.remove(defaultsKey);
        return true;
    }
    if (!target.write(*stored, name)) return false;
    defaults.remove(defaultsKey);
    return true;
}

bool KeychainStore::migrateFromDefaults(std::string_view defaultsKey, std::string_view name,
                                        UserDefaults& defaults) {
    return migrateFromDefaults(defaultsKey, name, defaults, keychain());
}

std::optional<std::string> KeychainStore::readMigrating(std::string_view name, const Keychain& target,
                                                        const Store& source) {
    const auto current = target.read(name);
    const auto older = source.read(name);
    if (current) {
        if (older) source.remove(name);
        return current;
    }
    if (!older) return std::nullopt;
    // The caller still gets the secret when the move fails, and the older item stays for the next
    // read to try again.
    if (!target.write(*older, name)) return older;
    const auto copied = target.read(name);
    // The source is deleted only once the target reads back the same bytes; otherwise both copies
    // stay.
    if (copied && *copied == *older) source.remove(name);
    return older;
}

} // namespace nembit
