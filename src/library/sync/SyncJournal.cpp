/*
 * Keeps local changes in one JSON file per owner, as a map from lower-case unit id to the times of
 * its edits, list removals, list additions and deletion. Recording, forgetting and adopting each
 * read the file, change the map in memory and save it whole, so an object holds no state between
 * calls but its path. Reading also repairs: damaged content is put aside under another name before
 * anything replaces it. When that fails, or the file cannot be read, a blocked flag tells a caller
 * about to write that it must stop. Without a path, reads give an empty map and writes do nothing.
 */
#include "library/sync/SyncJournal.h"

#include "base/AtomicFile.h"
#include "base/Json.h"
#include "base/Log.h"
#include "library/sync/SyncCoding.h"
#include "library/sync/SyncMerge.h"

#include <algorithm>
#include <system_error>

namespace nembit {

namespace {

constexpr std::string_view kTag = "SyncJournal";
constexpr std::string_view kPrefix = "journal-";
constexpr std::string_view kSuffix = ".json";
constexpr std::string_view kSetAsideMark = ".unreadable-";

// The tag becomes part of a file name, so path separators must not pass, and refusing a leading
// dot rules out "." and "..". At 200 characters the name with prefix and suffix is 213 long, under
// the 255 that common file systems allow.
bool isSafeOwnerTag(std::string_view tag) {
    if (tag.empty() || tag.size() > 200 || tag.front() == '.') return false;
    return std::all_of(tag.begin(), tag.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.';
    });
}

void later(Date& slot, Date candidate) {
    if (candidate >= slot) slot = candidate;
}
// A new name takes the candidate as it is; a known one keeps the later of the two times, so the
// order in which times arrive does not matter.
void later(std::map<std::string, Date>& times, const std::string& name, Date candidate) {
    const auto [it, inserted] = times.try_emplace(name, candidate);
    if (!inserted) later(it->second, candidate);
}

Date dateFrom(const json::Json& j) {
    if (!j.is_string()) json::wrongForm("a date");
    const auto date = parseISO8601Date(j.get_ref<const std::string&>());
    if (!date) json::wrongForm("an ISO 8601 date");
    return *date;
}

std::map<std::string, Date> timesFrom(const json::Json& j) {
    if (!j.is_object()) json::wrongForm("an object");
    std::map<std::string, Date> times;
    for (auto it = j.begin(); it != j.end(); ++it) times.emplace(it.key(), dateFrom(it.value()));
    return times;
}

std::map<std::string, std::map<std::string, Date>> listTimesFrom(const json::Json& j) {
    if (!j.is_object()) json::wrongForm("an object");
    std::map<std::string, std::map<std::string, Date>> lists;
    for (auto it = j.begin(); it != j.end(); ++it) lists.emplace(it.key(), timesFrom(it.value()));
    return lists;
}

// Returns a reference into `j`, which must outlive it. A member that is present but null passes
// here and is refused by the caller's own type check.
const json::Json& member(const json::Json& j, const char* name) {
    const auto it = j.find(name);
    if (it == j.end()) json::wrongForm(std::string("an object with \"") + name + "\"");
    return *it;
}

// The kind and the three time maps are required, while a missing or null "deletedAt" means the
// unit was not deleted. An exception from here costs this one entry, because read catches it per
// entry.
SyncJournal::Entry entryFrom(const json::Json& j) {
    if (!j.is_object()) json::wrongForm("an object");
    SyncJournal::Entry entry;
    const auto& kind = member(j, "kind");
    const auto parsed = kind.is_string() ? syncKindFromString(kind.get_ref<const std::string&>()) : std::nullopt;
    if (!parsed) json::wrongForm("a sync kind");
    entry.kind = *parsed;
    entry.keys = timesFrom(member(j, "keys"));
    entry.removed = listTimesFrom(member(j, "removed"));
    entry.added = listTimesFrom(member(j, "added"));
    if (const auto it = j.find("deletedAt"); it != j.end() && !it->is_null()) entry.deletedAt = dateFrom(*it);
    return entry;
}

// Starting from an explicit object makes an empty map come out as {}. A default-constructed value
// would be written as null, which timesFrom refuses at the next read.
json::Json timesJson(const std::map<std::string, Date>& times) {
    json::Json j = json::Json::object();
    for (const auto& [name, date] : times) j[name] = SyncCoding::dateString(date);
    return j;
}

json::Json listTimesJson(const std::map<std::string, std::map<std::string, Date>>& lists) {
    json::Json j = json::Json::object();
    for (const auto& [name, times] : lists) j[name] = timesJson(times);
    return j;
}

} // namespace

struct SyncJournal::Loaded {
    Entries entries;
    // The file exists but could not be read or kept: it must not be written over.
    bool blocked = false;
};

SyncJournal SyncJournal::forOwner(const std::filesystem::path& syncFolder, std::string_view ownerTag) {
    if (!isSafeOwnerTag(ownerTag)) return SyncJournal();
    return SyncJournal(syncFolder / (std::string(kPrefix) + std::string(ownerTag) + std::string(kSuffix)));
}

