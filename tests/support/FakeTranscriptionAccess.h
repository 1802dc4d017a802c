/*
 * Answers come straight from public fields that a test fills in beforehand, and counters record
 * the calls that ask for a permit or a usage refresh. Asking for an upload permit is the one
 * question that changes an answer, since it uses the permit up.
 */
#pragma once

#include "base/Error.h"
#include "transcription/CloudTranscriptionAccess.h"

#include <filesystem>
#include <set>
#include <string>

namespace nembit::test {

// The consent answers, keys and account state the cloud routes read, held as
// plain values; refusals are an Error naming the mode.
class FakeTranscriptionAccess final : public CloudTranscriptionAccess {
public:
    std::set<TranscriptionEngineMode> allowed;
    std::set<std::filesystem::path> permits;
    std::optional<std::string> openAI;
    bool signedIn = false;
    std::optional<Session> serviceSession;
    int usageRefreshes = 0;
    int permitsTaken = 0;

    bool audioAllowed(TranscriptionEngineMode mode) override { return allowed.contains(mode); }
    std::exception_ptr consentRequired(TranscriptionEngineMode mode) override {
        return std::make_exception_ptr(
            Error("consent required: " + std::string(transcriptionEngineMode::rawValue(mode))));
    }
    bool consumeUploadPermit(const std::filesystem::path& file) override {
        ++permitsTaken;
        // A permit serves once: with one path in the set, the first call for it gives true and the
        // second false. Paths are compared as spelled, not resolved.
        return permits.erase(file) > 0;
    }
    std::optional<std::string> openAIKey() override { return openAI; }
    bool isSignedIn() override { return signedIn; }
    std::optional<Session> session() override { return serviceSession; }
    void refreshUsage() override { ++usageRefreshes; }
};

} // namespace nembit::test
