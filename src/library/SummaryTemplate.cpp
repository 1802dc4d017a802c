/*
 * Holds the built-in note templates and turns a chosen one into prompt text. A template is found
 * by name, custom ones first, and then gives two texts that belong together: instructions saying
 * what each section should contain, and a JSON outline of the expected reply. Both walk the same
 * sections in the same order, so the headings in one match those in the other. The built-in list,
 * group order, pill names and language options are each built on first use and shared by
 * reference, and they are linked only by the spelling of their strings.
 */
#include "library/SummaryTemplate.h"

#include "app/TemplateNames.h"

#include <nlohmann/json.hpp>

namespace nembit {

namespace {

// The separator goes before each heading but the first, so the Stand-up template gives "Done since
// last time · In progress · Blocked" and an empty list gives an empty string.
std::string joinedHeadings(const std::vector<SummaryTemplate::Section>& sections) {
    std::string out;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (i) out += " \u00B7 ";
        out += sections[i].heading;
    }
    return out;
}

// The text of a JSON string without its quotes, so a heading cannot change the shape around it.
std::string jsonEscaped(const std::string& text) {
    const std::string quoted = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // A dumped string has a quote at each end, so the length is at least 2 and the subtraction
    // cannot wrap. Quotes inside the text keep their backslashes: a heading of 5" pipe comes out
    // as 5\" pipe.
    return quoted.substr(1, quoted.size() - 2);
}

} // namespace

SummaryTemplate::SummaryTemplate(std::string name_, std::string category_, std::optional<std::string> subtitle_,
                                 std::vector<Section> sections_)
    : name(std::move(name_)), category(std::move(category_)), sections(std::move(sections_)) {
    // Reads the member sections, because the parameter sections_ has already been moved from. An
    // empty subtitle that was passed in is kept as it is; only a missing one is replaced by the
    // joined headings.
    subtitle = subtitle_ ? std::move(*subtitle_) : joinedHeadings(sections);
}

