/*
 * Turns the sync engine's state into one JSON object and back, re-encoding only the items that
 * changed. Reading goes through load() to read(), which rejects the file as a whole when the
 * cursor or the items object is bad, but otherwise drops single bad entries and counts them.
 * Saving builds the text from a head and one kept piece per item, then gives the pieces to the
 * library's writer or writes them in place. The two directions share `writesBlocked_`: when
 * damaged bytes could not be kept, save() refuses to replace them until a later read clears the
 * flag.
 */
#include "sync/engine/SyncStateFile.h"

#include "base/AtomicFile.h"
#include "base/Error.h"
#include "base/Json.h"
#include "base/Log.h"
#include "library/sync/SyncCoding.h"
#include "library/sync/SyncWrites.h"

#include <system_error>
#include <vector>

namespace nembit {

namespace {

constexpr std::string_view kTag = "SyncEngine";
using Json = json::Json;

Date dateFrom(const Json& j) {
    if (!j.is_string()) json::wrongForm("a date");
    const auto date = parseISO8601Date(j.get_ref<const std::string&>());
    if (!date) json::wrongForm("an ISO 8601 date");
    return *date;
}

// A member that is null counts as missing, so required() rejects it and optional members keep
// their default. The pointer leads into `j` and is valid only as long as `j` is.
const Json* find(const Json& j, const char* name) {
    const auto it = j.find(name);
    return it == j.end() || it->is_null() ? nullptr : &*it;
}
const Json& required(const Json& j, const char* name) {
    const Json* member = find(j, name);
    if (!member) json::wrongForm(std::string("an object with \"") + name + "\"");
    return *member;
}
bool boolean(const Json& j) {
    if (!j.is_boolean()) json::wrongForm("true or false");
    return j.get<bool>();
}
std::int64_t integer(const Json& j) { return json::decode<std::int64_t>(j); }

// All or nothing: one value that is not a date throws out of the whole map, and with it the item
// that holds it.
SyncItemState::Times timesFrom(const Json& j) {
    if (!j.is_object()) json::wrongForm("an object");
    SyncItemState::Times times;
    for (auto it = j.begin(); it != j.end(); ++it) times.emplace(it.key(), dateFrom(it.value()));
    return times;
}
SyncItemState::ListTimes listTimesFrom(const Json& j) {
    if (!j.is_object()) json::wrongForm("an object");
    SyncItemState::ListTimes lists;
    for (auto it = j.begin(); it != j.end(); ++it) lists.emplace(it.key(), timesFrom(it.value()));
    return lists;
}
std::set<std::string> keySetFrom(const Json& j) {
    if (!j.is_array()) json::wrongForm("an array");
    std::set<std::string> keys;
    for (const auto& k : j) {
        if (!k.is_string()) json::wrongForm("a string");
        keys.insert(k.get<std::string>());
    }
    return keys;
}

// Seven members must be there; the rest may be absent. A member that is present but has the wrong
// form throws even if it is optional, so the item is dropped whole and never loaded half filled.
SyncItemState itemFrom(const Json& j) {
    if (!j.is_object()) json::wrongForm("an object");
    const Json& kindJson = required(j, "kind");
    const auto kind = kindJson.is_string() ? syncKindFromString(kindJson.get_ref<const std::string&>()) : std::nullopt;
    if (!kind) json::wrongForm("a sync kind");
    SyncItemState s(*kind);
    s.revision = integer(required(j, "revision"));
    s.dirty = boolean(required(j, "dirty"));
    s.deletedOnServer = boolean(required(j, "deletedOnServer"));
    s.stamps = timesFrom(required(j, "stamps"));
    s.removed = listTimesFrom(required(j, "removed"));
    s.unreadable = boolean(required(j, "unreadable"));
    if (const Json* m = find(j, "deletedAt")) s.deletedAt = dateFrom(*m);
    if (const Json* m = find(j, "deletedOnServerAt")) s.deletedOnServerAt = dateFrom(*m);
    if (const Json* m = find(j, "localUpdatedAt")) s.localUpdatedAt = dateFrom(*m);
    if (const Json* m = find(j, "expiredOnServer")) s.expiredOnServer = boolean(*m);
    if (const Json* m = find(j, "edits")) s.edits = integer(*m);
    if (const Json* m = find(j, "added")) s.setAddedLists(listTimesFrom(*m));
    if (const Json* m = find(j, "takesAccount")) s.takesAccount = boolean(*m);
    if (const Json* m = find(j, "pulled")) s.pulled = boolean(*m);
    if (const Json* m = find(j, "refusedAt")) s.refusedAt = integer(*m);
    if (const Json* m = find(j, "refusal")) s.refusal = json::decode<std::string>(*m);
    if (const Json* m = find(j, "unreadableVersion")) s.unreadableVersion = json::decode<std::string>(*m);
    if (const Json* m = find(j, "unreadableBecause")) s.unreadableBecause = json::decode<std::string>(*m);
    return s;
}

Json timesJson(const SyncItemState::Times& times) {
    Json j = Json::object();
    for (const auto& [name, date] : times) j[name] = SyncCoding::dateString(date);
    return j;
}
Json listTimesJson(const SyncItemState::ListTimes& lists) {
    Json j = Json::object();
    for (const auto& [name, times] : lists) j[name] = timesJson(times);
    return j;
}
Json keySetJson(const std::set<std::string>& keys) {
    Json j = Json::array();
    for (const auto& k : keys) j.push_back(k);
    return j;
}

} // namespace

// The counterpart of itemFrom(): the seven members it requires are written unconditionally, so a
// new required member has to be added in both places.
std::string SyncStateFile::encodeItem(const SyncItemState& s) {
    Json j = Json::object();
    j["kind"] = std::string(toString(s.kind));
    j["revision"] = s.revision;
    j["dirty"] = s.dirty;
    j["deletedOnServer"] = s.deletedOnServer;
    j["stamps"] = timesJson(s.stamps);
    j["removed"] = listTimesJson(s.removed);
    j["unreadable"] = s.unreadable;
    if (s.deletedAt) j["deletedAt"] = SyncCoding::dateString(*s.deletedAt);
    if (s.deletedOnServerAt) j["deletedOnServerAt"] = SyncCoding::dateString(*s.deletedOnServerAt);
    if (s.localUpdatedAt) j["localUpdatedAt"] = SyncCoding::dateString(*s.localUpdatedAt);
    // The test is for presence, not for the value: a stored false is written as false and stays
    // distinct from a member that was never set.
    if (s.expiredOnServer) j["expiredOnServer"] = *s.expiredOnServer;
    if (s.edits) j["edits"] = *s.edits;
    // An empty `added` is left out, so after a reload it is absent rather than empty.
    if (s.added && !s.added->empty()) j["added"] = listTimesJson(*s.added);
    if (s.takesAccount) j["takesAccount"] = *s.takesAccount;
    if (s.pulled) j["pulled"] = *s.pulled;
    if (s.refusedAt) j["refusedAt"] = *s.refusedAt;
    if (s.refusal) j["refusal"] = *s.refusal;
    if (s.unreadableVersion) j["unreadableVersion"] = *s.unreadableVersion;
    if (s.unreadableBecause) j["unreadableBecause"] = *s.unreadableBecause;
    return json::dump(j);
}

SyncStateFile::SyncStateFile(std::optional<std::filesystem::path> file, std::shared_ptr<SyncWrites> writes)
    : file_(std::move(file)), writes_(std::move(writes)) {}

SyncStateFile::Load SyncStateFile::load(Date now) {
    if (!writes_) return read(now);
    Load load;
    // `load` is filled by reference inside the callback, which holds the read back until the
    // waiting writes are done; reading earlier could return a state older than the last save.
    writes_->settled([&] { load = read(now); });
    return load;
}

SyncStateFile::Load SyncStateFile::read(Date now) {
    Load load;
    // Each read starts afresh: with no kept encodings and `written_` false, the first save after
    // it writes the file even if nothing changed.
    encoded_.clear();
    written_ = false;
    writesBlocked_ = false;
    if (!file_) return load;
    std::optional<std::string> data;
    try {
        // A missing file gives no data and leads to an empty state that may be saved. A file that
        // is there but fails to read throws instead, and blocks saving so that its contents
        // survive.
        data = readFileIfExists(*file_);
    } catch (const std::exception& error) {
        logLine(kTag, std::string("could not read the sync state, so it is left as it is: ") + error.what());
        load.writesBlocked = writesBlocked_ = true;
        return load;
    }
    if (!data) return load;

    std::optional<Json> parsed;
    try {
        parsed = json::parse(*data);
        if (!parsed->is_object() || !find(*parsed, "items") || !find(*parsed, "items")->is_object())
            json::wrongForm("a sync state");
        load.state.cursor = integer(required(*parsed, "cursor"));
    } catch (const std::exception&) {
        load.state = SyncState{};
        const auto aside = setFileAside(*file_, fileTimeStamp(now), ".json");
        logLine(kTag, aside ? "set aside an unreadable sync state as " + aside->filename().string()
                            : std::string("could not set aside the unreadable sync state"));
        load.setAside = aside;
        // Saving is allowed only if the damaged file was moved out of the way; otherwise the next
        // save would destroy the sole copy.
        load.writesBlocked = writesBlocked_ = !aside;
        return load;
    }
    const Json& j = *parsed;
    SyncState& state = load.state;
    // The small members: one that does not decode reads as absent.
    auto optional = [&](const char* name, auto&& read) {
        if (const Json* m = find(j, name)) {
            try {
                // Each reader decodes before it assigns, so a failure leaves the member unset and
                // only raises the count.
                read(*m);
            } catch (const std::exception&) {
                ++load.unreadableItems;
            }
        }
    };
    optional("lastSyncedAt", [&](const Json& m) { state.lastSyncedAt = dateFrom(m); });
    optional("keyId", [&](const Json& m) { state.keyId = json::decode<std::string>(m); });
    optional("excluded", [&](const Json& m) { state.excluded = keySetFrom(m); });
    optional("resyncSeen", [&](const Json& m) { state.resyncSeen = keySetFrom(m); });
    optional("resyncSwept", [&](const Json& m) { state.resyncSwept = boolean(m); });
    const Json& items = required(j, "items");
    for (auto it = items.begin(); it != items.end(); ++it) {
        try {
            // itemFrom() runs before anything is inserted, so a bad item leaves no entry. With
            // three items of which one is bad, and a bad "keyId", two items load and the count is
            // 2.
            state.items.emplace(it.key(), itemFrom(it.value()));
        } catch (const std::exception&) {
            ++load.unreadableItems;
        }
    }
    if (load.unreadableItems == 0) return load;
    // Keep the file's bytes before a save replaces it without the bad entries.
    std::error_code error;
    // Here the file is copied, not moved: the original stays in place until a save replaces it.
    const auto aside = freeSetAsidePath(*file_, fileTimeStamp(now), ".json");
    std::filesystem::copy_file(*file_, aside, error);
    if (error) {
        logLine(kTag, "could not keep a copy of the damaged sync state, so it is left as it is: " + error.message());
        // The entries that decoded are still returned, but save() will throw.
        load.writesBlocked = writesBlocked_ = true;
    } else {
        logLine(kTag, std::to_string(load.unreadableItems) + " entries of the sync state could not be read; the file was copied to " +
                          aside.filename().string());
        load.setAside = aside;
    }
    return load;
}

void SyncStateFile::save(const SyncState& state) {
    if (!file_) return;
    if (writesBlocked_) throw Error("The sync state file could not be read, so it is not written over.");
    Json head = Json::object();
    head["cursor"] = state.cursor;
    if (state.lastSyncedAt) head["lastSyncedAt"] = SyncCoding::dateString(*state.lastSyncedAt);
    if (state.keyId) head["keyId"] = *state.keyId;
    if (state.excluded) head["excluded"] = keySetJson(*state.excluded);
    if (state.resyncSeen) head["resyncSeen"] = keySetJson(*state.resyncSeen);
    if (state.resyncSwept) head["resyncSwept"] = *state.resyncSwept;
    std::string headText = json::dump(head);
    // The head has at least the cursor, so a comma may follow it. With a cursor of 7, {"cursor":7}
    // becomes {"cursor":7,"items":{ and the final piece closes both objects.
    headText.pop_back(); // the closing brace; "items" follows
    headText += ",\"items\":{";

    // Walks the kept encodings beside the items (both in key order): items
    // gone are forgotten, those that changed are encoded again. Any change
    // clears `written_` at once, so a save that throws half-way leaves the
    // next one to write.
    if (headText != writtenHead_ || writeFailed_->exchange(false)) written_ = false;
    static const auto comma = std::make_shared<const std::string>(",");
    static const auto end = std::make_shared<const std::string>("}}");
    SyncWrites::Pieces pieces;
    // Head, end, one piece per item and the commas between them: three items need 7 of the 8
    // places reserved, none need 2.
    pieces.reserve(state.items.size() * 2 + 2);
    pieces.push_back(nullptr); // the head, once it is known whether anything changed
    auto slot = encoded_.begin();
    bool first = true;
    const auto encoded = [](const std::string& key, const SyncItemState& item) {
        std::string text;
        SyncCoding::encodeString(key, text);
        text += ':';
        text += encodeItem(item);
        return std::make_shared<const std::string>(std::move(text));
    };
    for (const auto& [key, item] : state.items) {
        // With a, b, d kept and a, c, d in the state, reaching c erases b, puts c in before d, and
        // leaves `slot` on d for the next round.
        while (slot != encoded_.end() && slot->first < key) {
            written_ = false;
            slot = encoded_.erase(slot);
        }
        if (slot == encoded_.end() || slot->first != key) {
            written_ = false;
            slot = encoded_.emplace_hint(slot, key, Encoded{item, encoded(key, item)});
        } else if (!(slot->second.state == item)) {
            written_ = false;
            // A new string is made, since a waiting write may still share the old one. The text is
            // set before the state: if encoding throws, the old state still differs and the item
            // is encoded again next time.
            slot->second.text = encoded(key, item);
            slot->second.state = item;
        }
        // Commas are pieces of their own, so a kept text stays valid when its item becomes the
        // first or stops being it.
        if (first) first = false;
        else pieces.push_back(comma);
        pieces.push_back(slot->second.text);
        ++slot;
    }
    // What is left sorts after the last item of the state, so those items are gone.
    if (slot != encoded_.end()) {
        written_ = false;
        encoded_.erase(slot, encoded_.end());
    }
    if (written_) {
        // The file already holds these bytes, or will once the writer is through (unless someone took it away).
        if (writes_) return;
        std::error_code missing;
        // Without a writer, an unchanged state is still written again if the file has disappeared.
        if (std::filesystem::exists(*file_, missing)) return;
    }
    pieces.front() = std::make_shared<const std::string>(headText);
    pieces.push_back(end);
    if (writes_) {
        // The callback holds the shared flag and not this object, so it may run after the object
        // is gone. A later save sees the flag and writes even if the state is unchanged.
        writes_->replace(*file_, std::move(pieces), [failed = writeFailed_](std::optional<std::string> error) {
            if (!error) return;
            logLine(kTag, "could not save state: " + *error);
            failed->store(true);
        });
    } else {
        // The views point into `pieces`, which must outlive the write.
        std::vector<std::string_view> views;
        views.reserve(pieces.size());
        for (const auto& piece : pieces) views.emplace_back(*piece);
        createPrivateFolders(file_->parent_path());
        writeFileAtomically(*file_, views);
    }
    // Reached only if nothing above threw. For a write handed to the writer this is set in
    // advance, and the failure flag takes it back.
    writtenHead_ = std::move(headText);
    written_ = true;
}

} // namespace nembit
