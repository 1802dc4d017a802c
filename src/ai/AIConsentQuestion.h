#pragma once

#include "ai/AIDestination.h"
#include "base/Error.h"
#include "base/Uuid.h"

#include <filesystem>
#include <optional>
#include <string>

namespace nembit {

// One recording upload waiting for the user's permission.
struct AIUpload {
    Uuid id;
    AIDestination destination = AIDestination::planElevenLabsAudio;
    std::filesystem::path file;
    std::optional<std::string> recordingTitle;

    std::string askTitle() const;
    friend bool operator==(const AIUpload&, const AIUpload&) = default;
};

// What the consent sheet asks: a destination, or one upload to it.
struct AIConsentQuestion {
    AIDestination destination = AIDestination::managed;
    std::optional<AIUpload> upload;

    // The upload's id in upper case, else the destination's raw value.
    std::string id() const;
    std::string title() const;
    // The sheet's closing sentence.
    std::string footnote() const;
    friend bool operator==(const AIConsentQuestion&, const AIConsentQuestion&) = default;
};

// Thrown by every sender whose destination the user has not allowed.
class AIConsentRequired : public Error {
public:
    explicit AIConsentRequired(AIDestination destination);
    AIDestination destination() const { return destination_; }
    static std::string sentence(AIDestination destination);

private:
    AIDestination destination_;
};

} // namespace nembit
