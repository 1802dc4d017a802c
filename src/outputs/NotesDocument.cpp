/*
 * Lays a recording out as a flat list of typed lines in a fixed order: title, facts, summary,
 * decisions, template sections, to-dos, transcript, footer. make() drives a small Builder that
 * appends to the document's line vector. Apart from speaker names, the recording's text goes
 * through boldSpans(), which takes out "**" pairs and keeps the bold as a flag on each piece. The
 * export's own words are marked fromRecording = false, so a renderer can tell the two apart. An
 * optional section that is absent leaves neither a heading nor an empty line.
 */
#include "outputs/NotesDocument.h"

#include "base/WholeSeconds.h"
#include "app/NembitLinks.h"
#include "base/LocalDateText.h"
#include "base/Text.h"
#include "library/AudioRecordingSession.h"

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>

namespace nembit {

namespace {

using Kind = NotesDocument::Kind;
using Piece = NotesDocument::Piece;
using Line = NotesDocument::Line;

// A moment's whole seconds, cut towards zero as a clock counts them; a value
// that is not a finite number in range counts as 0.
std::int64_t clockSeconds(double seconds) {
    // The range test has to come before the cast, since converting a double that doesn't fit the
    // integer type is undefined. 9.0e15 is just under 2^53, up to which a double holds whole
    // numbers exactly.
    if (!std::isfinite(seconds) || std::fabs(seconds) >= 9.0e15) return 0;
    return static_cast<std::int64_t>(std::trunc(seconds));
}

// One line of a single-line field: its line breaks become spaces, so a title
// or a to-do can't start a line of its own.
std::string oneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Skips the '\r' of a "\r\n" pair so the pair gives one space, not two: "a\r\nb" becomes
        // "a b". A lone '\r' still becomes a space.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.push_back(c == '\n' || c == '\r' ? ' ' : c);
    }
    return out;
}

// The recording's text at the end of a line's pieces.
void append(std::vector<Piece>& pieces, std::string_view text) {
    // The loop keeps the returned vector alive, so its pieces can be moved out. Empty text still
    // adds one empty piece.
    for (Piece& piece : NotesDocument::boldSpans(text)) pieces.push_back(std::move(piece));
}

// Writes straight into the document's vector through a reference, so the document has to outlive
// the builder.
struct Builder {
    std::vector<Line>& lines;

    void add(Kind kind, std::vector<Piece> pieces) { lines.push_back({kind, std::move(pieces)}); }
    // A line of the recording's own text, its bold read from its "**" pairs.
    void add(Kind kind, std::string_view text) { add(kind, NotesDocument::boldSpans(text)); }
    // The typed empty vector picks the overload that takes pieces and gives a line with none;
    // empty text would give a line with one empty piece.
    void blank() { add(Kind::text, std::vector<Piece>{}); }
    // A block of the recording's text: one line for each of its lines.
    void block(std::string_view text) {
        // Empty text gives one empty line, and a final line break gives an empty last line: "a\n"
        // adds "a" and then "". The loop can step to the very end because substr() accepts a start
        // equal to the size.
        std::size_t start = 0;
        while (true) {
            const std::size_t end = text.find('\n', start);
            std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            add(Kind::text, line);
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    }
    void fact(const char* name, std::string value) {
        // The two flags are bold and fromRecording, so the name is bold and counts as the export's
        // own, while the value is read for bold itself.
        std::vector<Piece> pieces{{name, true, false}, {": ", false, false}};
        append(pieces, oneLine(value));
        add(Kind::bullet, std::move(pieces));
    }
    // A title from the recording is flattened to one line and read for "**"; the export's fixed
    // titles are taken as they are and marked as its own.
    void heading(std::string_view title, bool fromRecording = false) {
        if (fromRecording)
            add(Kind::heading, oneLine(title));
        else
            add(Kind::heading, {{std::string(title), false, false}});
        blank();
    }
};

} // namespace

// Minutes are not carried into hours, so 3725 gives "62m 5s"; a negative, infinite or NaN length
// gives "0m 0s".
std::string NotesDocument::durationText(double seconds) {
    // Rounded as the app shows it; only a real, non-negative length counts.
    const std::int64_t whole =
        std::isfinite(seconds) && seconds >= 0 && seconds < 9.0e15 ? wholeSeconds(seconds) : 0;
    return std::to_string(whole / 60) + "m " + std::to_string(whole % 60) + "s";
}

std::string NotesDocument::clockText(double seconds) {
    const std::int64_t whole = clockSeconds(seconds);
    // clockSeconds() keeps the value under 9.0e15, so the minutes have at most 15 digits and the
    // text fits.
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", static_cast<long long>(whole / 60),
                  static_cast<long long>(whole % 60));
    return buffer;
}

