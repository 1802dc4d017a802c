#pragma once

#include "base/FieldTable.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <tuple>

namespace nembit {

// One timed word of a transcript; identified only by its place in the list.
struct WordTimestamp {
    std::string word;
    double start = 0;
    double end = 0;
    float probability = 0;

    static constexpr auto fields() {
        using fields::field;
        return std::tuple{field("word", &WordTimestamp::word), field("start", &WordTimestamp::start),
                          field("end", &WordTimestamp::end), field("probability", &WordTimestamp::probability)};
    }
    friend bool operator==(const WordTimestamp& a, const WordTimestamp& b) { return fields::recordEqual(a, b); }
};

void to_json(nlohmann::ordered_json& j, const WordTimestamp& value);
void from_json(const nlohmann::ordered_json& j, WordTimestamp& value);

} // namespace nembit
