#pragma once

#include <string>

namespace nembit {

struct AudioRecordingSession;

// The Markdown export without heading and bold marks; bullets, boxes, rules
// and the footer's asterisks stay, and the recording's text comes as it is.
struct PlainTextExport {
    static std::string render(const AudioRecordingSession& recording);
};

} // namespace nembit
