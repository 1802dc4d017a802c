#pragma once

#include "base/Clock.h"
#include "sync/engine/SyncLibrary.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace nembit::test {

// A library of JSON documents with the schema's lists, kept in memory, that
// reports its edits as the stores do: to the engine's sink while one is
// attached, otherwise to its journal.
class MemorySyncLibrary final : public SyncLibrary {
public:
    using Key = std::pair<SyncKind, Uuid>;
    struct Stored {
        JSONValue::Object object;
        Date updatedAt;
    };

    // `journalFolder`: where "journal-<owner>.json" files live; none keeps no journal.
    MemorySyncLibrary(Clock& clock, std::optional<std::filesystem::path> journalFolder = std::nullopt,
                      std::string owner = "account");

    std::vector<Item> items() override;
    std::optional<Document> document(SyncKind kind, const Uuid& id) override;
    std::optional<Date> documentDate(SyncKind kind, const Uuid& id) override;
    void apply(SyncKind kind, const Uuid& id, JSONValue::Object object) override;
    void remove(SyncKind kind, const Uuid& id) override;
    void attachSink(SyncSink sink) override;
    SyncJournal::Entries journalEntries() override;
    void forgetJournalEntries(const std::set<std::string>& keys) override;
    SyncJournal::Entries mergedJournalEntries() override;

    // Edits as the user makes them, each reported as one batch.
    void setField(SyncKind kind, const Uuid& id, const std::string& field, JSONValue value);
    // Adds or edits an element (with "id" and a fresh "updatedAt") of a record list.
    void putElement(SyncKind kind, const Uuid& id, const std::string& list, const Uuid& elementId,
                    const std::string& text);
    void removeElement(SyncKind kind, const Uuid& id, const std::string& list, const Uuid& elementId);
    void addWord(SyncKind kind, const Uuid& id, const std::string& list, const std::string& word);
    void removeWord(SyncKind kind, const Uuid& id, const std::string& list, const std::string& word);
    void deleteItem(SyncKind kind, const Uuid& id);
    // Brings back a removed or set-aside item as a new local edit of every field.
    void restore(SyncKind kind, const Uuid& id);
    // A store written without telling anyone (as before sync was set up).
    void putQuietly(SyncKind kind, const Uuid& id, JSONValue::Object object, std::optional<Date> updatedAt);

    // apply() throws for this item.
    void refuseApply(const Uuid& id) { refused_.insert(id); }
    void allowApply(const Uuid& id) { refused_.erase(id); }
    // document() throws for this item, as for a record whose details cannot be read.
    void failExport(const Uuid& id) { unexportable_.insert(id); }
    void allowExport(const Uuid& id) { unexportable_.erase(id); }

    const std::map<Key, Stored>& documents() const { return documents_; }
    const std::map<Key, Stored>& setAside() const { return setAside_; }
    bool hasSink() const { return static_cast<bool>(sink_); }
    int applied() const { return applied_; }

private:
    void report(std::vector<SyncLocalChange> batch);
    Stored& touch(SyncKind kind, const Uuid& id);
    SyncJournal journal() const;

    Clock& clock_;
    std::optional<std::filesystem::path> journalFolder_;
    std::string owner_;
    std::map<Key, Stored> documents_;
    std::map<Key, Stored> setAside_;
    std::map<Key, std::optional<Date>> dates_;
    std::set<Uuid> refused_;
    std::set<Uuid> unexportable_;
    SyncSink sink_;
    int applied_ = 0;
};

} // namespace nembit::test
