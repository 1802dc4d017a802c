/*
 * Joins the lines of the notes into one text, ending each with "\n". Only bullets, rules and the
 * footer get marks; titles and headings come out bare, and the bold flag is ignored.
 */
#include "outputs/PlainTextExport.h"

#include "outputs/NotesDocument.h"

namespace nembit {

std::string PlainTextExport::render(const AudioRecordingSession& recording) {
    const NotesDocument document = NotesDocument::make(recording);
    std::string out;
    for (const NotesDocument::Line& line : document.lines) {
        switch (line.kind) {
            case NotesDocument::Kind::bullet: out += "- "; break;
            case NotesDocument::Kind::rule: out += "---"; break;
            case NotesDocument::Kind::footer: out += "*"; break;
            default: break;
        }
        for (const NotesDocument::Piece& piece : line.pieces) out += piece.text;
        if (line.kind == NotesDocument::Kind::footer) out += "*";
        out += "\n";
    }
    return out;
}

} // namespace nembit
