#pragma once

#include "app/TranscriptionEngineMode.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

namespace nembit {

// What the cloud routes need of consent, the provider keys and the account.
// The composition root installs the adapter over the consent, connections
// and account objects. The engines call it from their worker thread; the
// adapter reads those main-thread objects on the main thread.
class CloudTranscriptionAccess {
public:
    struct Session {
        std::string base; // "https://HOST", no trailing "/"
        std::string token;
    };

    virtual ~CloudTranscriptionAccess() = default;
    // Whether the remembered answer for the mode's audio destination is "allowed".
    virtual bool audioAllowed(TranscriptionEngineMode mode) = 0;
    // The error a refused destination throws (the consent subsystem's own).
    virtual std::exception_ptr consentRequired(TranscriptionEngineMode mode) = 0;
    // Takes the one-time permit to upload this file to the service; false when there was none.
    virtual bool consumeUploadPermit(const std::filesystem::path& file) = 0;
    // The user's OpenAI key; empty or none means no key.
    virtual std::optional<std::string> openAIKey() = 0;
    virtual bool isSignedIn() = 0;
    // The service's base address and bearer token while signed in.
    virtual std::optional<Session> session() = 0;
    // Refreshes the account's usage figures; returns once that is done. Never throws.
    virtual void refreshUsage() = 0;
};

} // namespace nembit
