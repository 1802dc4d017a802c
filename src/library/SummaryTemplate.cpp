#include "library/SummaryTemplate.h"

namespace nembit {

const std::vector<SummaryTemplate>& SummaryTemplate::builtIn() {
    static const std::vector<SummaryTemplate> templates = [] {
        const struct {
            const char* category;
            std::vector<const char*> names;
        } groups[] = {
            {"Meetings", {"Meeting", "Let nembit choose", "One-on-one", "Boardroom", "Stand-up"}},
            {"Calls and interviews", {"Phone call", "Discussion call", "Q&A call", "Interview"}},
            {"Consulting and sales", {"Client discovery", "Sales call", "Qualifying a lead", "Needs assessment"}},
            {"Legal, medical and site", {"Legal consultation", "SOAP notes", "Incident report", "Defects list"}},
            {"Software and IT",
             {"IT team meeting", "Tech review", "Software development", "Website development",
              "Software and app review"}},
            {"Notes, study and teaching",
             {"Quick memo", "Journal", "Dictation notes", "Thinking it through", "Lecture / study", "Teaching notes"}},
        };
        std::vector<SummaryTemplate> all;
        for (const auto& group : groups)
            for (const char* name : group.names) all.push_back({name, group.category});
        return all;
    }();
    return templates;
}

} // namespace nembit
