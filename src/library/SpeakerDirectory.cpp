/*
 * Gathers speakers from the segments of all recordings, renames one across them and merges name
 * lists for suggestions. Names are compared in canonically composed form, so two encodings of the
 * same accented name count as one speaker. Nothing is kept between calls and the input is not
 * altered: a rename returns changed copies, which the caller has to store.
 */
#include "library/SpeakerDirectory.h"

#include "base/CanonicalText.h"
#include "base/Text.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace nembit {

std::string SpeakerProfile::detailLine() const {
    // Whole seconds, cut toward zero; minutes are not split into hours.
    const double clipped = std::isfinite(totalSeconds) ? std::trunc(totalSeconds) : 0.0;
    // Casting a double outside the int64 range is undefined, hence the clamp. A total of 185.7 has
    // become 185 by now and prints as 3m 5s.
    const auto seconds = static_cast<std::int64_t>(std::clamp(clipped, -9.0e18, 9.0e18));
    const std::string duration = seconds < 60
                                     ? std::to_string(seconds) + "s"
                                     : std::to_string(seconds / 60) + "m " + std::to_string(seconds % 60) + "s";
    return std::to_string(segmentCount) + (segmentCount == 1 ? " segment" : " segments") + " \u00B7 " + duration +
           " \u00B7 " + std::to_string(recordingCount) + (recordingCount == 1 ? " recording" : " recordings");
}

std::vector<SpeakerProfile> SpeakerDirectory::profiles(const std::vector<AudioRecordingSession>& recordings) {
    std::vector<SpeakerProfile> out;
    // Composed name to position in out. recordingsOf runs parallel to out, so both must grow
    // together.
    std::unordered_map<std::string, std::size_t> index;
    std::vector<std::unordered_set<Uuid>> recordingsOf;
    for (const auto& recording : recordings) {
        if (!recording.speakerSegments) continue;
        for (const auto& segment : *recording.speakerSegments) {
            double length = segment.endTime - segment.startTime;
            // A NaN fails this comparison too. Let through, it would turn the whole total into NaN
            // and break the ordering that the sort relies on.
            if (!(length >= 0)) length = 0; // negative or not a number
            // out.size() is the position a new profile is about to take. For a known name it is
            // ignored and the stored position is used, so the first spelling and initial met are
            // the ones shown.
            auto [it, isNew] = index.try_emplace(canonicallyComposed(segment.speakerName), out.size());
            if (isNew) {
                out.push_back({segment.speakerName, segment.speakerInitial, 0, 0, 0});
                recordingsOf.emplace_back();
            }
            auto& profile = out[it->second];
            ++profile.segmentCount;
            profile.totalSeconds += length;
            // A set of ids, so a speaker with ten segments in one recording still counts one
            // recording.
            recordingsOf[it->second].insert(recording.id);
        }
    }
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i].recordingCount = static_cast<std::int64_t>(recordingsOf[i].size());
    // Stable, so speakers with equal totals stay in the order they were first met.
    std::stable_sort(out.begin(), out.end(),
                     [](const SpeakerProfile& a, const SpeakerProfile& b) { return a.totalSeconds > b.totalSeconds; });
    return out;
}

std::vector<AudioRecordingSession>
SpeakerDirectory::renameEverywhere(std::string_view oldName, std::string_view newName,
                                   const std::vector<AudioRecordingSession>& recordings,
                                   const InitialsFunction& initials) {
    const std::string name(text::trimmed(newName));
    // A blank new name, or one equivalent to the old, changes nothing and gives an empty list.
    if (name.empty() || canonicallyEqual(name, oldName)) return {};
    // The function must be set: calling an empty std::function throws.
    const std::string newInitials = initials(name);
    std::vector<AudioRecordingSession> changed;
    for (const auto& recording : recordings) {
        if (!recording.speakerSegments) continue;
        const auto& segments = *recording.speakerSegments;
        if (std::none_of(segments.begin(), segments.end(),
                         [&](const SpeakerSegment& s) { return canonicallyEqual(s.speakerName, oldName); }))
            continue;
        AudioRecordingSession copy = recording;
        for (auto& segment : *copy.speakerSegments) {
            if (!canonicallyEqual(segment.speakerName, oldName)) continue;
            segment.speakerName = name;
            segment.speakerInitial = newInitials;
        }
        changed.push_back(std::move(copy));
    }
    return changed;
}

std::vector<std::string> SpeakerDirectory::nameSuggestions(const std::vector<std::string>& first,
                                                           const std::vector<std::string>& second,
                                                           std::string_view leaveOut) {
    // Keyed by the composed form: its UTF-8 byte order is the order of
    // Unicode scalar values, and equivalent spellings meet as one.
    std::map<std::string, std::string> byKey;
    // try_emplace keeps the entry already there, so a name in both lists keeps its spelling from
    // the first.
    for (const auto* list : {&first, &second})
        for (const auto& name : *list) byKey.try_emplace(canonicallyComposed(name), name);
    // The keys are composed, so the name to leave out must be composed as well to be found.
    byKey.erase(canonicallyComposed(leaveOut));
    std::vector<std::string> names;
    names.reserve(byKey.size());
    for (auto& [key, name] : byKey) names.push_back(std::move(name));
    return names;
}

} // namespace nembit
