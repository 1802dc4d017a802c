/*
 * Judges by a title's shape alone whether it was made automatically, trying fixed names and
 * prefixes before stamps.
 */
#include "notes/RecordingTitles.h"

#include "base/Text.h"
#include "notes/NotesText.h"

namespace nembit {

bool RecordingTitles::shouldReplaceTitle(std::string_view title) {
    const std::string t = text::trimmed(title);
    if (t.empty() || t == "Untitled Recording") return true;
    for (std::string_view prefix : {"Pocket ", "Pocket_", "Recording ", "Import_"})
        if (t.starts_with(prefix)) return true;
    if (t.find(' ') == std::string::npos && t.find_first_of("-_") != std::string::npos) return true;
    return isStampTitle(t);
}

bool RecordingTitles::isStampTitle(std::string_view title) {
    // The lookaheads accept year and time in either order, as in "Standup - 12 May 2024 09:30";
    // the second pattern takes "Call (14:30)".
    return notesText::finds(R"(^.{1,60} - (?=.*\b(?:19|20)\d{2}\b)(?=.*\b\d{1,2}[:.]\d{2}\b).{6,40}$)", title) ||
           notesText::finds(R"(^.{1,60} \([^()]{0,6}\b\d{1,2}[:.]\d{2}\b[^()]{0,8}\)$)", title);
}

} // namespace nembit
