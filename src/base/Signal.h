/*
 * Lets objects subscribe callbacks to a signal and drop them by destroying the returned
 * Connection. The signal's slots sit in a shared state behind a mutex, which a Connection refers
 * to weakly. Emitting copies weak references under the lock, then calls the slots without it,
 * checking before each call that the slot is still subscribed.
 */
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace nembit {

// A live subscription; disconnects when destroyed, so a closed view stops
// listening by itself. Safe to outlive the signal.
class Connection {
public:
    Connection() = default;
    explicit Connection(std::function<void()> disconnect) : disconnect_(std::move(disconnect)) {}
    // The exchange leaves the source surely empty, which a plain move of std::function does not
    // promise; otherwise its destructor could disconnect the subscription just handed over.
    Connection(Connection&& other) noexcept : disconnect_(std::exchange(other.disconnect_, nullptr)) {}
    Connection& operator=(Connection&& other) noexcept {
        if (this != &other) {
            // The subscription held so far ends before the new one is taken over.
            disconnect();
            disconnect_ = std::exchange(other.disconnect_, nullptr);
        }
        return *this;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { disconnect(); }

    void disconnect() {
        // Emptied before the call, so a repeated or nested disconnect does nothing.
        if (auto d = std::exchange(disconnect_, nullptr)) d();
    }
    bool connected() const { return static_cast<bool>(disconnect_); }
    // Forgets the disconnect action: what it guards stays in place for good.
    void release() { disconnect_ = nullptr; }

private:
    std::function<void()> disconnect_;
};

// Observers of a store or coordinator. Emission takes a snapshot of the slots,
// so a slot may disconnect itself (or others) while being called.
template <typename... Args>
class Signal {
public:
    using Slot = std::function<void(Args...)>;

    Signal() : state_(std::make_shared<State>()) {}
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    // The result must be kept: a Connection thrown away disconnects the slot at once.
    [[nodiscard]] Connection connect(Slot slot) {
        std::lock_guard lock(state_->mutex);
        const auto id = ++state_->nextId;
        state_->slots.push_back({id, std::make_shared<Slot>(std::move(slot))});
        // Weak, so a Connection that outlives the signal finds no state and does nothing.
        std::weak_ptr<State> weak = state_;
        return Connection([weak, id] {
            if (auto state = weak.lock()) {
                std::lock_guard lock(state->mutex);
                auto& v = state->slots;
                v.erase(std::remove_if(v.begin(), v.end(), [id](const Entry& e) { return e.id == id; }), v.end());
            }
        });
    }

    void operator()(Args... args) const { emit(args...); }

    void emit(Args... args) const {
        // Weak references let a disconnected slot, and what it captured, be freed before the
        // emission ends. A slot added during the emission is not in the snapshot and first hears
        // the next one.
        std::vector<std::weak_ptr<Slot>> snapshot;
        {
            std::lock_guard lock(state_->mutex);
            snapshot.reserve(state_->slots.size());
            for (const auto& e : state_->slots) snapshot.push_back(e.slot);
        }
        // The mutex is free here, so a slot may connect, disconnect or emit on this same signal;
        // with the lock held it would deadlock.
        for (const auto& weakSlot : snapshot) {
            if (auto slot = weakSlot.lock()) {
                // Finding the slot alive is not enough: an emission on another thread may hold it
                // after it was disconnected. The arguments are passed on unmoved, as the next slot
                // needs them too.
                if (stillConnected(slot.get())) (*slot)(args...);
            }
        }
    }

    std::size_t connectionCount() const {
        std::lock_guard lock(state_->mutex);
        return state_->slots.size();
    }

private:
    struct Entry {
        unsigned long long id;
        std::shared_ptr<Slot> slot;
    };
    struct State {
        mutable std::mutex mutex;
        std::vector<Entry> slots;
        // Counts up and is not reused, so an old Connection cannot remove a newer slot.
        unsigned long long nextId = 0;
    };

    // Comparing addresses works because the caller holds the slot, so no new one can take its
    // address meanwhile.
    bool stillConnected(const Slot* slot) const {
        std::lock_guard lock(state_->mutex);
        return std::any_of(state_->slots.begin(), state_->slots.end(),
                           [slot](const Entry& e) { return e.slot.get() == slot; });
    }

    std::shared_ptr<State> state_;
};

} // namespace nembit
