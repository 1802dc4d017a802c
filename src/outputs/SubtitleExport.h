#pragma once

#include "base/Error.h"

#include <string>

namespace nembit {

struct AudioRecordingSession;

enum class SubtitleExportErrorCase { noSpeechToSubtitle };

class SubtitleExportError : public CaseError<SubtitleExportErrorCase> {
public:
    SubtitleExportError();
};

// SubRip text of a recording's cues, numbered from 1. Throws
// SubtitleExportError when there is no speech: SRT has no header, so an empty
// file would be a broken download.
struct SRTExport {
    static std::string render(const AudioRecordingSession& recording);
    static std::string timestamp(double seconds);
    // One line of cue text that cannot end the cue or pose as a time line.
    static std::string cueText(std::string_view text);
};

// WebVTT text of a recording's cues; the header alone when there is no speech.
struct WebVTTExport {
    static std::string render(const AudioRecordingSession& recording);
    static std::string timestamp(double seconds);
    // One line of cue text with "&", "<" and ">" as character references.
    static std::string cueText(std::string_view text);
};

} // namespace nembit
