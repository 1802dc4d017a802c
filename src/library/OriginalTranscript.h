#pragma once

#include "base/FieldTable.h"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <string>
#include <tuple>

namespace nembit {

// The transcript as spoken, kept while a translation replaces it.
struct OriginalTranscript {
    std::string translatedTo;
    std::optional<std::string> text;
    // Segment id (canonical upper-case) to the segment's text before the first translation.
    std::map<std::string, std::string> segmentTexts;

    static constexpr auto fields() {
        using fields::field;
        using O = OriginalTranscript;
        return std::tuple{field("translatedTo", &O::translatedTo), field("text", &O::text),
                          field("segmentTexts", &O::segmentTexts)};
    }
    friend bool operator==(const OriginalTranscript& a, const OriginalTranscript& b) {
        return fields::recordEqual(a, b);
    }
};

void to_json(nlohmann::ordered_json& j, const OriginalTranscript& value);
void from_json(const nlohmann::ordered_json& j, OriginalTranscript& value);

} // namespace nembit
