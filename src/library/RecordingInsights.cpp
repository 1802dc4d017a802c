/*
 * Computes talk time per speaker, a word count and a speaking rate from the arguments alone, with
 * no state kept between calls. Names are grouped by their composed form, and text is walked as
 * UTF-8 code points, not bytes.
 */
#include "library/RecordingInsights.h"

#include "base/CanonicalText.h"
#include "library/SpeakerSegment.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace nembit {

std::vector<RecordingInsights::TalkTime> RecordingInsights::talkTime(const std::vector<SpeakerSegment>& segments) {
    std::vector<TalkTime> rows;
    std::map<std::string, std::size_t> rowOfName; // by composed name: canonically equal names are one speaker
    double total = 0;
    for (const auto& segment : segments) {
        const double length = segment.endTime - segment.startTime;
        // std::max would pass a NaN length through and spoil the total and every share, so NaN
        // counts as one second.
        const double counted = std::isnan(length) ? 1.0 : std::max(length, 1.0);
        const auto [found, added] = rowOfName.try_emplace(canonicallyComposed(segment.speakerName), rows.size());
        // The row shows the name as first spelled; later canonically equal spellings only add
        // time.
        if (added) rows.push_back({segment.speakerName, 0, 0});
        rows[found->second].duration += counted;
        total += counted;
    }
    // Stable, so speakers with equal time stay in order of first appearance.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TalkTime& a, const TalkTime& b) { return a.duration > b.duration; });
    const double divisor = std::max(total, 1.0);
    // Segments of 3 s and 0.2 s count as 3 and 1, giving shares 0.75 and 0.25.
    for (auto& row : rows) row.share = row.duration / divisor;
    return rows;
}

std::int64_t RecordingInsights::wordCount(const std::optional<std::string>& text) {
    if (!text) return 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text->data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text->size(), INT32_MAX));
    std::int64_t words = 0;
    bool inWord = false;
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT gives a negative value for ill-formed bytes, which then count as part of a word.
        const bool space = c >= 0 && u_isUWhiteSpace(c);
        if (!space && !inWord) ++words;
        inWord = !space;
    }
    return words;
}

std::string RecordingInsights::wordsPerMinute(std::int64_t wordCount, double durationSeconds) {
    // The negated comparison also catches a NaN duration.
    if (wordCount <= 0 || !(durationSeconds > 0)) return "-";
    const double rate = double(wordCount) / (durationSeconds / 60.0);
    // A duration of almost nothing gives a rate past any integer: show the largest one.
    constexpr double kLargest = 9.2e18;
    // The cast drops the fraction: 100 words in 45 s give "133 WPM".
    const auto whole = rate >= kLargest ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(rate);
    return std::to_string(whole) + " WPM";
}

} // namespace nembit
