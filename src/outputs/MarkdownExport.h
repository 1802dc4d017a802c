#pragma once

#include "outputs/StyledText.h"

#include <string>
#include <string_view>

namespace nembit {

struct AudioRecordingSession;

// A recording as a Markdown document: title, facts, notes, to-dos, transcript
// and a footer line. The recording's own text is escaped where it would
// otherwise become Markdown of its own (a heading, a link, a list).
struct MarkdownExport {
    static std::string render(const AudioRecordingSession& recording);

    // `text` with a backslash before every character that Markdown would read
    // as a mark, and before a line start that would open a block; a line
    // indented four columns starts with a character reference ("&#32;")
    // instead of its first blank, so it never becomes a code block.
    static std::string escaped(std::string_view text, bool atLineStart);

    // Inline Markdown only (emphasis, strong, code, strikethrough, links,
    // backslash escapes); white space and line breaks stay as they are and
    // block syntax is left as text.
    static StyledText attributedInlineMarkdown(std::string_view text);
    // A copy with every linked run underlined.
    static StyledText underlineLinks(StyledText text);
};

} // namespace nembit
