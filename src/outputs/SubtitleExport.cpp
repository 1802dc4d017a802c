#include "outputs/SubtitleExport.h"

#include "outputs/SubtitleCues.h"

#include <charconv>

namespace nembit {

namespace {

// Line breaks become spaces: a blank line would end the cue early and the
// lines after it could be read as cues or headers of their own. A run of
// dashes before ">" keeps one dash, so no "-->" is left to pose as a time line.
void appendSrtText(std::string& out, std::string_view text) {
    const std::size_t first = out.size();
    std::size_t plain = 0; // the start of the run not yet appended
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\n' && c != '\r' && c != '>') continue;
        out.append(text.data() + plain, i - plain);
        plain = i + 1;
        if (c == '>') {
            std::size_t dashes = 0;
            while (out.size() - dashes > first && out[out.size() - dashes - 1] == '-') ++dashes;
            if (dashes >= 2) out.resize(out.size() - (dashes - 1));
        }
        out += c == '>' ? '>' : ' ';
    }
    out.append(text.data() + plain, text.size() - plain);
}

// Line breaks as in SRT; "&", "<" and ">" as character references.
void appendVttText(std::string& out, std::string_view text) {
    std::size_t plain = 0; // the start of the run not yet appended
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\n' && c != '\r' && c != '&' && c != '<' && c != '>') continue;
        out.append(text.data() + plain, i - plain);
        plain = i + 1;
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += ' ';
        }
    }
    out.append(text.data() + plain, text.size() - plain);
}

void appendTimingLine(std::string& out, const SubtitleCues::Cue& cue, char separator) {
    SubtitleCues::appendTimestamp(out, cue.start, separator);
    out += " --> ";
    SubtitleCues::appendTimestamp(out, cue.end, separator);
    out += '\n';
}

} // namespace

SubtitleExportError::SubtitleExportError()
    : CaseError(SubtitleExportErrorCase::noSpeechToSubtitle,
                "No speech in this recording, so an SRT file would be empty. SRT has no header, so an empty file is a "
                "broken download rather than an empty subtitle track. Export WebVTT instead.") {}

std::string SRTExport::timestamp(double seconds) { return SubtitleCues::timestamp(seconds, ','); }

std::string SRTExport::cueText(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    appendSrtText(line, text);
    return line;
}

std::string SRTExport::render(const AudioRecordingSession& recording) {
    const SubtitleCues::List list = SubtitleCues::build(recording);
    if (list.cues.empty()) throw SubtitleExportError();
    std::string out;
    out.reserve(list.cues.size() * 80);
    std::size_t number = 0;
    for (const SubtitleCues::Cue& cue : list.cues) {
        char digits[24];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, ++number).ptr);
        out += '\n';
        appendTimingLine(out, cue, ',');
        appendSrtText(out, cue.text);
        out += "\n\n";
    }
    return out;
}

std::string WebVTTExport::timestamp(double seconds) { return SubtitleCues::timestamp(seconds, '.'); }

std::string WebVTTExport::cueText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendVttText(out, text);
    return out;
}

std::string WebVTTExport::render(const AudioRecordingSession& recording) {
    const SubtitleCues::List list = SubtitleCues::build(recording);
    std::string out = "WEBVTT\n\n";
    out.reserve(list.cues.size() * 80 + out.size());
    for (const SubtitleCues::Cue& cue : list.cues) {
        appendTimingLine(out, cue, '.');
        appendVttText(out, cue.text);
        out += list.origin == SubtitleCues::Origin::flatTranscript ? "\n" : "\n\n";
    }
    return out;
}

} // namespace nembit
