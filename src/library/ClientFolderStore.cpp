/*
 * Holds the client folders in memory and writes the whole list to one JSON file after each change.
 * A local change edits the list, then the save compares it with a snapshot of the last saved state
 * to find what to report, moves the snapshot on, writes the file and hands the changes to the sync
 * sink. Changes that come from sync take the same path with reporting off, so they are not sent
 * back. The change signal fires last, after the save.
 */
#include "library/ClientFolderStore.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "base/JsonArrayFile.h"
#include "base/Log.h"
#include "base/Text.h"
#include "library/LocaleCollator.h"
#include "library/LocaleSearch.h"
#include "library/sync/SyncRemovedStore.h"

#include <algorithm>
#include <set>

namespace nembit {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogTag = "ClientFolderStore";

// The folder as the sync layer sees it; an empty object when it cannot be encoded.
json::Json syncObject(const ClientFolder* folder) {
    if (!folder) return json::Json::object();
    try {
        return json::encode(*folder);
    } catch (const std::exception&) {
        return json::Json::object();
    }
}

// Order and repeats are lost here, and an absent list counts the same as an empty one.
std::set<std::string> wordSet(const std::optional<std::vector<std::string>>& words) {
    if (!words) return {};
    return {words->begin(), words->end()};
}

// Blank notes become no notes, so there is one stored form for "nothing written".
std::optional<std::string> trimmedOrNone(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const auto t = text::trimmed(*text);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

std::optional<std::vector<std::string>> nonEmptyOrNone(const std::optional<std::vector<std::string>>& words) {
    if (!words || words->empty()) return std::nullopt;
    return words;
}

} // namespace

std::string ClientFolderStore::LoadRecovery::report() const {
    if (writesBlocked)
        return "The client folders file could not be read, so it is left as it is and nothing is saved over it "
               "this launch.";
    if (!setAside) return "The client folders file was read.";
    std::string text = "The client folders file could not be read whole. It was kept as " +
                       setAside->filename().string() + ", and " + std::to_string(foldersKept) +
                       " folders were recovered from it";
    if (unreadableFolders > 0) text += "; " + std::to_string(unreadableFolders) + " could not be read";
    return text + ".";
}

// The clock and the collator are held by reference and must outlive the store. Loading waits for
// the constructor body because it needs both of them, and the members it fills must already be
// built.
ClientFolderStore::ClientFolderStore(fs::path fileURL, Clock& clock, RemovedFolderKeeper keeper,
                                     const LocaleCollator* collator)
    : fileURL_(std::move(fileURL)), clock_(clock), keeper_(std::move(keeper)),
      collator_(collator ? *collator : LocaleCollator::current()),
      saveRetry_(clock, {"Your client folders", "your client folders are kept", "them"}, kLogTag,
                 [this] { writeFile(); }) {
    load();
}

ClientFolderStore::~ClientFolderStore() = default;

ClientFolderStore& ClientFolderStore::shared() {
    static ClientFolderStore store(AppPaths::shared().documents() / kFileName, Clock::system(),
                                   keepingIn(SyncRemovedStore::atDefaultPlaces(AppPaths::shared())));
    return store;
}

ClientFolderStore::RemovedFolderKeeper ClientFolderStore::keepingIn(SyncRemovedStore removed) {
    // The keeper owns the removed store it was given, so it stays usable for as long as the keeper
    // is held.
    return [removed = std::move(removed)](const ClientFolder& folder, Date at) { return removed.keepFolder(folder, at); };
}

void ClientFolderStore::load() {
    // Set aside like the recording index when it does not decode whole, and
    // never saved over when it cannot be read.
    std::optional<JsonArrayFileLoad> load;
    folders_ = readJsonArrayFile<ClientFolder>(fileURL_, clock_.now(), load);
    // Filled in only when the file was not simply read, so an ordinary start leaves no recovery
    // and logs nothing.
    if (load) {
        loadRecovery_ = LoadRecovery{load->setAside, load->kept, load->unreadable, load->writesBlocked};
        logLine(kLogTag, loadRecovery_->report());
    }
    sortByName();
    // The snapshot starts as what was loaded, so the first save reports only differences from it
    // and not every folder as new.
    for (const auto& f : folders_) syncSnapshot_.emplace(f.id, f);
}

// The sort is stable: folders whose names collate as equal keep their order, and one just appended
// lands after its namesakes.
void ClientFolderStore::sortByName() {
    std::stable_sort(folders_.begin(), folders_.end(),
                     [this](const ClientFolder& a, const ClientFolder& b) { return collator_.less(a.name, b.name); });
}

void ClientFolderStore::changed() { foldersChanged(); }

// Returns a copy, which does not follow later changes to the store. No id gives no folder.
std::optional<ClientFolder> ClientFolderStore::folder(const std::optional<Uuid>& id) const {
    if (!id) return std::nullopt;
    for (const auto& f : folders_)
        if (f.id == *id) return f;
    return std::nullopt;
}

std::optional<ClientFolder> ClientFolderStore::create(const std::string& name, const std::string& colourHex,
                                                      const std::optional<std::string>& notes,
                                                      const std::optional<std::vector<std::string>>& words) {
    const auto trimmed = text::trimmed(name);
    if (trimmed.empty()) return std::nullopt;
    ClientFolder folder{Uuid::random(),        std::string(trimmed), colourHex,   trimmedOrNone(notes),
                        nonEmptyOrNone(words), clock_.now(),         std::nullopt};
    // The list gets its own copy. The save stamps `updatedAt` on that one, which is why the
    // returned folder has none.
    folders_.push_back(folder);
    sortByName();
    save();
    changed();
    return folder;
}

void ClientFolderStore::update(const Uuid& id, const std::string& name, const std::string& colourHex,
                               const std::optional<std::string>& notes,
                               const std::optional<std::vector<std::string>>& words) {
    const auto trimmed = text::trimmed(name);
    // A blank name rejects the whole update, the colour, notes and words included.
    if (trimmed.empty()) return;
    auto it = std::find_if(folders_.begin(), folders_.end(), [&](const ClientFolder& f) { return f.id == id; });
    if (it == folders_.end()) return;
    it->name = std::string(trimmed);
    it->colourHex = colourHex;
    // Unlike the words, absent notes are not kept: passing none clears them.
    it->notes = trimmedOrNone(notes);
    if (words) it->customWords = nonEmptyOrNone(words);
    // Sorting moves the folders about, so `it` must not be used after this.
    sortByName();
    save();
    changed();
}

// Nothing is reported here directly: the save finds the id in the snapshot but no longer in the
// list and reports the deletion. An unknown id still writes the file and fires the signal.
void ClientFolderStore::deleteFolder(const Uuid& id) {
    std::erase_if(folders_, [&](const ClientFolder& f) { return f.id == id; });
    save();
    changed();
}

// The id is not in the snapshot, so the save reports the folder as new with all its keys and gives
// it a fresh `updatedAt`.
void ClientFolderStore::add(const ClientFolder& folder) {
    if (this->folder(folder.id)) return;
    folders_.push_back(folder);
    sortByName();
    save();
    changed();
}

// Replaces the held folder whole, or adds it. The quiet save does not stamp it, so the `updatedAt`
// that came with it stays.
void ClientFolderStore::applyRemote(const ClientFolder& folder) {
    auto it = std::find_if(folders_.begin(), folders_.end(), [&](const ClientFolder& f) { return f.id == folder.id; });
    if (it != folders_.end())
        *it = folder;
    else
        folders_.push_back(folder);
    sortByName();
    saveQuietly();
    changed();
}

void ClientFolderStore::applyRemoteRemoval(const Uuid& id) {
    const auto held = folder(id);
    if (!held) return;
    // The copy is made before anything is erased, and a failed copy leaves the folder in place.
    // Without a keeper the folder is removed with no copy.
    if (keeper_ && !keeper_(*held, clock_.now())) {
        logLine(kLogTag, "kept \"" + held->name + "\" although sync removed it: its copy could not be set aside");
        return;
    }
    std::erase_if(folders_, [&](const ClientFolder& f) { return f.id == id; });
    saveQuietly();
    changed();
}

void ClientFolderStore::saveQuietly() {
    // The earlier value is put back afterwards, not plain false, so a quiet save inside another
    // does not turn reporting on too soon.
    const bool wasQuiet = std::exchange(syncQuiet_, true);
    save();
    syncQuiet_ = wasQuiet;
}

// The retry calls this directly and so skips the comparison in `save`: writing again neither
// stamps a folder nor reports a change twice.
void ClientFolderStore::writeFile() {
    if (loadRecovery_ && loadRecovery_->writesBlocked) {
        logLine(kLogTag, "not saving: the client folders file on disk could not be read this launch");
        return;
    }
    lastSaveError_ = saveRetry_.writeFile(fileURL_, [this] { return json::dump(json::encode(folders_)); });
    if (lastSaveError_) saveFailed(*lastSaveError_);
}

void ClientFolderStore::save() {
    // One time for the whole save, so each stamp and each reported change in it carries the same
    // date.
    const Date now = clock_.now();
    // Cleaned before the comparison, so the snapshot and the file hold the same values that were
    // compared.
    for (auto& folder : folders_) fields::clean(folder);
    std::vector<SyncLocalChange> changes;
    if (!syncQuiet_) {
        std::set<Uuid> present;
        for (auto& folder : folders_) {
            present.insert(folder.id);
            const auto snap = syncSnapshot_.find(folder.id);
            const ClientFolder* previous = snap == syncSnapshot_.end() ? nullptr : &snap->second;
            // Texts that are canonically equivalent compare equal, so a folder that differs only
            // in such spelling is neither stamped nor reported.
            if (previous && *previous == folder) continue;
            const json::Json after = syncObject(&folder);
            const json::Json before = syncObject(previous);
            std::set<std::string> keys;
            // A new folder reports every key it has. A known one reports keys that were added or
            // changed, then those that are gone, such as `notes` after the notes were cleared.
            if (!previous) {
                for (auto it = after.begin(); it != after.end(); ++it) keys.insert(it.key());
            } else {
                for (auto it = after.begin(); it != after.end(); ++it) {
                    const auto other = before.find(it.key());
                    if (other == before.end() || *other != it.value()) keys.insert(it.key());
                }
                for (auto it = before.begin(); it != before.end(); ++it)
                    if (!after.contains(it.key())) keys.insert(it.key());
            }
            // The stamp is a result of an edit and not an edit itself, so a folder that differs
            // only in its date is passed over.
            keys.erase("updatedAt");
            if (keys.empty()) continue;
            folder.updatedAt = now;

            const auto mine = wordSet(folder.customWords);
            const auto theirs = previous ? wordSet(previous->customWords) : std::set<std::string>{};
            std::set<std::string> added, removed;
            // With a and b before and b and c now, `added` is c and `removed` is a.
            std::set_difference(mine.begin(), mine.end(), theirs.begin(), theirs.end(),
                                std::inserter(added, added.end()));
            std::set_difference(theirs.begin(), theirs.end(), mine.begin(), mine.end(),
                                std::inserter(removed, removed.end()));
            // Word changes go out as additions and removals, and the key is dropped so the list is
            // not reported a second time as a whole. If only the order or the repeats changed,
            // both sets are empty and `customWords` stays among the plain keys.
            if (!added.empty() || !removed.empty()) {
                keys.erase("customWords");
                changes.push_back(SyncLocalChange::setEdited(SyncKind::folder, folder.id, "customWords",
                                                             std::move(added), std::move(removed), now));
            }
            // Renaming a folder and adding a word in one save therefore gives two changes for the
            // same id.
            if (!keys.empty())
                changes.push_back(SyncLocalChange::edited(SyncKind::folder, folder.id, std::move(keys), {}, now));
        }
        for (const auto& [id, _] : syncSnapshot_)
            if (!present.count(id)) changes.push_back(SyncLocalChange::deleted(SyncKind::folder, id, now));
    }

    // Done for quiet saves too, otherwise the next local save would take what sync brought in for
    // the user's own edits.
    syncSnapshot_.clear();
    for (const auto& f : folders_) syncSnapshot_.emplace(f.id, f);

    writeFile();

    // Called after the snapshot has moved on, so a save started from within the sink does not find
    // the same changes again.
    if (!changes.empty() && syncSink_) syncSink_(changes);
}

} // namespace nembit
