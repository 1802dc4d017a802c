/*
 * Keeps secrets in a map and answers each call from switches that a caller sets beforehand or
 * while a write waits. Reads go through lookup and writes through store, so the counters see both
 * forms of each call. One mutex guards the map, switches and counters, and one condition variable
 * carries both the release of held writes and the news that a write became held or stopped being
 * so.
 */
#include "platform/secrets/MemorySecretBackend.h"

namespace nembit {

bool MemorySecretBackend::probe() { return usable_; }

std::optional<std::string> MemorySecretBackend::read(std::string_view name) { return lookup(name, true, {}).bytes; }

SecretBackend::Lookup MemorySecretBackend::lookup(std::string_view name, bool mayAsk, std::stop_token stop) {
    (void)stop;
    std::lock_guard lock(mutex_);
    auto it = items_.find(name);
    // Looked up before the lock is considered: a missing item is absent even while locked, and
    // counts no prompt.
    if (it == items_.end()) return {Found::absent, std::nullopt};
    if (locked_) {
        if (mayAsk) ++prompts_;
        return {Found::unknown, std::nullopt};
    }
    return {Found::present, it->second};
}

bool MemorySecretBackend::write(std::string_view name, std::string_view bytes) {
    return store(name, bytes, {}) == Written::stored;
}

SecretBackend::Written MemorySecretBackend::store(std::string_view name, std::string_view bytes,
                                                  std::stop_token stop) {
    std::unique_lock lock(mutex_);
    ++attempts_;
    lastWriter_ = std::this_thread::get_id();
    // One prompt per write, even when it is both held and locked.
    if (hold_ || locked_) ++prompts_;
    if (hold_) {
        ++held_;
        changed_.notify_all();
        // Waiting releases the mutex, so the switches can change meanwhile; the checks below use
        // their values after the wake. If hold_ is set again before this thread wakes, the write
        // stays held.
        const bool letGo = changed_.wait_for(lock, stop, std::chrono::minutes(1), [this] { return !hold_; });
        --held_;
        changed_.notify_all();
        // Checked first, so a write both stopped and let go is declined.
        if (stop.stop_requested()) return Written::declined;
        if (!letGo) return Written::failed;
    }
    if (locked_) return Written::declined;
    if (failWrites_) return Written::failed;
    ++writes_;
    items_.insert_or_assign(std::string(name), std::string(bytes));
    return Written::stored;
}

SecretBackend::Status MemorySecretBackend::remove(std::string_view name) {
    std::lock_guard lock(mutex_);
    // Comes before the search, so a missing name also gives failure while this is on.
    if (failRemoves_) return Status::failure;
    auto it = items_.find(name);
    if (it == items_.end()) return Status::notFound;
    items_.erase(it);
    return Status::success;
}

void MemorySecretBackend::setFailWrites(bool fail) {
    std::lock_guard lock(mutex_);
    failWrites_ = fail;
}

void MemorySecretBackend::setFailRemoves(bool fail) {
    std::lock_guard lock(mutex_);
    failRemoves_ = fail;
}

void MemorySecretBackend::setLocked(bool locked) {
    std::lock_guard lock(mutex_);
    locked_ = locked;
}

void MemorySecretBackend::holdWrites(bool hold) {
    std::lock_guard lock(mutex_);
    hold_ = hold;
    changed_.notify_all();
}

bool MemorySecretBackend::waitForHeldWrite(std::chrono::milliseconds bound) const {
    std::unique_lock lock(mutex_);
    // Tests the present count: a write held and released before this call is not noticed.
    return changed_.wait_for(lock, bound, [this] { return held_ > 0; });
}

bool MemorySecretBackend::waitUntilNoneHeld(std::chrono::milliseconds bound) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [this] { return held_ == 0; });
}

std::thread::id MemorySecretBackend::lastWriter() const {
    std::lock_guard lock(mutex_);
    return lastWriter_;
}

std::size_t MemorySecretBackend::unlockPrompts() const {
    std::lock_guard lock(mutex_);
    return prompts_;
}

std::size_t MemorySecretBackend::attempts() const {
    std::lock_guard lock(mutex_);
    return attempts_;
}

bool MemorySecretBackend::contains(std::string_view name) const {
    std::lock_guard lock(mutex_);
    return items_.find(name) != items_.end();
}

std::size_t MemorySecretBackend::writeCount() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

} // namespace nembit
