#pragma once

#include <optional>
#include <string>

namespace nembit {

struct TranscriptionQueueProgress;

// The one-line status texts of the transcription queue, and its setting's title and help.
namespace TranscriptionQueueWording {

inline constexpr const char* settingTitle = "Transcribe at the same time";
std::string settingHelp();

// The home feed's line; none when there is nothing to say.
std::optional<std::string> summary(const TranscriptionQueueProgress& progress);
// The card screen's line beside the number of recordings copied off it.
std::optional<std::string> transferLine(long long copied, const TranscriptionQueueProgress& progress);
// Recordings the queue gave up on after their attempts.
std::optional<std::string> givenUp(long long count);

} // namespace TranscriptionQueueWording

} // namespace nembit
