/*
 * Describes one entry of the transcription queue, with a single table of its fields behind both
 * the JSON conversion and equality. A member missing from that table would be missing from the
 * saved form too.
 */
#pragma once

#include "base/Date.h"
#include "base/FieldTable.h"
#include "base/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <tuple>

namespace nembit {

// A recording waiting in the transcription queue.
struct TranscriptionQueueItem {
    Uuid recordingId;
    std::string theme;
    Date enqueuedAt;
    std::int64_t attempts = 0;

    // The strings are the keys of the JSON form, so renaming one changes what is saved.
    static constexpr auto fields() {
        using fields::field;
        using Q = TranscriptionQueueItem;
        return std::tuple{field("recordingId", &Q::recordingId), field("theme", &Q::theme),
                          field("enqueuedAt", &Q::enqueuedAt), field("attempts", &Q::attempts)};
    }
    friend bool operator==(const TranscriptionQueueItem& a, const TranscriptionQueueItem& b) {
        return fields::recordEqual(a, b);
    }
};

void to_json(nlohmann::ordered_json& j, const TranscriptionQueueItem& value);
void from_json(const nlohmann::ordered_json& j, TranscriptionQueueItem& value);

} // namespace nembit
