#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace nembit {

// Text with character styles over byte ranges of its UTF-8, for views that
// show inline Markdown.
struct StyledText {
    struct Run {
        std::size_t start = 0; // bytes into text
        std::size_t end = 0;
        bool strong = false;
        bool emphasis = false;
        bool code = false;
        bool strikethrough = false;
        bool underline = false;
        std::string link; // empty when the run links nowhere
        friend bool operator==(const Run&, const Run&) = default;
    };

    std::string text;
    // Styled runs only, in order, not overlapping; text outside them is plain.
    std::vector<Run> runs;

    friend bool operator==(const StyledText&, const StyledText&) = default;
};

} // namespace nembit
