#pragma once

#include "platform/secrets/SecretBackend.h"

#include <chrono>

namespace nembit {

// The desktop keyring through the Secret Service (libsecret): items of one
// schema with the attributes service = "com.nembit.app.credentials" and
// account = the secret's name. Never falls back to a file and never logs.
class LibsecretBackend final : public SecretBackend {
public:
    static constexpr std::string_view serviceName = "com.nembit.app.credentials";
    // How long a stopped call waits for the keyring to confirm its prompt is dismissed; then it ends as declined.
    static constexpr std::chrono::milliseconds answerAfterStop{1000};

    bool probe() override;
    std::optional<std::string> read(std::string_view name) override;
    // A locked item is asked for with the keyring's unlock prompt when `mayAsk`; one it still holds locked, the
    // prompt dismissed, is unknown.
    Lookup lookup(std::string_view name, bool mayAsk, std::stop_token stop) override;
    bool write(std::string_view name, std::string_view bytes) override;
    // A locked keyring asks the user to unlock it, and the write waits for the answer.
    Written store(std::string_view name, std::string_view bytes, std::stop_token stop) override;
    Status remove(std::string_view name) override;
};

} // namespace nembit
