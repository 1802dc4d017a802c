#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace nembit {

// One secure store of generic-password items under the app's one service name;
// the item's account is the secret's name.
class SecretBackend {
public:
    enum class Status { success, notFound, failure };
    // How a write ended. Declined: the store is locked and was not unlocked (its prompt dismissed, or left
    // unanswered until the write was stopped), so asking again at once would only ask the user again.
    enum class Written { stored, declined, failed };
    // What a read found. Unknown: the item is there but locked, and the store was not unlocked, so its value is
    // not known; it is not missing, and nothing may be written over it on the strength of that read.
    enum class Found { present, absent, unknown };
    struct Lookup {
        Found found = Found::absent;
        std::optional<std::string> bytes; // when present
    };

    virtual ~SecretBackend() = default;
    // Whether this process can use the store at all; asked once by KeychainStore.
    virtual bool probe() = 0;
    // The item's bytes; none when it is missing or cannot be read.
    virtual std::optional<std::string> read(std::string_view name) = 0;
    // The same, telling a locked item from a missing one; `mayAsk` lets a locked store ask the user to unlock it,
    // and `stop` ends the wait on their answer.
    virtual Lookup lookup(std::string_view name, bool mayAsk, std::stop_token stop) {
        (void)mayAsk;
        (void)stop;
        auto bytes = read(name);
        return {bytes ? Found::present : Found::absent, std::move(bytes)};
    }
    // Updates the item, or adds it when missing.
    virtual bool write(std::string_view name, std::string_view bytes) = 0;
    // The same, saying how it ended; `stop` ends a wait on the user's answer.
    virtual Written store(std::string_view name, std::string_view bytes, std::stop_token stop) {
        (void)stop;
        return write(name, bytes) ? Written::stored : Written::failed;
    }
    virtual Status remove(std::string_view name) = 0;
};

// A store that holds nothing and takes nothing; stands in where a second store
// does not exist on this system.
class AbsentSecretBackend final : public SecretBackend {
public:
    bool probe() override { return false; }
    std::optional<std::string> read(std::string_view) override { return std::nullopt; }
    bool write(std::string_view, std::string_view) override { return false; }
    Status remove(std::string_view) override { return Status::notFound; }
};

} // namespace nembit
