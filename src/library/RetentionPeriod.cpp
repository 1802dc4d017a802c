/*
 * Maps each retention period to its stored text, picker label and length through one table, so
 * lookups in both directions read the same rows. The day count feeds both the removal age and the
 * explanation, which keeps the sentence shown in step with the age applied.
 */
#include "library/RetentionPeriod.h"

namespace nembit {

namespace {

struct PeriodRow {
    RetentionPeriod period;
    std::string_view raw;
    std::string_view label;
    int days;
};

constexpr std::array<PeriodRow, 4> kRows{{
    {RetentionPeriod::forever, "forever", "Keep forever", 0},
    {RetentionPeriod::week, "week", "After 7 days", 7},
    {RetentionPeriod::month, "month", "After 30 days", 30},
    {RetentionPeriod::quarter, "quarter", "After 90 days", 90},
}};

const PeriodRow& row(RetentionPeriod period) {
    for (const auto& r : kRows)
        if (r.period == period) return r;
    // A new enumerator needs its own row: without one it would take the first row's texts, and
    // days would give 0 instead of nothing.
    return kRows.front();
}

} // namespace

std::optional<RetentionPeriod> retentionPeriodFromRawValue(std::string_view text) {
    for (const auto& r : kRows)
        if (r.raw == text) return r.period;
    return std::nullopt;
}

RetentionPeriod retentionPeriodFromSetting(std::string_view text) {
    // The match is exact, so "Week" with a capital also falls back to the period that has no
    // removal age.
    return retentionPeriodFromRawValue(text).value_or(RetentionPeriod::forever);
}

std::string_view rawValue(RetentionPeriod period) { return row(period).raw; }
std::string_view label(RetentionPeriod period) { return row(period).label; }

std::optional<int> days(RetentionPeriod period) {
    if (period == RetentionPeriod::forever) return std::nullopt;
    return row(period).days;
}

std::optional<double> removalAge(RetentionPeriod period) {
    const auto d = days(period);
    if (!d) return std::nullopt;
    // For week this is 7 * 86400.0 = 604800.0 seconds.
    return *d * 86400.0;
}

std::string explanation(RetentionPeriod period) {
    const auto d = days(period);
    if (!d) return "Audio is kept until you delete it.";
    return "Audio files that came to this computer more than " + std::to_string(*d) +
           " days ago are deleted from it, once they are transcribed. Transcripts, notes and to-dos are kept. A copy "
           "in your archive stays there, and playing a recording backed up to nembit downloads its audio again.";
}

} // namespace nembit
