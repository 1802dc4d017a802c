#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

struct AudioRecordingSession;
struct ClientFolder;

// The Markdown project brief of one recording or of one client's recordings,
// and the instructions that start a project from it. Pure functions.
struct ProjectBriefBuilder {
    // The largest brief a link to an outside chat carries unchanged, in user-perceived characters.
    static constexpr std::size_t linkCharacterLimit = 6000;

    static std::string recordingBrief(const AudioRecordingSession& recording);
    static std::string recordingPrompt(const AudioRecordingSession& recording, bool includeTranscript);
    static std::string clientBrief(const ClientFolder& folder, const std::vector<AudioRecordingSession>& recordings,
                                   bool includeTranscript);
    static std::string clientPrompt(const ClientFolder& folder, const std::vector<AudioRecordingSession>& recordings,
                                    bool includeTranscript);
    // The text unchanged, or its first 6000 characters and a note that it was cut.
    static std::string linkText(std::string_view text);
};

} // namespace nembit
