/*
 * Describes a titled group of points, identified by a Uuid, and names its members once in
 * fields(), the table the JSON conversions rely on.
 */
#pragma once

#include "base/Date.h"
#include "base/FieldTable.h"
#include "base/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <tuple>
#include <vector>

namespace nembit {

// One titled section of written notes.
struct TemplateSection {
    Uuid id;
    std::string title;
    std::vector<std::string> points;

    static constexpr auto fields() {
        using fields::field;
        return std::tuple{field("id", &TemplateSection::id), field("title", &TemplateSection::title),
                          field("points", &TemplateSection::points)};
    }
    friend bool operator==(const TemplateSection& a, const TemplateSection& b) { return fields::recordEqual(a, b); }
};

// The included json_fwd.hpp only forward-declares ordered_json, so code calling these needs the
// full nlohmann header.
void to_json(nlohmann::ordered_json& j, const TemplateSection& value);
void from_json(const nlohmann::ordered_json& j, TemplateSection& value);

} // namespace nembit
