/*
 * Keeps documents in a map by kind and id, as the local side of a sync. Edits such as setField or
 * putElement stamp the document through touch and pass a change to report, which hands it to the
 * sink or writes it to the journal. apply, remove and putQuietly alter the store without
 * reporting, so what arrives that way is not sent out again as a local edit. Dates come from the
 * clock given at construction.
 */
#include "support/MemorySyncLibrary.h"

#include "base/Error.h"
#include "library/sync/SyncCoding.h"

namespace nembit::test {

MemorySyncLibrary::MemorySyncLibrary(Clock& clock, std::optional<std::filesystem::path> journalFolder,
                                     std::string owner)
    : clock_(clock), journalFolder_(std::move(journalFolder)), owner_(std::move(owner)) {}

SyncJournal MemorySyncLibrary::journal() const {
    return journalFolder_ ? SyncJournal::forOwner(*journalFolder_, owner_) : SyncJournal();
}

std::vector<SyncLibrary::Item> MemorySyncLibrary::items() {
    std::vector<Item> items;
    for (const auto& [key, stored] : documents_) {
        const auto date = dates_.find(key);
        // An entry in dates_ overrides the stored date, and may itself be empty, which lists the
        // item without a date. With no entry, the document's updatedAt is used.
        items.push_back({key.first, key.second, date != dates_.end() ? date->second : std::optional(stored.updatedAt)});
    }
    return items;
}

std::optional<SyncLibrary::Document> MemorySyncLibrary::document(SyncKind kind, const Uuid& id) {
    const auto it = documents_.find({kind, id});
    if (it == documents_.end()) return std::nullopt;
    // Only reading the content fails for such an item; items() and documentDate() still answer for
    // it.
    if (unexportable_.count(id)) throw Error("This item's details could not be read.");
    return Document{it->second.object, it->second.updatedAt};
}

std::optional<Date> MemorySyncLibrary::documentDate(SyncKind kind, const Uuid& id) {
    const auto it = documents_.find({kind, id});
    if (it == documents_.end()) return std::nullopt;
    return it->second.updatedAt;
}

void MemorySyncLibrary::apply(SyncKind kind, const Uuid& id, JSONValue::Object object) {
    // Checked before anything changes, so a refused item leaves the store and the applied_ count
    // as they were.
    if (refused_.count(id)) throw Error("This item cannot be stored here.");
    ++applied_;
    // A copy set aside earlier is dropped, so restore() cannot bring back content older than what
    // arrives here.
    setAside_.erase({kind, id});
    documents_[{kind, id}] = {std::move(object), clock_.now()};
    dates_.erase({kind, id});
}

void MemorySyncLibrary::remove(SyncKind kind, const Uuid& id) {
    // The library document is never removed by this call.
    if (kind == SyncKind::library) return;
    const auto it = documents_.find({kind, id});
    if (it == documents_.end()) return;
    // Copied before the erase, which ends the iterator; restore() reads it from here.
    setAside_[it->first] = it->second;
    documents_.erase(it);
    dates_.erase({kind, id});
}

void MemorySyncLibrary::attachSink(SyncSink sink) { sink_ = std::move(sink); }

SyncJournal::Entries MemorySyncLibrary::journalEntries() { return journal().load(clock_.now()); }

void MemorySyncLibrary::forgetJournalEntries(const std::set<std::string>& keys) {
    journal().forget(keys, clock_.now());
    for (const auto& other : journal().others()) other.forget(keys, clock_.now());
}

SyncJournal::Entries MemorySyncLibrary::mergedJournalEntries() {
    SyncJournal::Entries merged;
    for (const auto& other : journal().others())
        for (auto& [key, entry] : other.load(clock_.now())) merged.try_emplace(key, std::move(entry));
    return merged;
}

void MemorySyncLibrary::report(std::vector<SyncLocalChange> batch) {
    if (batch.empty()) return;
    // The journal is written only while no sink is attached, so a batch takes one route, never
    // both.
    if (sink_) sink_(batch);
    else journal().record(batch, clock_.now());
}

// Creates the document when it is missing, so callers that must not create one look it up first.
// Dropping the dates_ entry makes items() show the new stamp.
MemorySyncLibrary::Stored& MemorySyncLibrary::touch(SyncKind kind, const Uuid& id) {
    auto& stored = documents_[{kind, id}];
    stored.updatedAt = clock_.now();
    dates_.erase({kind, id});
    return stored;
}

void MemorySyncLibrary::setField(SyncKind kind, const Uuid& id, const std::string& field, JSONValue value) {
    // Has to be asked before touch, which creates the document and would make this false every
    // time.
    const bool isNew = !documents_.count({kind, id});
    auto& stored = touch(kind, id);
    stored.object[field] = std::move(value);
    std::set<std::string> keys{field};
    if (isNew)
        for (const auto& [k, v] : stored.object) keys.insert(k);
    report({SyncLocalChange::edited(kind, id, keys, {}, clock_.now())});
}

void MemorySyncLibrary::putElement(SyncKind kind, const Uuid& id, const std::string& list, const Uuid& elementId,
                                   const std::string& text) {
    auto& stored = touch(kind, id);
    auto& value = stored.object[list];
    if (!value.array()) value = JSONValue::Array{};
    auto& array = *value.array();
    // Both numbers are the list's length before any insertion: a third element gets 2, while
    // replacing one of three gets 3.
    JSONValue::Object element{{"id", elementId.toString()},
                              {"text", text},
                              {"updatedAt", SyncCoding::dateString(clock_.now())},
                              {"timestamp", double(array.size())},
                              {"startTime", double(array.size())}};
    bool replaced = false;
    for (auto& e : array)
        if (const auto* o = e.object(); o && o->count("id") && *o->at("id").string() == elementId.toString()) {
            // Replaced in place, so the element keeps its position in the list.
            e = element;
            replaced = true;
        }
    if (!replaced) array.push_back(element);
    report({SyncLocalChange::edited(kind, id, {list}, {}, clock_.now())});
}

void MemorySyncLibrary::removeElement(SyncKind kind, const Uuid& id, const std::string& list, const Uuid& elementId) {
    auto it = documents_.find({kind, id});
    if (it == documents_.end()) return;
    // Looked up, never made: a list that is not there must not appear as null.
    const auto found = it->second.object.find(list);
    auto* array = found == it->second.object.end() ? nullptr : found->second.array();
    if (!array) return;
    const auto before = array->size();
    std::erase_if(*array, [&](const JSONValue& e) {
        const auto* o = e.object();
        return o && o->count("id") && *o->at("id").string() == elementId.toString();
    });
    // An id that is not in the list changes nothing: no new stamp and no report.
    if (array->size() == before) return;
    touch(kind, id);
    // The report names the edited list and also the removed element with its time of deletion, so
    // the removal is told apart from an edit to the list.
    report({SyncLocalChange::edited(kind, id, {list}, {{list, {{elementId, clock_.now()}}}}, clock_.now())});
}

void MemorySyncLibrary::addWord(SyncKind kind, const Uuid& id, const std::string& list, const std::string& word) {
    auto& stored = touch(kind, id);
    auto& value = stored.object[list];
    if (!value.array()) value = JSONValue::Array{};
    // The list acts as a set: adding "a" to a list that holds "a" adds no second copy and reports
    // nothing.
    for (const auto& e : *value.array())
        if (e.string() && *e.string() == word) return;
    value.array()->push_back(word);
    report({SyncLocalChange::setEdited(kind, id, list, {word}, {}, clock_.now())});
}

void MemorySyncLibrary::removeWord(SyncKind kind, const Uuid& id, const std::string& list, const std::string& word) {
    auto it = documents_.find({kind, id});
    if (it == documents_.end()) return;
    // Looked up, never made: a list that is not there must not appear as null.
    const auto found = it->second.object.find(list);
    auto* array = found == it->second.object.end() ? nullptr : found->second.array();
    if (!array) return;
    const auto before = array->size();
    std::erase_if(*array, [&](const JSONValue& e) { return e.string() && *e.string() == word; });
    if (array->size() == before) return;
    touch(kind, id);
    // Added words go before removed ones in this call, so the empty set comes first here and
    // second in addWord.
    report({SyncLocalChange::setEdited(kind, id, list, {}, {word}, clock_.now())});
}

void MemorySyncLibrary::deleteItem(SyncKind kind, const Uuid& id) {
    // Unlike remove(), this puts no copy in setAside_ and does report the deletion. An item that
    // is not there is not reported.
    if (!documents_.erase({kind, id})) return;
    dates_.erase({kind, id});
    report({SyncLocalChange::deleted(kind, id, clock_.now())});
}

void MemorySyncLibrary::restore(SyncKind kind, const Uuid& id) {
    const auto it = setAside_.find({kind, id});
    // A live document is never overwritten by the copy set aside.
    if (it == setAside_.end() || documents_.count({kind, id})) return;
    auto& stored = touch(kind, id);
    // The content comes back under the current time from touch, not its old date. It is copied
    // before the erase below ends the iterator.
    stored.object = it->second.object;
    setAside_.erase(it);
    // The whole document is back, so all of its fields are reported as edited.
    std::set<std::string> keys;
    for (const auto& [k, v] : stored.object) keys.insert(k);
    report({SyncLocalChange::edited(kind, id, keys, {}, clock_.now())});
}

void MemorySyncLibrary::putQuietly(SyncKind kind, const Uuid& id, JSONValue::Object object,
                                   std::optional<Date> updatedAt) {
    documents_[{kind, id}] = {std::move(object), updatedAt.value_or(clock_.now())};
    // Stores the date as given, even when empty: without one, items() lists no date while
    // documentDate() gives the current time stored above.
    dates_[{kind, id}] = updatedAt;
}

} // namespace nembit::test
