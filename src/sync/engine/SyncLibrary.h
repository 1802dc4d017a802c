#pragma once

#include "base/Date.h"
#include "base/Uuid.h"
#include "library/sync/JSONValue.h"
#include "library/sync/SyncJournal.h"
#include "library/sync/SyncKind.h"
#include "library/sync/SyncLocalChange.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nembit {

class SyncWrites;

// The local library as the sync engine reaches it. Every call is on the main
// thread and synchronous.
class SyncLibrary {
public:
    struct Item {
        SyncKind kind = SyncKind::recording;
        Uuid id;
        // The item's last local change of synced content.
        std::optional<Date> updatedAt;
    };
    struct Document {
        JSONValue::Object object;
        Date updatedAt;
    };

    virtual ~SyncLibrary() = default;

    // Every local item of every kind, the library-settings item included.
    virtual std::vector<Item> items() = 0;
    // Nothing when the library holds no such item; throws when it holds one
    // it cannot export, which is that item's problem, never its absence.
    virtual std::optional<Document> document(SyncKind kind, const Uuid& id) = 0;
    // The date document() would give, without exporting the item.
    virtual std::optional<Date> documentDate(SyncKind kind, const Uuid& id) {
        const auto doc = document(kind, id);
        return doc ? std::optional(doc->updatedAt) : std::nullopt;
    }
    // Writes a pulled document into its store without reporting it back
    // through the sink; throws when the store cannot take it. The document is
    // handed over, so a store that keeps it need not copy it.
    virtual void apply(SyncKind kind, const Uuid& id, JSONValue::Object object) = 0;
    // Takes an item deleted on the service out of the library and sets it aside.
    virtual void remove(SyncKind kind, const Uuid& id) = 0;
    // Every non-empty batch of local changes goes to `sink`; an empty function
    // detaches it, and batches are journalled instead.
    virtual void attachSink(SyncSink sink) = 0;
    virtual SyncJournal::Entries journalEntries() = 0;
    // Removes the keys from this account's journal and every other one.
    virtual void forgetJournalEntries(const std::set<std::string>& keys) = 0;
    // The other journals on this computer, merged per item key.
    virtual SyncJournal::Entries mergedJournalEntries() = 0;
    // Where the engine's state is written, after what the journal waits for and before any store's write of a
    // later change; none: it is written where it changes.
    virtual std::shared_ptr<SyncWrites> writes() { return nullptr; }
};

} // namespace nembit
