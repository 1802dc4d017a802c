#include "library/sync/RecordingSync.h"

#include "library/sync/SyncJsonBridge.h"
#include "library/sync/SyncSchema.h"
#include "library/sync/SyncStamp.h"

#include <string_view>

namespace nembit {

namespace {

// Stamps new and changed elements of `current` and collects the ids that left it.
template <SyncStampedElement T>
void restamp(const std::optional<std::vector<T>>* previous, std::optional<std::vector<T>>& current,
             std::string_view listKey, Date now, std::map<std::string, std::map<Uuid, Date>>& removed) {
    static const std::optional<std::vector<T>> kNone;
    auto [stamped, removals] = SyncStamp::restampList(previous ? *previous : kNone, current, now);
    current = std::move(stamped);
    if (!removals.empty()) removed[std::string(listKey)] = std::move(removals);
}

void dropLocalKeys(JSONValue::Object& object) {
    for (const auto& key : SyncSchema::localKeys(SyncKind::recording)) object.erase(key);
}

JSONValue wordValue(const WordTimestamp& w) {
    // As the field codecs write them: the float as its shortest decimal.
    JSONValue::Object o;
    o.emplace_hint(o.end(), "end", json::Codec<double>::encode(w.end).get<double>());
    o.emplace_hint(o.end(), "probability", json::Codec<float>::encode(w.probability).get<double>());
    o.emplace_hint(o.end(), "start", json::Codec<double>::encode(w.start).get<double>());
    o.emplace_hint(o.end(), "word", w.word);
    return JSONValue(std::move(o));
}

} // namespace

JSONValue::Object RecordingSync::jsonObject(const AudioRecordingSession& record) {
    if (!record.wordTimestamps || record.wordTimestamps->empty()) return SyncCoding::jsonObject(record);
    AudioRecordingSession rest = record;
    rest.wordTimestamps.emplace();
    JSONValue::Object object = SyncCoding::jsonObject(rest);
    JSONValue::Array words;
    words.reserve(record.wordTimestamps->size());
    for (const auto& w : *record.wordTimestamps) words.push_back(wordValue(w));
    object["wordTimestamps"] = JSONValue(std::move(words));
    return object;
}

std::optional<RecordingSync::Changes> RecordingSync::changes(const AudioRecordingSession* snapshot,
                                                            const AudioRecordingSession& current, Date now) {
    Changes diff{current, {}, {}};
    auto& r = diff.record;
    // Lists are stamped before the comparison, so an element that only lacks
    // the stamp it had before takes that stamp and changes nothing.
    restamp(snapshot ? &snapshot->actionItems : nullptr, r.actionItems, "actionItems", now, diff.removed);
    restamp(snapshot ? &snapshot->chatMessages : nullptr, r.chatMessages, "chatMessages", now, diff.removed);
    restamp(snapshot ? &snapshot->highlights : nullptr, r.highlights, "highlights", now, diff.removed);
    restamp(snapshot ? &snapshot->speakerSegments : nullptr, r.speakerSegments, "speakerSegments", now,
            diff.removed);

    JSONValue::Object after;
    try {
        after = jsonObject(r);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    dropLocalKeys(after);
    if (!snapshot) {
        diff.changedKeys = jsonObjectKeySet(after);
        diff.changedKeys.erase("updatedAt");
    } else {
        // A copy that no longer encodes counts as empty: every member changed.
        JSONValue::Object before;
        try {
            before = jsonObject(*snapshot);
        } catch (const std::exception&) {
        }
        dropLocalKeys(before);
        diff.changedKeys = allChangedJSONKeys(before, after);
    }
    if (diff.changedKeys.empty() && diff.removed.empty()) return std::nullopt;
    r.updatedAt = now;
    return diff;
}

} // namespace nembit
