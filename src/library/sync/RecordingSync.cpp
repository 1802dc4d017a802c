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

bool isLocalKey(std::string_view key) {
    const auto& local = SyncSchema::localKeys(SyncKind::recording);
    return local.find(std::string(key)) != local.end();
}

// Whether two values give the same value in the record's sync JSON: texts byte
// for byte, numbers as the doubles they are written as, dates to the
// millisecond their text keeps. The same answer as comparing the encodings,
// without making them: a long recording's words are most of a record.
template <typename T>
bool sameJSON(const T& a, const T& b) {
    if constexpr (fields::IsOptional<T>::value) {
        if (a.has_value() != b.has_value()) return false;
        return !a || sameJSON(*a, *b);
    } else if constexpr (fields::IsVector<T>::value) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameJSON(a[i], b[i])) return false;
        return true;
    } else if constexpr (fields::HasFields<T>::value) {
        bool same = true;
        fields::forEachField<T>([&](const auto& f) { same = same && sameJSON(a.*(f.member), b.*(f.member)); });
        return same;
    } else if constexpr (std::is_same_v<T, Date>) {
        return a.secondsSinceReferenceDate == b.secondsSinceReferenceDate ||
               iso8601::formatMillis(a) == iso8601::formatMillis(b);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return static_cast<double>(a) == static_cast<double>(b);
    } else {
        return a == b;
    }
}

// Whether the value's sync JSON can be made: every number finite, every value
// with a form of its own writable in it.
template <typename T>
bool encodes(const T& value) {
    if constexpr (fields::IsOptional<T>::value) {
        return !value || encodes(*value);
    } else if constexpr (fields::IsVector<T>::value) {
        for (const auto& element : value)
            if (!encodes(element)) return false;
        return true;
    } else if constexpr (fields::HasFields<T>::value) {
        bool ok = true;
        fields::forEachField<T>([&](const auto& f) {
            using Form = typename std::decay_t<decltype(f)>::form_type;
            if (!ok) return;
            if constexpr (std::is_same_v<Form, fields::PlainForm>) {
                ok = encodes(value.*(f.member));
            } else {
                try {
                    (void)Form::toText(value.*(f.member));
                } catch (const json::EncodeError&) {
                    ok = false;
                }
            }
        });
        return ok;
    } else {
        return fields::isFiniteNumber(value);
    }
}

// The synced keys a record writes (optional ones only when present), and those
// that differ between two records, "updatedAt" left out.
std::set<std::string> writtenKeys(const AudioRecordingSession& record) {
    std::set<std::string> keys;
    fields::forEachField<AudioRecordingSession>([&](const auto& f) {
        using M = typename std::decay_t<decltype(f)>::member_type;
        if (f.key == "updatedAt" || isLocalKey(f.key)) return;
        if constexpr (fields::IsOptional<M>::value) {
            if (!(record.*(f.member))) return;
        }
        keys.emplace(f.key);
    });
    return keys;
}

std::set<std::string> changedKeys(const AudioRecordingSession& before, const AudioRecordingSession& after) {
    std::set<std::string> keys;
    fields::forEachField<AudioRecordingSession>([&](const auto& f) {
        if (f.key == "updatedAt" || isLocalKey(f.key)) return;
        if (!sameJSON(before.*(f.member), after.*(f.member))) keys.emplace(f.key);
    });
    return keys;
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

    if (!encodes(r)) return std::nullopt;
    // A copy that no longer encodes counts as empty: every member changed.
    diff.changedKeys = snapshot && encodes(*snapshot) ? changedKeys(*snapshot, r) : writtenKeys(r);
    if (diff.changedKeys.empty() && diff.removed.empty()) return std::nullopt;
    r.updatedAt = now;
    return diff;
}

} // namespace nembit
