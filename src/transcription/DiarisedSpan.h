#pragma once

#include <optional>
#include <string>

namespace nembit {

// One speaker turn of an on-device transcript.
struct DiarisedSpan {
    std::optional<int> speakerIndex; // none: several speakers or none
    double start = 0;
    double end = 0;
    std::string text; // trimmed, never empty

    // "Speaker 1" for index 0; "Unattributed" without one.
    std::string label() const {
        return speakerIndex ? "Speaker " + std::to_string(*speakerIndex + 1) : std::string("Unattributed");
    }
    friend bool operator==(const DiarisedSpan&, const DiarisedSpan&) = default;
};

} // namespace nembit
