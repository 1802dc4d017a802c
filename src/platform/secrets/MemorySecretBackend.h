#pragma once

#include "platform/secrets/SecretBackend.h"

#include <map>
#include <mutex>

namespace nembit {

// Secrets held in memory only, for tests. Failures can be switched on to drive
// the error paths.
class MemorySecretBackend final : public SecretBackend {
public:
    explicit MemorySecretBackend(bool usable = true) : usable_(usable) {}

    bool probe() override;
    std::optional<std::string> read(std::string_view name) override;
    bool write(std::string_view name, std::string_view bytes) override;
    Status remove(std::string_view name) override;

    void setFailWrites(bool fail);
    void setFailRemoves(bool fail);
    bool contains(std::string_view name) const;
    std::size_t writeCount() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> items_;
    bool usable_;
    bool failWrites_ = false;
    bool failRemoves_ = false;
    std::size_t writes_ = 0;
};

} // namespace nembit