// Although const, this can change the disk: it may set the file aside, copy it or rewrite it. A
// missing file is an ordinary empty journal and does not block, unlike one that exists but fails
// to read.
SyncJournal::Loaded SyncJournal::read(Date now) const {
    Loaded loaded;
    if (!file_) return loaded;
    std::optional<std::string> data;
    try {
        data = readFileIfExists(*file_);
    } catch (const std::exception& error) {
        logLine(kTag, std::string("could not read ") + file_->filename().string() + ": " + error.what());
        loaded.blocked = true;
        return loaded;
    }
    if (!data) return loaded;

    std::optional<json::Json> parsed;
    try {
        parsed = json::parse(*data);
    } catch (const std::exception&) {
    }
    // Text that does not parse and valid JSON of another shape, such as an array, take the same
    // path. Once the file is out of the way the journal counts as empty and may be written again;
    // if it could not be moved, it stays blocked.
    if (!parsed || !parsed->is_object()) {
        const auto aside = setFileAside(*file_, fileTimeStamp(now), ".json");
        logLine(kTag, aside ? "set aside an unreadable journal as " + aside->filename().string()
                            : "could not set aside the unreadable journal " + file_->filename().string());
        loaded.blocked = !aside;
        return loaded;
    }
    std::size_t bad = 0;
    for (auto it = parsed->begin(); it != parsed->end(); ++it) {
        try {
            loaded.entries.emplace(it.key(), entryFrom(it.value()));
        } catch (const std::exception&) {
            ++bad;
        }
    }
    if (bad == 0) return loaded;
    // Keep the whole file beside the journal before the good entries replace it.
    std::error_code error;
    const auto aside = freeSetAsidePath(*file_, fileTimeStamp(now), ".json");
    std::filesystem::copy_file(*file_, aside, error);
    if (error) {
        logLine(kTag, "could not keep a copy of the journal " + file_->filename().string() + ": " + error.message());
        loaded.blocked = true;
        return loaded;
    }
    logLine(kTag, std::to_string(bad) + " journal entries could not be read; the file was copied to " +
                      aside.filename().string());
    // Replaces the file with the entries that decoded, so the next read finds no bad ones and
    // makes no further copy. This must come after the copy, which holds the dropped entries.
    write(loaded.entries);
    return loaded;
}

SyncJournal::Entries SyncJournal::load(Date now) const { return read(now).entries; }

// The save returns a failure or nothing, so an empty result means success and is turned into true
// here. A journal without a file gives false.
bool SyncJournal::write(const Entries& entries) const { return file_ && !save(entries); }

// Needs `file_` to be set; both callers check it first. `bytes` stands outside the try block so
// that the handler can report its size, which is still 0 when the failure came before the text was
// built.
std::optional<SaveFailure> SyncJournal::save(const Entries& entries) const {
    std::string bytes;
    try {
        json::Json j = json::Json::object();
        for (const auto& [key, entry] : entries) {
            json::Json e = json::Json::object();
            e["kind"] = std::string(toString(entry.kind));
            e["keys"] = timesJson(entry.keys);
            e["removed"] = listTimesJson(entry.removed);
            e["added"] = listTimesJson(entry.added);
            if (entry.deletedAt) e["deletedAt"] = SyncCoding::dateString(*entry.deletedAt);
            j[key] = std::move(e);
        }
        bytes = json::dump(j);
        createPrivateFolders(file_->parent_path());
        writeFileAtomically(*file_, bytes);
        return std::nullopt;
    } catch (const std::exception& error) {
        logLine(kTag, std::string("could not save: ") + error.what());
        return SaveFailure::of(error, file_->parent_path(), bytes.size());
    }
}

// Removing a file that is not there is no error, and a real failure is ignored, so the caller
// learns nothing of either.
void SyncJournal::erase() const {
    if (!file_) return;
    std::error_code ignored;
    std::filesystem::remove(*file_, ignored);
}

// Applies the changes in vector order, so the last one decides whether a unit counts as deleted.
// It touches no file.
SyncJournal::Entries SyncJournal::fold(const std::vector<SyncLocalChange>& changes, Entries entries) {
    for (const auto& change : changes) {
        std::visit(
            [&](const auto& c) {
                auto [it, inserted] = entries.try_emplace(c.id.toLowerString());
                Entry& entry = it->second;
                // The kind is set when the entry is created; later changes to the same unit leave
                // it alone.
                if (inserted) entry.kind = c.kind;
                using C = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<C, SyncLocalChange::Deleted>) {
                    // The edit and list times stay in the entry beside the deletion, and a later
                    // edit in the sequence clears the deletion again.
                    entry.deletedAt = c.at;
                } else if constexpr (std::is_same_v<C, SyncLocalChange::Edited>) {
                    entry.deletedAt.reset();
                    for (const auto& key : c.keys) later(entry.keys, key, c.at);
                    for (const auto& [list, elements] : c.removed) {
                        auto& times = entry.removed[list];
                        for (const auto& [element, at] : elements) later(times, element.toLowerString(), at);
                    }
                } else {
                    entry.deletedAt.reset();
                    later(entry.keys, c.list, c.at);
                    for (const auto& s : c.added) {
                        // An element stands on one side at a time here: adding it drops its
                        // removal, and removing it drops its addition. Adding "x" at 10:00 and
                        // removing it at 10:05 leaves just the removal at 10:05. An element in
                        // both sets of one change ends as removed, because that loop runs second.
                        entry.added[c.list][s] = c.at;
                        if (auto r = entry.removed.find(c.list); r != entry.removed.end()) r->second.erase(s);
                    }
                    for (const auto& s : c.removed) {
                        entry.removed[c.list][s] = c.at;
                        if (auto a = entry.added.find(c.list); a != entry.added.end()) a->second.erase(s);
                    }
                }
            },
            change.change);
    }
    return entries;
}

