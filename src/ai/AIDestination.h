#pragma once

#include "ai/AIProvider.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

// An outside party that may receive the user's content, asked about once.
enum class AIDestination { claude, openai, gemini, managed, openAIAudio, elevenLabsAudio, planElevenLabsAudio };

// The user's remembered answer about one destination.
enum class AIConsentState { unasked, allowed, declined };

namespace aiDestination {
inline constexpr std::array allCases{AIDestination::claude,          AIDestination::openai,
                                     AIDestination::gemini,          AIDestination::managed,
                                     AIDestination::openAIAudio,     AIDestination::elevenLabsAudio,
                                     AIDestination::planElevenLabsAudio};

std::string_view rawValue(AIDestination destination);
std::optional<AIDestination> fromRawValue(std::string_view raw);
std::string_view displayName(AIDestination destination);
std::string_view company(AIDestination destination);
bool receivesAudio(AIDestination destination);
bool isServiceTranscription(AIDestination destination);
// A provider's own destination; no provider is the managed AI.
AIDestination fromProvider(std::optional<AIProvider> provider);

// The texts that tell the user what happens to their content there.
std::string summary(AIDestination destination);
std::string askTitle(AIDestination destination);
std::vector<std::string> whatIsSent(AIDestination destination);
std::string whereItGoes(AIDestination destination);
std::string ifDeclined(AIDestination destination);
} // namespace aiDestination

namespace aiConsentState {
std::string_view rawValue(AIConsentState state);
std::optional<AIConsentState> fromRawValue(std::string_view raw);
} // namespace aiConsentState

// What imported memory profiles mean for the AI companies.
struct MemoryWording {
    static const std::string& explanation();
};

} // namespace nembit
