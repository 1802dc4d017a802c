#pragma once

#include "library/ActionItem.h"
#include "library/TemplateSection.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nembit {

// Written notes and who wrote them ("claude", "gemini", "openai", "managed" or "extract").
struct SummaryResult {
    std::string executiveSummary;
    std::vector<std::string> keyDecisions;
    std::vector<ActionItem> actionItems;
    std::vector<TemplateSection> sections;
    // Speaker label to the person's name; empty unless asked for and backed by the transcript or invitation.
    std::map<std::string, std::string> speakerNames;
    std::optional<std::string> suggestedTitle;
    std::optional<std::string> writtenBy;
};

} // namespace nembit
