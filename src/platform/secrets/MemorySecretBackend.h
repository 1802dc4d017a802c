#pragma once

#include "platform/secrets/SecretBackend.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace nembit {

// Secrets held in memory only, for tests. Failures can be switched on to drive
// the error paths.
class MemorySecretBackend final : public SecretBackend {
public:
    explicit MemorySecretBackend(bool usable = true) : usable_(usable) {}

    bool probe() override;
    std::optional<std::string> read(std::string_view name) override;
    Lookup lookup(std::string_view name, bool mayAsk, std::stop_token stop) override;
    bool write(std::string_view name, std::string_view bytes) override;
    Written store(std::string_view name, std::string_view bytes, std::stop_token stop) override;
    Status remove(std::string_view name) override;

    void setFailWrites(bool fail);
    void setFailRemoves(bool fail);
    // As a keyring whose unlock the user turned down: writes are declined, and the items it holds read as unknown.
    void setLocked(bool locked);
    // As a keyring whose unlock prompt is up: writes wait until let go, stopped, or a minute has passed
    // (then they fail), and are answered as the switches then stand; a stopped one is declined.
    void holdWrites(bool hold);
    // Waits, for at most `bound`, until a write is held; whether one is.
    bool waitForHeldWrite(std::chrono::milliseconds bound = std::chrono::seconds(30)) const;
    // Waits, for at most `bound`, until no write is held.
    bool waitUntilNoneHeld(std::chrono::milliseconds bound = std::chrono::seconds(30)) const;
    // The thread of the last write, held or not.
    std::thread::id lastWriter() const;
    bool contains(std::string_view name) const;
    // Writes tried, whatever they ended in.
    std::size_t attempts() const;
    // How often the user was asked to unlock it: a write, or a read that may ask, of an item it holds, while locked.
    std::size_t unlockPrompts() const;
    std::size_t writeCount() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    std::map<std::string, std::string, std::less<>> items_;
    bool usable_;
    bool failWrites_ = false;
    bool failRemoves_ = false;
    bool locked_ = false;
    bool hold_ = false;
    std::size_t held_ = 0;
    std::thread::id lastWriter_;
    std::size_t attempts_ = 0;
    std::size_t prompts_ = 0;
    std::size_t writes_ = 0;
};

} // namespace nembit
