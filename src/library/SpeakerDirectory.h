#pragma once

#include "library/AudioRecordingSession.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

// One speaker name as it occurs across the library.
struct SpeakerProfile {
    std::string name;
    std::string initial;
    std::int64_t segmentCount = 0;
    double totalSeconds = 0;
    std::int64_t recordingCount = 0;

    // "14 segments · 3m 5s · 2 recordings".
    std::string detailLine() const;

    friend bool operator==(const SpeakerProfile&, const SpeakerProfile&) = default;
};

// Speakers across the whole library: who said how much, renaming (and so
// merging) a speaker everywhere at once, and names to offer. Keeps no state.
class SpeakerDirectory {
public:
    using InitialsFunction = std::function<std::string(std::string_view)>;

    // Most seconds first.
    static std::vector<SpeakerProfile> profiles(const std::vector<AudioRecordingSession>& recordings);

    // The recordings that changed, in list order, with every segment of the
    // old name (matched exactly) under the trimmed new name and its initials.
    static std::vector<AudioRecordingSession> renameEverywhere(std::string_view oldName, std::string_view newName,
                                                               const std::vector<AudioRecordingSession>& recordings,
                                                               const InitialsFunction& initials);

    // Both lists, without duplicates, in plain text order, without `leaveOut`.
    static std::vector<std::string> nameSuggestions(const std::vector<std::string>& first,
                                                    const std::vector<std::string>& second, std::string_view leaveOut);
};

} // namespace nembit
