/*
 * Holds a user-written template as plain data, with a field table in each type that pairs JSON
 * keys with members. Equality goes through the field helpers rather than a hand-written
 * comparison. A new member therefore needs its entry in fields().
 */
#pragma once

#include "base/Date.h"
#include "base/FieldTable.h"
#include "base/Uuid.h"
#include "library/SummaryTemplate.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace nembit {

// A template the user wrote: a name and the sections its notes must carry.
struct CustomSummaryTemplate {
    struct SectionSpec {
        Uuid id;
        std::string heading;
        std::string instruction;

        // The strings are the keys in the saved JSON, so changing one changes the stored form.
        static constexpr auto fields() {
            using fields::field;
            return std::tuple{field("id", &SectionSpec::id), field("heading", &SectionSpec::heading),
                              field("instruction", &SectionSpec::instruction)};
        }
        friend bool operator==(const SectionSpec& a, const SectionSpec& b) { return fields::recordEqual(a, b); }
    };

    // Together with updatedAt and equality, this lets sync match templates by identity; the store
    // also finds the one to replace by it.
    Uuid id;
    std::string name;
    std::vector<SectionSpec> sections;
    // Absent until stamped; CustomSummaryTemplateStore::save overwrites whatever the caller put
    // here.
    std::optional<Date> updatedAt;

    static constexpr auto fields() {
        using fields::field;
        using T = CustomSummaryTemplate;
        return std::tuple{field("id", &T::id), field("name", &T::name), field("sections", &T::sections),
                          field("updatedAt", &T::updatedAt)};
    }
    friend bool operator==(const CustomSummaryTemplate& a, const CustomSummaryTemplate& b) {
        return fields::recordEqual(a, b);
    }

    // Category "Your templates"; the subtitle is the headings joined by " · ".
    SummaryTemplate asSummaryTemplate() const;
};

// Declared on ordered_json, which keeps keys in the order they are inserted; the forward header
// suffices for these declarations.
void to_json(nlohmann::ordered_json& j, const CustomSummaryTemplate::SectionSpec& value);
void from_json(const nlohmann::ordered_json& j, CustomSummaryTemplate::SectionSpec& value);
void to_json(nlohmann::ordered_json& j, const CustomSummaryTemplate& value);
void from_json(const nlohmann::ordered_json& j, CustomSummaryTemplate& value);

} // namespace nembit
