#include "outputs/SubtitleExport.h"

#include "outputs/SubtitleCues.h"

namespace nembit {

namespace {

// Line breaks become spaces: a blank line would end the cue early and the
// lines after it could be read as cues or headers of their own.
std::string oneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) out.push_back(c == '\n' || c == '\r' ? ' ' : c);
    return out;
}

void appendTimingLine(std::string& out, const SubtitleCues::Cue& cue, char separator) {
    out += SubtitleCues::timestamp(cue.start, separator);
    out += " --> ";
    out += SubtitleCues::timestamp(cue.end, separator);
    out += '\n';
}

} // namespace

SubtitleExportError::SubtitleExportError()
    : CaseError(SubtitleExportErrorCase::noSpeechToSubtitle,
                "No speech in this recording, so an SRT file would be empty. SRT has no header, so an empty file is a "
                "broken download rather than an empty subtitle track. Export WebVTT instead.") {}

std::string SRTExport::timestamp(double seconds) { return SubtitleCues::timestamp(seconds, ','); }

std::string SRTExport::cueText(std::string_view text) {
    std::string line = oneLine(text);
    for (std::size_t at = line.find("-->"); at != std::string::npos; at = line.find("-->")) line.erase(at, 1);
    return line;
}

std::string SRTExport::render(const AudioRecordingSession& recording) {
    const SubtitleCues::List list = SubtitleCues::build(recording);
    if (list.cues.empty()) throw SubtitleExportError();
    std::string out;
    out.reserve(list.cues.size() * 80);
    std::size_t number = 0;
    for (const SubtitleCues::Cue& cue : list.cues) {
        out += std::to_string(++number);
        out += '\n';
        appendTimingLine(out, cue, ',');
        out += cueText(cue.text);
        out += "\n\n";
    }
    return out;
}

std::string WebVTTExport::timestamp(double seconds) { return SubtitleCues::timestamp(seconds, '.'); }

std::string WebVTTExport::cueText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : oneLine(text)) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

std::string WebVTTExport::render(const AudioRecordingSession& recording) {
    const SubtitleCues::List list = SubtitleCues::build(recording);
    std::string out = "WEBVTT\n\n";
    out.reserve(list.cues.size() * 80 + out.size());
    for (const SubtitleCues::Cue& cue : list.cues) {
        appendTimingLine(out, cue, '.');
        out += cueText(cue.text);
        out += list.origin == SubtitleCues::Origin::flatTranscript ? "\n" : "\n\n";
    }
    return out;
}

} // namespace nembit