std::vector<NotesDocument::Piece> NotesDocument::boldSpans(std::string_view line) {
    std::vector<Piece> pieces;
    // Drops empty text and joins neighbours of equal weight, so "a****b", whose pair holds
    // nothing, comes out as the single piece "ab".
    const auto put = [&pieces](std::string_view text, bool bold) {
        if (text.empty()) return;
        if (!pieces.empty() && pieces.back().bold == bold)
            pieces.back().text += text;
        else
            pieces.push_back({std::string(text), bold});
    };
    std::size_t at = 0;
    while (true) {
        const std::size_t open = line.find("**", at);
        // The search for the closing pair starts after the opening one, so "***" is not a pair
        // with itself. In "x **y** z" open is 2 and close is 5, which gives "x ", bold "y" and "
        // z".
        const std::size_t close = open == std::string_view::npos ? open : line.find("**", open + 2);
        if (close == std::string_view::npos) {
            put(line.substr(at), false);
            break;
        }
        put(line.substr(at, open - at), false);
        put(line.substr(open + 2, close - open - 2), true);
        at = close + 2;
    }
    // An empty line is still one piece of the recording's text.
    if (pieces.empty()) pieces.emplace_back();
    return pieces;
}

NotesDocument NotesDocument::make(const AudioRecordingSession& r) {
    NotesDocument document;
    Builder b{document.lines};

    b.add(Kind::title, oneLine(r.title));
    b.blank();
    b.fact("Date", localDateTimeText(r.createdAt));
    b.fact("Duration", durationText(r.duration));
    b.fact("Source", r.sourceDeviceName);
    if (!text::isBlank(r.category)) b.fact("Template", r.category);
    if (r.calendarEventTitle) b.fact("Calendar event", *r.calendarEventTitle);
    b.blank();
    b.add(Kind::rule, std::vector<Piece>{});
    b.blank();

    // A summary that is present but empty still gets its heading, unlike the lists below, which
    // must hold something.
    if (r.summary) {
        b.heading("Summary");
        b.block(*r.summary);
        b.blank();
    }
    if (r.keyDecisions && !r.keyDecisions->empty()) {
        b.heading("Decisions");
        for (const std::string& decision : *r.keyDecisions) {
            std::vector<Piece> pieces{{"[x] ", false, false}};
            append(pieces, oneLine(decision));
            b.add(Kind::bullet, std::move(pieces));
        }
        b.blank();
    }
    if (r.templateSections) {
        for (const TemplateSection& section : *r.templateSections) {
            b.heading(section.title, true);
            for (const std::string& point : section.points) b.add(Kind::bullet, oneLine(point));
            b.blank();
        }
    }
    if (r.actionItems && !r.actionItems->empty()) {
        b.heading("To-dos");
        for (const ActionItem& item : *r.actionItems) {
            std::vector<Piece> pieces{{item.isCompleted ? "[x] " : "[ ] ", false, false}};
            append(pieces, oneLine(item.task));
            if (item.assignee) {
                pieces.push_back({" (@", false, false});
                append(pieces, oneLine(*item.assignee));
                pieces.push_back({")", false, false});
            }
            if (item.dueDate) {
                pieces.push_back({", due ", false, false});
                append(pieces, oneLine(*item.dueDate));
            }
            b.add(Kind::bullet, std::move(pieces));
        }
        b.blank();
    }
    // Speaker segments win over the plain transcript, which is used only when there are none.
    if (r.speakerSegments && !r.speakerSegments->empty()) {
        b.heading("Transcript");
        for (const SpeakerSegment& segment : *r.speakerSegments) {
            // The name is put in as one bold piece without boldSpans(), so any "**" in it stays.
            // It keeps the default fromRecording = true, while the time after it is the export's
            // own.
            b.add(Kind::text, {{oneLine(segment.speakerName), true},
                               {" (" + clockText(segment.startTime) + "):", false, false}});
            b.block(segment.text);
            b.blank();
        }
    } else if (r.transcriptText) {
        b.heading("Transcript");
        b.block(*r.transcriptText);
        b.blank();
    }
    // Whatever came before ended with an empty line, so none is added here.
    b.add(Kind::rule, std::vector<Piece>{});
    std::string footer;
    footer.reserve(64);
    footer += "Notes from nembit (";
    footer += NembitLinks::webDomain;
    footer += ')';
    b.add(Kind::footer, {{std::move(footer), false, false}});
    return document;
}

} // namespace nembit