std::optional<SaveFailure> SyncJournal::record(const std::vector<SyncLocalChange>& changes, Date now) const {
    // Nothing to do counts as no failure, and so does a journal without a file, where the changes
    // are not kept.
    if (!file_ || changes.empty()) return std::nullopt;
    Loaded loaded = read(now);
    if (loaded.blocked) {
        logLine(kTag, "could not save: the journal file could not be read, so it is left as it is");
        return SaveFailure{SaveFailure::Cause::other,
                           "The file " + file_->filename().string() + " could not be read, so it is left as it is.",
                           file_->parent_path(), 0};
    }
    return save(fold(changes, std::move(loaded.entries)));
}

void SyncJournal::forget(const std::set<std::string>& keys, Date now) const {
    if (!file_ || keys.empty()) return;
    Loaded loaded = read(now);
    if (loaded.blocked) return;
    for (const auto& key : keys) loaded.entries.erase(key);
    // Once the last entry is gone the file is deleted rather than kept as an empty object.
    if (loaded.entries.empty()) erase();
    else write(loaded.entries);
}

std::vector<SyncJournal> SyncJournal::others() const {
    std::vector<SyncJournal> journals;
    if (!file_) return journals;
    std::error_code error;
    std::filesystem::directory_iterator it(file_->parent_path(), error), end;
    for (; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix) || name == file_->filename().string()) continue;
        // Copies put aside carry the journal prefix and suffix too, so this mark is what keeps
        // them from being taken for another owner's journal.
        if (name.find(kSetAsideMark) != std::string::npos) continue;
        journals.emplace_back(it->path());
    }
    return journals;
}

void SyncJournal::mergeEntry(Entry& into, const Entry& from) {
    // The latest time among edited keys and added elements. Removal times are not counted, and an
    // entry with neither gives the distant past, which cannot outdate a deletion.
    auto latestEdit = [](const Entry& e) {
        Date latest = kDistantPast;
        for (const auto& [name, at] : e.keys) later(latest, at);
        for (const auto& [list, times] : e.added)
            for (const auto& [s, at] : times) later(latest, at);
        return latest;
    };
    // Settled before the maps are merged: afterwards `into` would hold the other side's edits as
    // well, and the comparison per side would be lost.
    std::optional<Date> deletedAt = into.deletedAt;
    if (from.deletedAt) deletedAt = deletedAt ? std::max(*deletedAt, *from.deletedAt) : *from.deletedAt;
    // An edit on the side that was not deleted, made after the deletion, brings the unit back.
    if (deletedAt) {
        // With one side deleted at 10:00 and the other edited at 10:05, the deletion is dropped;
        // an edit at exactly 10:00 leaves it standing. A deletion time exists here, so at most one
        // side lacks one, and the optional is not read again after its reset.
        for (const Entry* e : std::initializer_list<const Entry*>{&into, &from})
            if (!e->deletedAt && latestEdit(*e) > *deletedAt) deletedAt.reset();
    }
    for (const auto& [name, at] : from.keys) later(into.keys, name, at);
    // Unlike fold, this does not clear the opposite map, so an element can end up with both a
    // removal and an addition time.
    for (const auto& [list, times] : from.removed)
        for (const auto& [element, at] : times) later(into.removed[list], element, at);
    for (const auto& [list, times] : from.added)
        for (const auto& [element, at] : times) later(into.added[list], element, at);
    into.deletedAt = deletedAt;
}

void SyncJournal::adopt(const SyncJournal& source, const SyncJournal& target, Date now) {
    const Loaded from = source.read(now);
    if (from.entries.empty()) return;
    Loaded to = target.read(now);
    if (to.blocked) return;
    for (const auto& [key, entry] : from.entries) {
        auto [it, inserted] = to.entries.try_emplace(key, entry);
        if (!inserted) mergeEntry(it->second, entry);
    }
    // The source goes only after the target is written, so a failed write leaves its entries for
    // another attempt. Adopting the same entries twice gives the same result, since the later
    // times are already in place.
    if (target.write(to.entries)) source.erase();
}

} // namespace nembit
