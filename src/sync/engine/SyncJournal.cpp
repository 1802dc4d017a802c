/*
 * Compares a recording with its earlier snapshot and works out which top-level keys changed, which
 * list elements are gone and what dates the rest carry. Keys are compared on the JSON encodings,
 * list elements by id on the typed values. Dates are written into the copy held by the diff, so
 * the caller's record stays as it was. Without a change there is no diff.
 */
#include "sync/engine/SyncJournal.h"

#include "base/Json.h"
#include "sync/crypto/SyncStampedElement.h"

#include <array>
#include <string_view>

namespace nembit {

namespace {

// Device-local fields describe this computer's files and never count as a synced change.
constexpr std::array<std::string_view, 3> kDeviceLocalKeys{"localAudioURL", "attachmentFileNames", "fileSizeBytes"};
constexpr std::string_view kStampKey = "updatedAt";

json::Json syncedObject(const AudioRecordingSession& record) {
    json::Json j = json::encode(record);
    for (const auto key : kDeviceLocalKeys) j.erase(std::string(key));
    // A save that moves only the record's own date must not count as a change.
    j.erase(std::string(kStampKey));
    return j;
}

template <SyncStampedElement T>
bool sameContent(T a, T b) {
    // Both arguments are copies, so clearing their dates leaves the lists untouched.
    a.updatedAt.reset();
    b.updatedAt.reset();
    return a == b;
}

// Stamps new and changed elements of `current` and collects the ids that disappeared.
template <SyncStampedElement T>
void diffList(const std::optional<std::vector<T>>* previous, std::optional<std::vector<T>>& current,
              std::string_view listKey, Date now, std::map<std::string, std::map<Uuid, Date>>& removed) {
    std::map<Uuid, const T*> before;
    if (previous && *previous)
        for (const auto& element : **previous) before.emplace(element.id, &element);
    std::set<Uuid> present;
    if (current) {
        for (auto& element : *current) {
            present.insert(element.id);
            const auto it = before.find(element.id);
            if (it == before.end()) {
                // A new element that already has a date keeps it.
                if (!element.updatedAt) element.updatedAt = now;
            } else if (!sameContent(*it->second, element)) {
                const auto& prior = it->second->updatedAt;
                // An edit must end up later than the element's previous stamp even if the clock is
                // behind it: prior 100 and now 98 give 100.001, prior 90 gives 98.
                element.updatedAt = (prior && *prior >= now) ? prior->adding(0.001) : now;
            }
        }
    }
    // Ids left out of `current` are dated as removed; an absent list removes them all.
    for (const auto& [id, element] : before)
        if (!present.count(id)) removed[std::string(listKey)][id] = now;
}

} // namespace

std::optional<SyncJournal::RecordingDiff> SyncJournal::recordingDiff(const AudioRecordingSession* snapshot,
                                                                     const AudioRecordingSession& current,
                                                                     Date now) {
    RecordingDiff diff{current, {}, {}};
    try {
        const json::Json now_ = syncedObject(current);
        if (!snapshot) {
            for (auto it = now_.begin(); it != now_.end(); ++it) diff.changedKeys.insert(it.key());
        } else {
            const json::Json before = syncedObject(*snapshot);
            for (auto it = now_.begin(); it != now_.end(); ++it) {
                const auto other = before.find(it.key());
                if (other == before.end() || *other != it.value()) diff.changedKeys.insert(it.key());
            }
            // The loop above walks only the current keys, so dropped ones are found here.
            for (auto it = before.begin(); it != before.end(); ++it)
                if (!now_.contains(it.key())) diff.changedKeys.insert(it.key());
        }
    } catch (const json::EncodeError&) {
        return std::nullopt;
    }

    auto& r = diff.record;
    diffList(snapshot ? &snapshot->actionItems : nullptr, r.actionItems, "actionItems", now, diff.removed);
    diffList(snapshot ? &snapshot->chatMessages : nullptr, r.chatMessages, "chatMessages", now, diff.removed);
    diffList(snapshot ? &snapshot->highlights : nullptr, r.highlights, "highlights", now, diff.removed);
    diffList(snapshot ? &snapshot->speakerSegments : nullptr, r.speakerSegments, "speakerSegments", now,
             diff.removed);
    if (diff.changedKeys.empty() && diff.removed.empty()) return std::nullopt;
    // Reached only with a change in hand, so `now` dates a real edit.
    r.updatedAt = now;
    return diff;
}

} // namespace nembit
