#include "library/sync/RecordingSync.h"

#include "base/Json.h"
#include "library/sync/SyncStamp.h"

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
    j.erase(std::string(kStampKey));
    return j;
}

// Stamps new and changed elements of `current` and collects the ids that disappeared.
template <SyncStampedElement T>
void restamp(const std::optional<std::vector<T>>* previous, std::optional<std::vector<T>>& current,
             std::string_view listKey, Date now, std::map<std::string, std::map<Uuid, Date>>& removed) {
    static const std::optional<std::vector<T>> kNone;
    auto [stamped, removals] = SyncStamp::restampList(previous ? *previous : kNone, current, now);
    current = std::move(stamped);
    if (!removals.empty()) removed[std::string(listKey)] = std::move(removals);
}

} // namespace

std::optional<RecordingSync::Changes> RecordingSync::changes(const AudioRecordingSession* snapshot,
                                                            const AudioRecordingSession& current, Date now) {
    Changes diff{current, {}, {}};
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
            for (auto it = before.begin(); it != before.end(); ++it)
                if (!now_.contains(it.key())) diff.changedKeys.insert(it.key());
        }
    } catch (const json::EncodeError&) {
        return std::nullopt;
    }

    auto& r = diff.record;
    restamp(snapshot ? &snapshot->actionItems : nullptr, r.actionItems, "actionItems", now, diff.removed);
    restamp(snapshot ? &snapshot->chatMessages : nullptr, r.chatMessages, "chatMessages", now, diff.removed);
    restamp(snapshot ? &snapshot->highlights : nullptr, r.highlights, "highlights", now, diff.removed);
    restamp(snapshot ? &snapshot->speakerSegments : nullptr, r.speakerSegments, "speakerSegments", now,
             diff.removed);
    if (diff.changedKeys.empty() && diff.removed.empty()) return std::nullopt;
    r.updatedAt = now;
    return diff;
}

} // namespace nembit
