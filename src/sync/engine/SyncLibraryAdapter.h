#pragma once

#include "base/SaveRetry.h"
#include "base/Signal.h"
#include "library/sync/SyncRemovedStore.h"
#include "library/sync/SyncWrites.h"
#include "sync/engine/LibrarySettings.h"
#include "sync/engine/SyncLibrary.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace nembit {

class AppSettings;
class Clock;
class ClientFolderStore;
class CustomSummaryTemplateStore;
class Executor;
class LibraryChatStore;
class PocketCardMemory;
class RecordingStore;
class UserDefaults;

// The sync engine's one view of the library: recordings, client folders and
// library chats from their stores, and the library item built from the
// settings, the own templates and the remembered cards. Every local change
// goes to the engine while one listens, else into the current owner's
// journal, written on the recording store's writer, before the index that
// holds it. Main thread only; made once per library and shared.
class SyncLibraryAdapter final : public SyncLibrary, public std::enable_shared_from_this<SyncLibraryAdapter> {
public:
    static constexpr std::string_view updatedAtKey = "nembit.sync.librarySettingsUpdatedAt";
    static constexpr std::string_view cardsSharedKey = "nembit.sync.pocketCardsShared";

    struct Parts {
        RecordingStore& recordings;
        ClientFolderStore& folders;
        LibraryChatStore& conversations;
        AppSettings& settings;
        CustomSummaryTemplateStore& templates;
        PocketCardMemory& cards;
        // Holds the library item's two markers.
        UserDefaults& defaults;
        // Where settings notices are handled, after the change that caused them.
        Executor& main;
        Clock& clock;
        // The journal of the library's current owner, asked at each use.
        std::function<SyncJournal()> journal;
        SyncRemovedStore removed;
        std::filesystem::path recordingsFolder;
        // Where the journal and the engine's state are written; none: where the change is made.
        Executor* writer = nullptr;
    };

    // Installs itself as the three stores' sync sink and watches the settings.
    static std::shared_ptr<SyncLibraryAdapter> make(Parts parts);
    ~SyncLibraryAdapter() override;

    std::vector<Item> items() override;
    std::optional<Document> document(SyncKind kind, const Uuid& id) override;
    std::optional<Date> documentDate(SyncKind kind, const Uuid& id) override;
    void apply(SyncKind kind, const Uuid& id, JSONValue::Object object) override;
    void remove(SyncKind kind, const Uuid& id) override;
    void attachSink(SyncSink sink) override;
    SyncJournal::Entries journalEntries() override;
    void forgetJournalEntries(const std::set<std::string>& keys) override;
    SyncJournal::Entries mergedJournalEntries() override;
    std::shared_ptr<SyncWrites> writes() override { return writes_; }

    // Writes by itself into the journal the changes it could not take yet, for the list of what is not saved.
    SaveRetry& journalRetry() { return journalRetry_; }

    LibrarySettings currentSettings() const;
    // The stored date of the last library settings change; none before the first.
    std::optional<Date> librarySettingsUpdatedAt() const;
    // Compares the settings with the copy last sent or applied and reports what changed.
    void settingsChanged();
    // The changes between two settings: an `edited` of the changed keys (with
    // removed templates) first, then a `setEdited` of the custom words.
    static std::vector<SyncLocalChange> libraryChanges(const LibrarySettings& before,
                                                       const JSONValue::Object& beforeObject,
                                                       const LibrarySettings& after,
                                                       const JSONValue::Object& afterObject, Date now);

private:
    explicit SyncLibraryAdapter(Parts parts);
    // The settings but the custom words, which are held and compared apart: a list of many
    // thousands is neither copied nor written out as JSON to tell that one word changed.
    LibrarySettings settingsBesideWords() const;
    void keepAsBaseline(LibrarySettings besideWords);
    // libraryChanges() from the keys whose JSON changed and what joined and left the words.
    static std::vector<SyncLocalChange> changesOf(const LibrarySettings& before, const LibrarySettings& after,
                                                  std::set<std::string> keys, const std::vector<std::string>& wordsBefore,
                                                  const std::vector<std::string>& wordsAfter, Date now);
    void start();
    void forward(const std::vector<SyncLocalChange>& changes);
    // Writes the changes the journal has not taken yet into it again.
    void journalWaiting();
    void journalWritten(const std::optional<SaveFailure>& failure);
    void reclaim(const Uuid& id, const std::optional<std::filesystem::path>& destination);
    void applyLibrarySettings(const JSONValue::Object& object);
    void shareCardsOnce();
    // Runs settingsChanged on the main executor, once the change that caused it is done.
    void postSettingsCheck();

    Parts parts_;
    std::vector<Connection> observers_;
    // The settings last sent or applied, the words apart (the baseline's own are empty).
    std::optional<LibrarySettings> lastSettings_;
    std::shared_ptr<const std::vector<std::string>> lastWords_;
    bool applyingSettings_ = false;
    SyncSink sink_;
    SaveRetry journalRetry_;
    // The changes made while no engine listened wait there, in order, until the journal's file takes them.
    std::shared_ptr<SyncWrites> writes_;
};

} // namespace nembit
