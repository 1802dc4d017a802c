#pragma once

#include <string_view>

namespace nembit {

// Which titles written notes may replace.
struct RecordingTitles {
    // An automatic title: empty, "Untitled Recording", a device or import stamp, one word with a
    // hyphen or underscore, or a name with a date-and-time stamp.
    static bool shouldReplaceTitle(std::string_view title);
    // A name followed by a date-and-time stamp, or by a bracketed time.
    static bool isStampTitle(std::string_view title);
};

} // namespace nembit
