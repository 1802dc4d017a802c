#pragma once

#include "base/FieldTable.h"
#include "library/ActionItem.h"
#include "library/TemplateSection.h"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <string>
#include <tuple>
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

    static constexpr auto fields() {
        using fields::field;
        using S = SummaryResult;
        return std::tuple{field("executiveSummary", &S::executiveSummary), field("keyDecisions", &S::keyDecisions),
                          field("actionItems", &S::actionItems),           field("sections", &S::sections),
                          field("speakerNames", &S::speakerNames),         field("suggestedTitle", &S::suggestedTitle),
                          field("writtenBy", &S::writtenBy)};
    }
    friend bool operator==(const SummaryResult& a, const SummaryResult& b) { return fields::recordEqual(a, b); }
};

void to_json(nlohmann::ordered_json& j, const SummaryResult& value);
void from_json(const nlohmann::ordered_json& j, SummaryResult& value);

} // namespace nembit
