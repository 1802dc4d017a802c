/*
 * Turns a user's template into the common summary template and ties both record types to JSON. The
 * to_json and from_json functions are found by the JSON library through argument-dependent lookup,
 * and leave the work to the field tables.
 */
#include "notes/CustomSummaryTemplate.h"

#include "base/FieldTableJson.h"

namespace nembit {

SummaryTemplate CustomSummaryTemplate::asSummaryTemplate() const {
    std::vector<SummaryTemplate::Section> out;
    out.reserve(sections.size());
    // Section ids and the change stamp are not carried over.
    for (const auto& s : sections) out.push_back({s.heading, s.instruction});
    return SummaryTemplate(name, std::string(SummaryTemplate::customCategory), std::nullopt, std::move(out));
}

void to_json(json::Json& j, const CustomSummaryTemplate::SectionSpec& value) { fields::encodeFields(j, value); }
void from_json(const json::Json& j, CustomSummaryTemplate::SectionSpec& value) { fields::decodeFields(j, value); }
void to_json(json::Json& j, const CustomSummaryTemplate& value) { fields::encodeFields(j, value); }
void from_json(const json::Json& j, CustomSummaryTemplate& value) { fields::decodeFields(j, value); }

} // namespace nembit
