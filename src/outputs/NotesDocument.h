#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nembit {

struct AudioRecordingSession;

// A recording's notes as the text exports lay them out, line by line, before
// any format's marks are added: Markdown, plain text and PDF each render the
// same lines, so the recording's own text never turns into marks of theirs.
struct NotesDocument {
    enum class Kind {
        title,   // "# "
        heading, // "## "
        bullet,  // "- "
        text,    // a line as it is
        rule,    // "---"
        footer,  // "*...*"
    };
    struct Piece {
        std::string text;
        bool bold = false;
        // Written by the user or the notes, not by the export.
        bool fromRecording = true;
    };
    struct Line {
        Kind kind = Kind::text;
        std::vector<Piece> pieces;
    };

    std::vector<Line> lines;

    // A line of outside text with each matched pair of "**" taken out, read
    // left to right without nesting, as the pieces it leaves: the text
    // between a pair is bold, a lone "**" stays as typed, and a pair with
    // nothing between it leaves nothing.
    static std::vector<Piece> boldSpans(std::string_view line);

    // The whole minutes and seconds of a duration: 125.7 gives "2m 5s".
    static std::string durationText(double seconds);
    // "%02d:%02d" of whole minutes (not capped) and seconds: 3725 gives "62:05".
    static std::string clockText(double seconds);

    static NotesDocument make(const AudioRecordingSession& recording);
};

} // namespace nembit
