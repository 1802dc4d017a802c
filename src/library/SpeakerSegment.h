#pragma once

#include "base/Date.h"
#include "base/FieldTable.h"
#include "base/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace nembit {

// Initials of a speaker name: the first characters of the first two words,
// upper-cased and joined; "?" for a blank name.
std::string speakerInitials(std::string_view name);

// One speaker turn of a transcript.
struct SpeakerSegment {
    Uuid id;
    std::string speakerName;
    std::string speakerInitial;
    double startTime = 0;
    double endTime = 0;
    std::string text;
    std::optional<bool> isImportant;
    std::optional<std::string> importanceTag;
    std::optional<Date> updatedAt;
    // Carried unchanged when they arrive in stored or synced records; never set here.
    std::optional<std::string> summaryWrittenBy;
    std::optional<Date> importedAt;

    // A segment whose initials, when not given, are worked out from the name.
    static SpeakerSegment make(Uuid id, std::string speakerName, std::optional<std::string> speakerInitial,
                               double startTime, double endTime, std::string text,
                               std::optional<bool> isImportant = std::nullopt,
                               std::optional<std::string> importanceTag = std::nullopt,
                               std::optional<Date> updatedAt = std::nullopt);

    static constexpr auto fields() {
        using fields::field;
        using S = SpeakerSegment;
        return std::tuple{field("id", &S::id),
                          field("speakerName", &S::speakerName),
                          field("speakerInitial", &S::speakerInitial),
                          field("startTime", &S::startTime),
                          field("endTime", &S::endTime),
                          field("text", &S::text),
                          field("isImportant", &S::isImportant),
                          field("importanceTag", &S::importanceTag),
                          field("updatedAt", &S::updatedAt),
                          field("summaryWrittenBy", &S::summaryWrittenBy),
                          field("importedAt", &S::importedAt)};
    }
    friend bool operator==(const SpeakerSegment& a, const SpeakerSegment& b) { return fields::recordEqual(a, b); }
};

void to_json(nlohmann::ordered_json& j, const SpeakerSegment& value);
void from_json(const nlohmann::ordered_json& j, SpeakerSegment& value);

} // namespace nembit
