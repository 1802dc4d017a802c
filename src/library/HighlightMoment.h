/*
 * Declares one marked moment as a plain value whose field table is the single list that JSON
 * conversion works from.
 */
#pragma once

#include "base/Date.h"
#include "base/FieldTable.h"
#include "base/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <tuple>

namespace nembit {

// A key moment the user marked; playback starts at `timestamp` seconds.
struct HighlightMoment {
    Uuid id;
    double timestamp = 0;
    std::string note;
    Date createdAt;
    std::optional<Date> updatedAt;

    // A new member needs an entry here to be converted with the rest; the quoted names are the
    // keys of stored data, so changing one orphans values already written.
    static constexpr auto fields() {
        using fields::field;
        using H = HighlightMoment;
        return std::tuple{field("id", &H::id), field("timestamp", &H::timestamp), field("note", &H::note),
                          field("createdAt", &H::createdAt), field("updatedAt", &H::updatedAt)};
    }
    friend bool operator==(const HighlightMoment& a, const HighlightMoment& b) { return fields::recordEqual(a, b); }
};

void to_json(nlohmann::ordered_json& j, const HighlightMoment& value);
void from_json(const nlohmann::ordered_json& j, HighlightMoment& value);

} // namespace nembit
