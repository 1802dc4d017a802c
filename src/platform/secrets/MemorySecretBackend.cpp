#include "platform/secrets/MemorySecretBackend.h"

namespace nembit {

bool MemorySecretBackend::probe() { return usable_; }

std::optional<std::string> MemorySecretBackend::read(std::string_view name) {
    std::lock_guard lock(mutex_);
    auto it = items_.find(name);
    if (it == items_.end()) return std::nullopt;
    return it->second;
}

bool MemorySecretBackend::write(std::string_view name, std::string_view bytes) {
    std::lock_guard lock(mutex_);
    if (failWrites_) return false;
    ++writes_;
    items_.insert_or_assign(std::string(name), std::string(bytes));
    return true;
}

SecretBackend::Status MemorySecretBackend::remove(std::string_view name) {
    std::lock_guard lock(mutex_);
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

bool MemorySecretBackend::contains(std::string_view name) const {
    std::lock_guard lock(mutex_);
    return items_.find(name) != items_.end();
}

std::size_t MemorySecretBackend::writeCount() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

} // namespace nembit