// The order matters: named falls back to the first entry. The list is filled once, on the first
// call, and the language makes that first call thread-safe for a local static.
const std::vector<SummaryTemplate>& SummaryTemplate::all() {
    static const std::vector<SummaryTemplate> templates = [] {
        using S = std::vector<Section>;
        std::vector<SummaryTemplate> t;
        // Takes the category first and the name second, the reverse of the constructor it calls.
        // Both are plain C strings, so swapping them would still compile.
        auto add = [&t](const char* category, const char* name, S sections,
                        std::optional<std::string> subtitle = std::nullopt) {
            t.emplace_back(name, category, std::move(subtitle), std::move(sections));
        };
        // Applies to each add below until c is set again, so moving a call to another block also
        // moves its template to another group. The text must match an entry of groupOrder exactly.
        const char* c = "Meetings";
        // Has to stay first, as the template used when a name is not found. Instructions here and
        // below end without a full stop, since sectionInstructions adds one.
        add(c, "Meeting",
            S{{"Discussion highlights", "the key topics discussed, specific numbers and dates, and what changed someone's mind"},
              {"Open questions", "anything raised and left unresolved, with who raised it"}});
        // The one built-in template with its own subtitle; the rest show their joined headings.
        add(c, "Let nembit choose",
            S{{"Main topics", "the main themes and points, in the shape that suits this kind of recording"},
              {"What was agreed", "decisions, agreements, numbers and dates stated"},
              {"Still open", "anything left unresolved or needing a follow-up"}},
            "Picks the headings from what was said");
        add(c, "One-on-one",
            S{{"Themes", "the recurring concerns, separate from this week's tasks"},
              {"Support asked for", "anything the other person asked for or was blocked by"},
              {"To come back to next time", "what should be revisited at the next one-on-one"}});
        add(c, "Boardroom",
            S{{"Motions and resolutions",
               "each resolution and whether it was carried; who moved and seconded it only where the meeting records "
               "that, as a committee does, and not attributing directors' discussion to individuals"},
              {"Risks noted", "risks or liabilities raised"},
              {"Matters held over", "anything explicitly held over to a later meeting"}});
        add(c, "Stand-up",
            S{{"Done since last time", "work finished since the last stand-up"},
              {"In progress", "work under way, and who has it"},
              {"Blocked", "dependencies, risks, or help needed"}});
        // Only the pointer changes. Templates added earlier hold their own copy of the previous
        // category text.
        c = "Calls and interviews";
        add(c, "Phone call",
            S{{"Why the call happened", "why the call happened and who was involved"},
              {"What was agreed", "dates, prices, terms or commitments agreed on the call"},
              {"Who does what next", "next steps and who is responsible"}});
        add(c, "Discussion call",
            S{{"Points discussed", "the main topics and viewpoints covered during the call"},
              {"Approach agreed", "where the people on the call agreed"},
              {"Still open", "questions or blockers remaining after the call"}});
        add(c, "Q&A call",
            S{{"Questions and answers", "each key question raised and the answer given"},
              {"Needs checking", "anything that has to be checked or followed up"}});
        add(c, "Interview",
            S{{"Questions and answers", "each question asked and the substance of the answer, in order"},
              {"Evidence given", "specific examples, numbers or work the candidate cited"},
              {"Concerns", "anything unconvincing or unanswered, quoted rather than characterised"}});
        c = "Consulting and sales";
        add(c, "Client discovery",
            S{{"What the client wants", "what the client wants to achieve and what is in the way today"},
              {"Scope", "specific deliverables, features or outcomes discussed"},
              {"Budget, dates and who decides", "numbers, target dates and decision makers mentioned"}});
        add(c, "Sales call",
            S{{"What the buyer needs", "problems the prospect is trying to solve"},
              {"Objections and risks", "pushback, competitor mentions or blockers raised"},
              {"Next steps to close", "agreed follow-up actions, dates and owners"}});
        add(c, "Qualifying a lead",
            S{{"Budget and pricing", "budget range, pricing sensitivity or commercial terms"},
              {"Who decides", "decision makers, champions and the approval process"},
              {"Need and timing", "how urgent it is, the core problem, and target dates"}});
        add(c, "Needs assessment",
            S{{"Requirements", "functional, operational or technical requirements stated"},
              {"Gaps", "current bottlenecks and their causes"},
              {"What to do", "what was proposed to close each gap, and the next milestones"}});
        c = "Legal, medical and site";
        add(c, "Legal consultation",
            S{{"Facts and context", "key dates, parties, agreements or events recounted"},
              {"Legal risks", "liabilities, clauses or compliance items discussed"},
              {"Advice given", "the advice given, and the documents, filings or actions to follow"}});
        // The SOAP format has four parts; assessment and plan share the last section here, so the
        // reply outline has three entries.
        add(c, "SOAP notes",
            S{{"Subjective", "reported symptoms, history and context in the person's words"},
              {"Objective", "observable measurements, vitals or factual findings stated"},
              {"Assessment and plan", "clinical impression, care plan and follow-up timing"}});
        add(c, "Incident report",
            S{{"What happened, and when", "the facts of what occurred, when and where, in order"},
              {"Impact and cause", "people or systems affected, and the causes identified"},
              {"What was done", "immediate containment and the measures to stop it happening again"}});
        add(c, "Defects list",
            S{{"Issues and defects", "each defect: where it is (unit, room or level) and what is wrong"},
              {"Trades", "the work needed and which trade is to fix it"},
              {"Before handover", "what must be checked or fixed before practical completion and handover"}});
        c = "Software and IT";
        add(c, "IT team meeting",
            S{{"Technical points", "architecture, bugs, infrastructure or integration details discussed"},
              {"Where each project stands", "status of active builds, releases or tickets"},
              {"Risks and dependencies", "technical blockers or security items raised"}});
        add(c, "Tech review",
            S{{"Design decisions", "design choices agreed and the options turned down"},
              {"Build plan", "concrete engineering steps, owners and environments"}});
        // Four sections instead of the usual two or three. Any number works, because the subtitle,
        // the instructions and the reply outline all loop over the list.
        add(c, "Software development",
            S{{"Requirements and user flows", "functional requirements, edge cases and user flows discussed"},
              {"Architecture and data model", "APIs, schemas, integrations and technical constraints"},
              {"Tasks and acceptance criteria", "concrete implementation tasks and how each will be accepted"},
              {"Open technical questions", "unresolved engineering decisions or blockers"}});
        add(c, "Website development",
            S{{"Pages and structure", "pages, navigation, forms and content sections required"},
              {"Design and copy", "visual direction, colours, typography and wording notes"},
              {"Integrations and hosting", "CMS, analytics, payments and forms, hosting and domain requirements"},
              {"Launch checklist", "assets needed, testing items and the steps to go live"}});
        add(c, "Software and app review",
            S{{"What works well", "features, flows and screens confirmed working"},
              {"Bugs and broken flows",
               "specific defects, errors, missing behaviours or broken screens observed"},
              {"Layout and wording changes", "visual polish, navigation, spacing or wording changes asked for"},
              {"Fixes, in order", "the fixes as engineering tasks in priority order, ready to hand to Claude Code"}});
        c = "Notes, study and teaching";
        // With a single section the subtitle is just its heading, with no separator.
        add(c, "Quick memo", S{{"Details to keep", "names, figures, addresses and dates exactly as said"}});
        add(c, "Journal",
            S{{"Ideas", "distinct ideas and thoughts, each on its own"},
              {"Reflections", "personal observations about the day, what went well and what did not"},
              {"Priorities", "what comes first next"}});
        add(c, "Dictation notes",
            S{{"Points", "the dictation as short, clear bullet points, in the order given"},
              {"Names, figures and links", "any names, numbers or links mentioned"}});
        add(c, "Thinking it through",
            S{{"The question", "the question or problem being thought through"},
              {"Options weighed", "options weighed, for and against, and the reasoning"},
              {"Conclusion", "where it landed, or the next thing to test"}});
        add(c, "Lecture / study",
            S{{"Core concepts", "main theories, definitions and principles taught"},
              {"Examples and case studies", "examples, formulas or references cited"},
              {"Questions to revise", "key questions or topics to revise"}});
        add(c, "Teaching notes",
            S{{"What was taught", "topics taught and the explanations used"},
              {"Students' questions", "points of confusion or questions raised"},
              {"To prepare next", "homework, materials or topics for next time"}});
        // The lambda runs once and its result initialises the static, which stays const, so the
        // references handed out remain valid for the rest of the program.
        return t;
    }();
    return templates;
}

