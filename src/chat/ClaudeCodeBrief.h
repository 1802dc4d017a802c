#pragma once

#include <optional>
#include <string>

namespace nembit {

struct AudioRecordingSession;

// One recording's notes as a Markdown brief to paste into a coding agent.
struct ClaudeCodeBrief {
    static constexpr const char* copiedToast = "Copied the Markdown brief for Claude Code.";

    static std::string markdown(const AudioRecordingSession& recording, const std::optional<std::string>& clientName);
};

} // namespace nembit
