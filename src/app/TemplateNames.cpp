/*
 * Maps template names that were renamed to their present wording, so a name stored under the old
 * wording still finds its template. The map is built on first use and then only read.
 */
#include "app/TemplateNames.h"

namespace nembit {

// The transparent std::less<> lets current() search with a string_view without making a string
// first.
const std::map<std::string, std::string, std::less<>>& TemplateNames::renamed() {
    static const std::map<std::string, std::string, std::less<>> map{
        {"1-on-1", "One-on-one"},
        {"Auto Detect", "Let nembit choose"},
        {"Quick Memo", "Quick memo"},
        {"Daily Journal & Ideas", "Journal"},
        {"Dictation Notes", "Dictation notes"},
        {"Reasoning Mode", "Thinking it through"},
        {"Phone Call", "Phone call"},
        {"Discussion Call", "Discussion call"},
        {"Q&A Call", "Q&A call"},
        {"Project Standup", "Stand-up"},
        {"Client Discovery", "Client discovery"},
        {"Sales Call", "Sales call"},
        {"BANT Analysis", "Qualifying a lead"},
        {"Needs Assessment", "Needs assessment"},
        {"IT Team Meeting", "IT team meeting"},
        {"Tech Review", "Tech review"},
        {"Punch List", "Defects list"},
        {"Legal Consultation", "Legal consultation"},
        {"Incident Report", "Incident report"},
        {"SOAP Notes", "SOAP notes"},
        {"Lecture / Study", "Lecture / study"},
        {"Teaching Notes", "Teaching notes"},
        {"Software Development", "Software development"},
        {"Website Development", "Website development"},
        {"Software & App Review", "Software and app review"},
    };
    return map;
}

std::string TemplateNames::current(std::string_view name) {
    const auto& map = renamed();
    // One lookup is enough, since no new name is itself an old one. The match is case-sensitive:
    // "Punch List" becomes "Defects list", while "punch list" comes back unchanged.
    if (auto it = map.find(name); it != map.end()) return it->second;
    return std::string(name);
}

} // namespace nembit
