#pragma once

#include <optional>
#include <string>

namespace nembit::SpeechAuthorisation {

// Whether to go on after asking for speech recognition: `refusal` holds the
// sentence for the user when not.
struct Decision {
    std::optional<std::string> refusal;
    bool proceeds() const { return !refusal; }
    friend bool operator==(const Decision&, const Decision&) = default;
};

// Only an authorised status proceeds; every other one, known or not, refuses.
Decision decision(int status);

} // namespace nembit::SpeechAuthorisation
