/*
 * Holds the Ask chats in memory, newest first, and writes the whole list to one JSON file after a
 * change. Local edits end in save(), which compares the list with a snapshot from the previous
 * save and hands the differences to the sync sink. Changes that come from sync end in
 * saveQuietly(), which refreshes the snapshot without reporting anything. load() fills the
 * snapshot at start-up, so the first save compares against what was on disk.
 */
#include "chat/LibraryChatStore.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "base/JsonArrayFile.h"
#include "base/Log.h"
#include "library/sync/SyncJsonBridge.h"
#include "library/sync/SyncStamp.h"
#include "library/sync/SyncRemovedStore.h"

#include <algorithm>
#include <set>

namespace nembit {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogTag = "LibraryChatStore";

bool hasUserMessage(const std::vector<ChatMessage>& messages) {
    return std::any_of(messages.begin(), messages.end(),
                       [](const ChatMessage& m) { return m.sender == ChatMessage::MessageSender::user; });
}

// The chat as the sync layer sees it; an empty object when it cannot be encoded.
JSONValue::Object syncObjectOf(const LibraryConversation* conversation) {
    if (!conversation) return {};
    try {
        return SyncCoding::jsonObject(*conversation);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

// The blocked case is tested first because it overrides the rest. With a file set aside, 3 chats
// kept and 1 unreadable, the text ends "3 chats were recovered from it; 1 could not be read."
std::string LibraryChatStore::LoadRecovery::report() const {
    if (writesBlocked)
        return "The Ask chats file could not be read, so it is left as it is and nothing is saved over it this "
               "launch.";
    if (!setAside) return "The Ask chats file was read.";
    std::string text = "The Ask chats file could not be read whole. It was kept as " +
                       setAside->filename().string() + ", and " + std::to_string(chatsKept) +
                       (chatsKept == 1 ? " chat was" : " chats were") + " recovered from it";
    if (unreadableChats > 0) text += "; " + std::to_string(unreadableChats) + " could not be read";
    return text + ".";
}

// The retry calls writeFile() and not save(), so a later attempt writes the chats as they then
// stand without reporting changes to sync again or raising conversationsChanged.
LibraryChatStore::LibraryChatStore(fs::path fileURL, Clock& clock, RemovedChatKeeper keeper)
    : fileURL_(std::move(fileURL)), clock_(clock), keeper_(std::move(keeper)),
      saveRetry_(clock, {"Your Ask chats", "your chats are kept", "them"}, kLogTag, [this] { writeFile(); }) {
    load();
}

// The store is built, and its file read, on the first call; later calls return the same object.
LibraryChatStore& LibraryChatStore::shared() {
    static LibraryChatStore store(AppPaths::shared().documents() / kFileName, Clock::system(),
                                  keepingIn(SyncRemovedStore::atDefaultPlaces(AppPaths::shared())));
    return store;
}

// The returned function owns the removed store it was given. It returns false when the chat cannot
// be encoded, which removeFromSync() takes as a reason to leave the chat in place.
LibraryChatStore::RemovedChatKeeper LibraryChatStore::keepingIn(SyncRemovedStore removed) {
    return [removed = std::move(removed)](const LibraryConversation& conversation, Date at) {
        std::string payload;
        try {
            payload = json::dump(json::encode(conversation));
        } catch (const std::exception& e) {
            logLine("Sync", std::string("could not keep a removed note: ") + e.what());
            return false;
        }
        return removed.keepPayload(SyncKind::conversation, conversation.id, conversation.title(), std::move(payload),
                                   at);
    };
}

void LibraryChatStore::load() {
    std::optional<JsonArrayFileLoad> load;
    conversations_ = readJsonArrayFile<LibraryConversation>(fileURL_, clock_.now(), load);
    if (load) {
        loadRecovery_ = LoadRecovery{load->setAside, load->kept, load->unreadable, load->writesBlocked};
        logLine(kLogTag, loadRecovery_->report());
    }
    sortNewestFirst();
    // Without this the first save would report every loaded chat to sync as new. If two chats
    // share an id, the first after sorting goes into the snapshot.
    for (const auto& c : conversations_) syncSnapshot_.try_emplace(c.id, c);
}

// Chats with equal times keep their present order, so the list does not shuffle between saves.
void LibraryChatStore::sortNewestFirst() {
    std::stable_sort(conversations_.begin(), conversations_.end(),
                     [](const LibraryConversation& a, const LibraryConversation& b) { return a.updatedAt > b.updatedAt; });
}

std::optional<LibraryConversation> LibraryChatStore::conversation(const Uuid& id) const {
    for (const auto& c : conversations_)
        if (c.id == id) return c;
    return std::nullopt;
}

void LibraryChatStore::upsert(const Uuid& id, const std::optional<Uuid>& folderId,
                              const std::vector<ChatMessage>& messages) {
    // A chat holding nothing but assistant messages is never stored, so opening the screen without
    // asking leaves no entry.
    if (!hasUserMessage(messages)) return;
    const Date now = clock_.now();
    auto it = std::find_if(conversations_.begin(), conversations_.end(),
                           [&](const LibraryConversation& c) { return c.id == id; });
    if (it != conversations_.end()) {
        // The given list replaces the stored one whole: a message left out of it counts as removed
        // when save() compares with the snapshot. createdAt stays as it was.
        it->messages = messages;
        it->folderId = folderId;
        it->updatedAt = now;
    } else {
        conversations_.push_back({id, folderId, now, now, messages});
    }
    sortNewestFirst();
    save();
}

void LibraryChatStore::deleteConversation(const Uuid& id) {
    std::erase_if(conversations_, [&](const LibraryConversation& c) { return c.id == id; });
    save();
}

void LibraryChatStore::deleteChatsInFolder(const Uuid& folderId) {
    if (chatsInFolder(folderId) == 0) return;
    // A chat over every recording has no folderId, and an empty optional never equals an id, so
    // such chats are neither counted nor erased.
    std::erase_if(conversations_, [&](const LibraryConversation& c) { return c.folderId == folderId; });
    save();
}

std::size_t LibraryChatStore::chatsInFolder(const Uuid& folderId) const {
    return static_cast<std::size_t>(std::count_if(conversations_.begin(), conversations_.end(),
                                                  [&](const LibraryConversation& c) { return c.folderId == folderId; }));
}

void LibraryChatStore::applyFromSync(const LibraryConversation& conversation) {
    auto it = std::find_if(conversations_.begin(), conversations_.end(),
                           [&](const LibraryConversation& c) { return c.id == conversation.id; });
    // The received chat replaces the held one whole, its updatedAt included, so it sorts by the
    // time it came with and not by the time of arrival.
    if (it != conversations_.end())
        *it = conversation;
    else
        conversations_.push_back(conversation);
    sortNewestFirst();
    saveQuietly();
}

void LibraryChatStore::removeFromSync(const Uuid& id) {
    const auto held = conversation(id);
    if (!held) return;
    // The copy must be kept before the chat is erased: if the keeper fails, the chat stays in the
    // list. With no keeper set, it is removed without a copy.
    if (keeper_ && !keeper_(*held, clock_.now())) {
        logLine(kLogTag, "kept \"" + held->title() + "\" although sync removed it: its copy could not be set aside");
        return;
    }
    std::erase_if(conversations_, [&](const LibraryConversation& c) { return c.id == id; });
    saveQuietly();
}

void LibraryChatStore::restore(const LibraryConversation& conversation) {
    auto it = std::find_if(conversations_.begin(), conversations_.end(),
                           [&](const LibraryConversation& c) { return c.id == conversation.id; });
    // A chat removed by sync has also left the snapshot, so save() finds no earlier state for it
    // and reports it as new.
    if (it == conversations_.end()) {
        conversations_.push_back(conversation);
        sortNewestFirst();
        save();
        return;
    }
    // The chat held here may carry newer work than the kept copy: it stays,
    // and only gains the kept messages it lacks.
    bool added = false;
    for (const auto& message : conversation.messages) {
        const bool held = std::any_of(it->messages.begin(), it->messages.end(),
                                      [&](const ChatMessage& m) { return m.id == message.id; });
        if (held) continue;
        it->messages.push_back(message);
        added = true;
    }
    // When the held chat already has each kept message, nothing is written or reported, so
    // restoring the same copy twice is harmless.
    if (!added) return;
    // Kept messages were added at the end and have to be moved into place: one from 10:05 goes
    // between held ones from 10:00 and 10:10.
    std::stable_sort(it->messages.begin(), it->messages.end(),
                     [](const ChatMessage& a, const ChatMessage& b) { return a.timestamp < b.timestamp; });
    // The later of the two times wins, so a restore never makes the held chat look older than it
    // was.
    it->updatedAt = std::max(it->updatedAt, conversation.updatedAt);
    sortNewestFirst();
    save();
}

std::optional<JSONValue::Object> LibraryChatStore::syncObject(const Uuid& id) const {
    const auto held = conversation(id);
    if (!held) return std::nullopt;
    try {
        return SyncCoding::jsonObject(*held);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<LibraryConversation> LibraryChatStore::fromSyncObject(JSONValue::Object object, const Uuid& id) {
    // The item's id overwrites whatever the object carries, so the decoded chat is filed under the
    // id sync knows it by.
    object["id"] = JSONValue(id.toString());
    try {
        return SyncCoding::decodeRecord<LibraryConversation>(object);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

ClientFolderDeletion::LibraryChats LibraryChatStore::folderDeletionHooks(LibraryChatStore& store) {
    // Both hooks hold a reference to the store, which therefore has to outlive them.
    return {[&store](const Uuid& folderId) { return store.chatsInFolder(folderId); },
            [&store](const Uuid& folderId) { store.deleteChatsInFolder(folderId); }};
}

void LibraryChatStore::saveQuietly() {
    // The earlier value is put back afterwards, not plain false, so a quiet save inside another
    // one does not end the outer one's quiet.
    const bool wasQuiet = std::exchange(syncQuiet_, true);
    save();
    syncQuiet_ = wasQuiet;
}

void LibraryChatStore::writeFile() {
    // Writing now would replace a file whose chats were never read. The chats in memory still
    // change, but last only for this run.
    if (loadRecovery_ && loadRecovery_->writesBlocked) {
        logLine(kLogTag, "not saving: the Ask chats file on disk could not be read this launch");
        return;
    }
    // The result is assigned on each attempt, so a successful write clears the error left by a
    // failed one.
    lastSaveError_ = saveRetry_.writeFile(fileURL_, [this] { return json::dump(json::encode(conversations_)); });
    if (lastSaveError_) saveFailed(*lastSaveError_);
}

void LibraryChatStore::save() {
    std::vector<SyncLocalChange> changes;
    if (!syncQuiet_) {
        const Date now = clock_.now();
        std::set<Uuid> present;
        // A chat equal to its snapshot is skipped. For the others, the messages are restamped
        // first, so the new stamps are part of the JSON compared below, of the next snapshot and
        // of the file.
        for (auto& current : conversations_) {
            present.insert(current.id);
            const auto snap = syncSnapshot_.find(current.id);
            const LibraryConversation* previous = snap == syncSnapshot_.end() ? nullptr : &snap->second;
            if (previous && *previous == current) continue;
            auto [stamped, removals] = SyncStamp::restampList(
                previous ? std::optional(previous->messages) : std::nullopt, std::optional(current.messages), now);
            current.messages = std::move(*stamped);
            const JSONValue::Object after = syncObjectOf(&current);
            std::set<std::string> keys;
            // A new chat reports all its keys except updatedAt; a known one reports only the keys
            // whose JSON differs from the snapshot.
            if (!previous) {
                keys = jsonObjectKeySet(after);
                keys.erase("updatedAt");
            } else {
                keys = allChangedJSONKeys(syncObjectOf(previous), after);
            }
            // A chat can differ from its snapshot and still yield no changed key and no removed
            // message; then there is nothing to send.
            if (keys.empty() && removals.empty()) continue;
            std::map<std::string, std::map<Uuid, Date>> removed;
            if (!removals.empty()) removed.emplace("messages", std::move(removals));
            changes.push_back(
                SyncLocalChange::edited(SyncKind::conversation, current.id, std::move(keys), std::move(removed), now));
        }
        // An id in the snapshot but no longer in the list was deleted since the last save.
        for (const auto& [id, _] : syncSnapshot_)
            if (!present.count(id)) changes.push_back(SyncLocalChange::deleted(SyncKind::conversation, id, now));
    }

    // This also runs for quiet saves. Otherwise the next local save would see what sync brought in
    // as a local edit and send it back.
    syncSnapshot_.clear();
    for (const auto& c : conversations_) syncSnapshot_.try_emplace(c.id, c);

    // The file is written before the signal and the sink run, so a listener that reads
    // lastSaveError() sees the outcome of this save.
    writeFile();

    conversationsChanged();
    if (!changes.empty() && syncSink_) syncSink_(changes);
}

} // namespace nembit
