#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace nembit {

// Holds at most one shared object, guarded by its own mutex; used for the card
// link's waits and downloads, which are shared between its queue and tasks.
template <typename T>
class PocketSlot {
public:
    void set(std::shared_ptr<T> object) {
        std::lock_guard lock(mutex_);
        value_ = std::move(object);
    }
    std::shared_ptr<T> current() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    // Puts the object in only when the slot is empty; true when it did.
    bool setIfEmpty(std::shared_ptr<T> object) {
        std::lock_guard lock(mutex_);
        if (value_) return false;
        value_ = std::move(object);
        return true;
    }
    std::shared_ptr<T> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(value_, nullptr);
    }
    // Empties the slot only when it holds this very object, so a finished wait
    // never removes a newer one that replaced it.
    void clearIfSame(const std::shared_ptr<T>& object) {
        std::lock_guard lock(mutex_);
        if (value_ == object) value_.reset();
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<T> value_;
};

} // namespace nembit