// Returns a copy, so the caller may keep it after the custom list is gone. The name first goes
// through TemplateNames::current, and the result must match exactly, including case. A custom
// template wins over a built-in one of the same name, and a name in neither list gives Meeting.
SummaryTemplate SummaryTemplate::named(std::string_view name, const std::vector<SummaryTemplate>& custom) {
    const std::string wanted = TemplateNames::current(name);
    for (const auto& t : custom)
        if (t.name == wanted) return t;
    for (const auto& t : all())
        if (t.name == wanted) return t;
    return all().front();
}

const std::vector<std::string>& SummaryTemplate::groupOrder() {
    // The first six are spelt as the categories in all(), and the custom category comes last. A
    // category added there needs an entry here too.
    static const std::vector<std::string> order{"Meetings",        "Calls and interviews",      "Consulting and sales",
                                                "Legal, medical and site", "Software and IT",
                                                "Notes, study and teaching", std::string(customCategory)};
    return order;
}

const std::vector<std::string>& SummaryTemplate::pillNames() {
    // Each of these is the exact name of a template in all(). After a rename there, this list must
    // follow, because named gives Meeting for a text it cannot match.
    static const std::vector<std::string> names{"Meeting", "One-on-one", "Interview", "Quick memo", "Boardroom"};
    return names;
}

std::string SummaryTemplate::sectionInstructions() const {
    // A template without sections gives empty text, and responseSchema then leaves out its
    // sections key as well, so the two stay consistent.
    if (sections.empty()) return {};
    std::string out =
        "Include every section listed below, and for multi-topic or longer recordings add clear topic-named sections "
        "in \"sections\" covering every major subject discussed in detail (with concrete figures, dates, names, and "
        "status, like \"**Launch date:** decided, 3 March\"). Leave a section's points empty rather than padding it. "
        "Use sentence case for headings, Australian spelling, and no em dashes.\n";
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (i) out += '\n';
        // Adds the closing full stop, so an instruction that already ended in one would get two.
        // The Blocked section of Stand-up becomes: - "Blocked": dependencies, risks, or help
        // needed. Line breaks go between entries, so the text ends without one.
        out += "- \"" + sections[i].heading + "\": " + sections[i].instruction + ".";
    }
    return out;
}

// Produces an outline in JSON form whose values describe what belongs there, such as "string or
// null". The keys are spelt like fields of SummaryResult; speakerNames and writtenBy are not asked
// for here.
std::string SummaryTemplate::responseSchema() const {
    std::string out = "{\n"
                      "  \"suggestedTitle\": \"string (concise 3-7 word human title for this recording)\",\n"
                      "  \"executiveSummary\": \"string\",\n"
                      "  \"keyDecisions\": [\"string\"],\n"
                      "  \"actionItems\": [{\"task\": \"string\", \"assignee\": \"string or null\", \"dueDate\": "
                      "\"string or null\"}]";
    // The text so far ends without a comma, because whether another key follows depends on this
    // test. The comma is added together with the sections key, so the outline stays well formed
    // either way.
    if (!sections.empty()) {
        out += ",\n  \"sections\": [\n";
        for (std::size_t i = 0; i < sections.size(); ++i) {
            // Written before each entry but the first, which avoids a trailing comma that JSON
            // does not allow.
            if (i) out += ",\n";
            // Escaping matters because a custom template's heading may hold a quote or a
            // backslash, which would otherwise end the string early or garble it. Each section
            // asks for its heading as the title and a list of points.
            out += "    {\"title\": \"" + jsonEscaped(sections[i].heading) + "\", \"points\": [\"string\"]}";
        }
        out += "\n  ]";
    }
    out += "\n}";
    return out;
}

// The language choices as full display texts, built on the first call and returned by reference,
// in the order written here.
const std::vector<std::string>& SummaryLanguageOptions::all() {
    static const std::vector<std::string> options{"English (Australia)", "English (United States)",
                                                  "English (United Kingdom)", "English (New Zealand)"};
    return options;
}

} // namespace nembit
