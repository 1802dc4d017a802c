/*
 * Joins the local stores to the sync engine in both directions. Local change batches from the
 * stores pass through one forwarder to the attached sink, or into the journal while no sink is
 * attached; pulled documents are decoded by the codecs and written back into the stores. Theme,
 * words, templates and card data travel together as a single library item, whose edits are found
 * by comparing the present values with a remembered baseline. That baseline has to move with every
 * report and every applied document, or the same change would be reported again. Journal reads and
 * removals run inside `writes_->settled`.
 */
#include "sync/engine/SyncLibraryAdapter.h"

#include "app/AppSettings.h"
#include "app/TemplateNames.h"
#include "base/AtomicFile.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/Log.h"
#include "base/UserDefaults.h"
#include "chat/LibraryChatStore.h"
#include "library/ClientFolderStore.h"
#include "library/RecordingStore.h"
#include "library/sync/SyncLibraryItem.h"
#include "library/sync/SyncMerge.h"
#include "library/sync/SyncSchema.h"
#include "library/sync/SyncStamp.h"
#include "notes/CustomSummaryTemplateStore.h"
#include "pocket/link/PocketCardMemory.h"
#include "pocket/link/PocketCardSync.h"
#include "sync/engine/ConversationSyncCodec.h"
#include "sync/engine/FolderSyncCodec.h"
#include "sync/engine/RecordingSyncCodec.h"

#include <algorithm>

namespace nembit {

namespace fs = std::filesystem;

namespace {

// An empty text counts as blank too. The `unsigned char` parameter matters: `isspace` is undefined
// for negative values, which the bytes of non-ASCII text can be where `char` is signed.
bool isBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

const Uuid& libraryItemId() {
    static const Uuid id = SyncLibraryItem::id();
    return id;
}

} // namespace

// Nothing is connected here, because `weak_from_this()` gives an empty pointer until a
// `shared_ptr` owns the object; `start()` does the wiring. The clock is read from `parts_`, as the
// parameter has been moved from by then.
SyncLibraryAdapter::SyncLibraryAdapter(Parts parts)
    : parts_(std::move(parts)),
      journalRetry_(parts_.clock, {"Your changes waiting to sync", "they are kept", "them"}, "SyncJournal",
                    [this] { journalWaiting(); }) {}

// An empty `failure` means success. A failure is handed to `journalRetry_`, whose callback leads
// back through `journalWaiting()` to another attempt.
void SyncLibraryAdapter::journalWritten(const std::optional<SaveFailure>& failure) {
    if (failure) journalRetry_.failed(*failure);
    else journalRetry_.succeeded();
}

SyncLibraryAdapter::~SyncLibraryAdapter() = default;

// Two steps on purpose: were `start()` called in the constructor, its callbacks would hold expired
// pointers and silently do nothing.
std::shared_ptr<SyncLibraryAdapter> SyncLibraryAdapter::make(Parts parts) {
    std::shared_ptr<SyncLibraryAdapter> adapter(new SyncLibraryAdapter(std::move(parts)));
    adapter->start();
    return adapter;
}

void SyncLibraryAdapter::start() {
    // The callbacks hold the adapter weakly. A strong pointer in the one given to `writes_` would
    // form a cycle, since the adapter owns `writes_`, and neither would be freed.
    const std::weak_ptr<SyncLibraryAdapter> weak = weak_from_this();
    // Created before the sinks are set, because `forward()` needs it as soon as a store reports a
    // change with no sink attached.
    writes_ = std::make_shared<SyncWrites>(parts_.writer, parts_.main,
                                           [weak](const std::optional<SaveFailure>& failure) {
                                               if (const auto self = weak.lock()) self->journalWritten(failure);
                                           });
    // The journal's part of an index write is on disk before it.
    parts_.recordings.setSyncBarrier(writes_->flusher());
    auto forwarder = [weak](const std::vector<SyncLocalChange>& changes) {
        if (const auto self = weak.lock()) self->forward(changes);
    };
    parts_.recordings.setSyncSink(forwarder);
    parts_.folders.setSyncSink(forwarder);
    parts_.conversations.setSyncSink(forwarder);
    // Taken before the observers connect, so the first notice is compared with the settings as
    // they stood at start. Without a baseline `settingsChanged()` returns at once.
    keepAsBaseline(settingsBesideWords());
    // Names outside the watched set are dropped here, before anything is posted. A synced setting
    // added to `settingsBesideWords()` needs its name in this set too, or its edits go unnoticed
    // until another check runs.
    observers_.push_back(parts_.settings.changed.connect([weak](std::string_view name) {
        static const std::set<std::string_view> watched{"customWords", "defaultTheme", "pocketPairingKey",
                                                        "pocketDeviceNickname"};
        if (!watched.count(name)) return;
        if (const auto self = weak.lock()) self->postSettingsCheck();
    }));
    observers_.push_back(parts_.templates.changed.connect([weak] {
        if (const auto self = weak.lock()) self->postSettingsCheck();
    }));
    // The card memory may announce a save from a worker thread: only the post happens there.
    observers_.push_back(parts_.cards.cardsChanged.connect([weak, &main = parts_.main] {
        // The executor is captured by itself so that the announcing thread need not lock the
        // adapter. Locking there could leave that thread with the last reference and run the
        // destructor on it.
        main.post([weak] {
            if (const auto self = weak.lock()) self->settingsChanged();
        });
    }));
}

// Several checks may be queued for one burst of edits. The first one reports the difference and
// moves the baseline; the others then find nothing new and return.
void SyncLibraryAdapter::postSettingsCheck() {
    parts_.main.post([weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->settingsChanged();
    });
}

// A batch takes one way or the other: to the engine when a sink is attached, else to the journal,
// stamped with the present time.
void SyncLibraryAdapter::forward(const std::vector<SyncLocalChange>& changes) {
    if (changes.empty()) return;
    if (sink_) {
        sink_(changes);
        return;
    }
    writes_->append(parts_.journal(), changes, parts_.clock.now());
}

void SyncLibraryAdapter::journalWaiting() { writes_->retryJournal(parts_.journal(), parts_.clock.now()); }

// The library item is listed even when its settings have no date yet, hence the extra 1 in the
// reservation. Recordings that stay local are left out, so the reserved size is an upper bound.
// Dates are passed on as stored, without the fall back to `createdAt` that `document()` makes.
std::vector<SyncLibrary::Item> SyncLibraryAdapter::items() {
    std::vector<Item> out;
    const auto& recordings = parts_.recordings.recordings();
    out.reserve(recordings.size() + parts_.folders.folders().size() + parts_.conversations.conversations().size() + 1);
    for (const auto& recording : recordings)
        if (!RecordingSyncCodec::staysLocal(recording))
            out.push_back({SyncKind::recording, recording.id, recording.updatedAt});
    for (const auto& folder : parts_.folders.folders()) out.push_back({SyncKind::folder, folder.id, folder.updatedAt});
    for (const auto& conversation : parts_.conversations.conversations())
        out.push_back({SyncKind::conversation, conversation.id, conversation.updatedAt});
    out.push_back({SyncKind::library, libraryItemId(), librarySettingsUpdatedAt()});
    return out;
}

std::optional<SyncLibrary::Document> SyncLibraryAdapter::document(SyncKind kind, const Uuid& id) {
    // A record that is held but cannot be exported throws: to the engine that
    // is the item's problem, never its absence.
    switch (kind) {
    case SyncKind::recording: {
        // Details are loaded before the record is looked up, so the pointer is taken after any
        // change the loading makes to the store.
        parts_.recordings.loadDetails(id);
        const auto* recording = parts_.recordings.recording(id);
        if (!recording || RecordingSyncCodec::staysLocal(*recording)) return std::nullopt;
        return Document{RecordingSyncCodec::object(*recording), recording->updatedAt.value_or(recording->createdAt)};
    }
    case SyncKind::folder: {
        const auto folder = parts_.folders.folder(id);
        if (!folder) return std::nullopt;
        return Document{FolderSyncCodec::object(*folder), folder->updatedAt.value_or(folder->createdAt)};
    }
    case SyncKind::conversation: {
        const auto conversation = parts_.conversations.conversation(id);
        if (!conversation) return std::nullopt;
        return Document{ConversationSyncCodec::object(*conversation), conversation->updatedAt};
    }
    case SyncKind::library:
        if (id != libraryItemId()) return std::nullopt;
        // Sent and recorded as the engine keeps it, so it reads back everywhere.
        return Document{currentSettings().object(), librarySettingsUpdatedAt().value_or(kRecordedDistantPast)};
    }
    return std::nullopt;
}

// Has to agree with `document()` for every kind, in the date and in when there is none, so a
// change to one belongs in the other. It loads no details and runs no codec, so a record that
// fails to export still gives its date here.
std::optional<Date> SyncLibraryAdapter::documentDate(SyncKind kind, const Uuid& id) {
    switch (kind) {
    case SyncKind::recording: {
        const auto* recording = parts_.recordings.recording(id);
        if (!recording || RecordingSyncCodec::staysLocal(*recording)) return std::nullopt;
        return recording->updatedAt.value_or(recording->createdAt);
    }
    case SyncKind::folder:
        for (const auto& folder : parts_.folders.folders())
            if (folder.id == id) return folder.updatedAt.value_or(folder.createdAt);
        return std::nullopt;
    case SyncKind::conversation:
        for (const auto& conversation : parts_.conversations.conversations())
            if (conversation.id == id) return conversation.updatedAt;
        return std::nullopt;
    case SyncKind::library:
        if (id != libraryItemId()) return std::nullopt;
        return librarySettingsUpdatedAt().value_or(kRecordedDistantPast);
    }
    return std::nullopt;
}

// The store takes the document first and `reclaim()` follows. When decoding or storing throws,
// whatever was set aside for the item has not been touched.
void SyncLibraryAdapter::apply(SyncKind kind, const Uuid& id, JSONValue::Object object) {
    switch (kind) {
    case SyncKind::recording: {
        // The held record, or null for a new one, goes into the decoding together with the pulled
        // object, so its details have to be present by then.
        parts_.recordings.loadDetails(id);
        auto record = RecordingSyncCodec::record(object, id, parts_.recordings.recording(id), parts_.recordingsFolder);
        parts_.recordings.applyFromSync(std::move(record));
        // Looked up again because the store has just taken a new record, and its audio path is the
        // one that counts. If the store holds none, `reclaim()` gets no destination.
        const auto* held = parts_.recordings.recording(id);
        reclaim(id, held ? std::optional<fs::path>(held->localAudioURL) : std::nullopt);
        return;
    }
    case SyncKind::folder:
        parts_.folders.applyRemote(FolderSyncCodec::record(object, id));
        reclaim(id, std::nullopt);
        return;
    case SyncKind::conversation:
        parts_.conversations.applyFromSync(ConversationSyncCodec::record(object, id));
        reclaim(id, std::nullopt);
        return;
    case SyncKind::library:
        // A library document under another id is ignored without an error.
        if (id == libraryItemId()) applyLibrarySettings(object);
        return;
    }
}

// Brings back what was set aside for an item that has now returned, such as its audio file and
// attachment names.
void SyncLibraryAdapter::reclaim(const Uuid& id, const std::optional<fs::path>& destination) {
    // Only audio bound for the library's own folders comes back.
    std::optional<fs::path> inside = destination;
    // Lying in either folder is enough. A path outside both is dropped, yet the call goes on
    // without a destination, so attachment names can still come back.
    if (inside && !isInsideFolder(*inside, parts_.recordingsFolder) &&
        !isInsideFolder(*inside, parts_.recordings.paths().dictations()))
        inside.reset();
    const auto reclaimed = parts_.removed.reclaim(id, inside);
    if (!reclaimed) return;
    // The size is read from the file at the place it was reclaimed to; if it cannot be read, 0 is
    // recorded.
    if (reclaimed->audio)
        parts_.recordings.setLocalAudio(id, *reclaimed->audio,
                                        static_cast<std::int64_t>(fileSizeOfItem(*reclaimed->audio).value_or(0)));
    if (!reclaimed->attachmentFileNames.empty()) parts_.recordings.addAttachmentNames(reclaimed->attachmentFileNames, id);
}

// A removal of the library item does nothing, as the settings are not something the library can be
// without.
void SyncLibraryAdapter::remove(SyncKind kind, const Uuid& id) {
    switch (kind) {
    case SyncKind::recording: parts_.recordings.removeFromSync(id); return;
    case SyncKind::folder: parts_.folders.applyRemoteRemoval(id); return;
    case SyncKind::conversation: parts_.conversations.removeFromSync(id); return;
    case SyncKind::library: return;
    }
}

void SyncLibraryAdapter::attachSink(SyncSink sink) {
    sink_ = std::move(sink);
    // The sink is set first, so changes found by `shareCardsOnce()` reach it and not the journal.
    // It can therefore be called before this method returns.
    if (sink_) shareCardsOnce();
}

SyncJournal::Entries SyncLibraryAdapter::journalEntries() {
    SyncJournal::Entries entries;
    // Those the file could not take count as journaled: the engine takes them in with the rest.
    writes_->settled([&] {
        entries = SyncJournal::fold(writes_->journalWaiting(), parts_.journal().load(parts_.clock.now()));
    });
    return entries;
}

// Batches still waiting in memory are forgotten along with those on disk; otherwise a later retry
// would write the forgotten keys back.
void SyncLibraryAdapter::forgetJournalEntries(const std::set<std::string>& keys) {
    bool noneWaits = false;
    writes_->settled([&] {
        noneWaits = writes_->forgetWaiting(keys);
        const SyncJournal own = parts_.journal();
        own.forget(keys, parts_.clock.now());
        // With no keys the other journals are left alone, though this account's own journal has
        // been called.
        if (keys.empty()) return;
        for (const auto& other : own.others()) other.forget(keys, parts_.clock.now());
    });
    // Once nothing waits there is nothing left to retry, so an earlier failure is closed as if the
    // write had succeeded.
    if (noneWaits) journalRetry_.succeeded();
}

// This account's own journal is not part of the result; `journalEntries()` gives that one.
SyncJournal::Entries SyncLibraryAdapter::mergedJournalEntries() {
    SyncJournal::Entries merged;
    writes_->settled([&] {
        for (const auto& other : parts_.journal().others())
            for (auto& [key, entry] : other.load(parts_.clock.now())) merged.emplace(key, std::move(entry));
    });
    return merged;
}

LibrarySettings SyncLibraryAdapter::currentSettings() const {
    LibrarySettings s = settingsBesideWords();
    s.customWords = parts_.settings.customWords();
    return s;
}

// Leaves `customWords` at its default, since the words are compared separately. An empty key, a
// blank nickname and an empty card list stay unset, so clearing a value and never having had it
// compare equal. A nickname of two spaces is left out, while " Desk " is kept with its spaces.
LibrarySettings SyncLibraryAdapter::settingsBesideWords() const {
    LibrarySettings s;
    s.defaultTheme = parts_.settings.defaultTheme();
    s.templates = parts_.templates.templates();
    if (const auto& key = parts_.settings.pocketPairingKey(); !key.empty()) s.pocketPairingKey = key;
    if (const auto& nickname = parts_.settings.pocketDeviceNickname(); !isBlank(nickname))
        s.pocketDeviceNickname = nickname;
    if (auto cards = parts_.cards.cards(); !cards.empty()) s.pocketCards = std::move(cards);
    return s;
}

// Settings and words form one baseline and are replaced together. The words are taken from the
// live settings even when the caller passes altered ones for the rest.
void SyncLibraryAdapter::keepAsBaseline(LibrarySettings besideWords) {
    lastSettings_ = std::move(besideWords);
    lastWords_ = parts_.settings.sharedCustomWords();
}

std::optional<Date> SyncLibraryAdapter::librarySettingsUpdatedAt() const {
    if (const auto seconds = parts_.defaults.number(updatedAtKey)) return Date{*seconds};
    return std::nullopt;
}

void SyncLibraryAdapter::settingsChanged() {
    // Values written by `applyLibrarySettings()` came from the service and must not be reported as
    // edits made here.
    if (applyingSettings_ || !lastSettings_) return;
    LibrarySettings current = settingsBesideWords();
    std::shared_ptr<const std::vector<std::string>> words = parts_.settings.sharedCustomWords();
    // Comparing the pointers first spares reading the list when it is the same one. A different
    // pointer may still hold equal words, so the contents decide.
    const bool wordsChanged = words != lastWords_ && *words != *lastWords_;
    if (!wordsChanged && current == *lastSettings_) return;
    std::set<std::string> keys;
    try {
        // Encoding can throw. The baseline has not moved at this point, so the next check finds
        // the same difference again.
        keys = allChangedJSONKeys(lastSettings_->object(), current.object());
    } catch (const std::exception& e) {
        logLine("Sync", std::string("could not compare the library settings: ") + e.what());
        return;
    }
    // Neither object holds the live words, so their key is added by hand.
    if (wordsChanged) keys.insert("customWords");
    // The baseline moves before the report goes out, so a check made while the sink runs does not
    // find the same change. The old values live on in locals for the comparison below.
    const LibrarySettings previous = std::exchange(*lastSettings_, std::move(current));
    const std::shared_ptr<const std::vector<std::string>> previousWords = std::exchange(lastWords_, std::move(words));
    const Date now = parts_.clock.now();
    forward(changesOf(previous, *lastSettings_, std::move(keys), *previousWords, *lastWords_, now));
    parts_.defaults.setDouble(updatedAtKey, now.secondsSinceReferenceDate);
}

// For callers that hold both settings whole and already encoded. Here the words are taken from the
// settings themselves, and their key comes from comparing the objects.
std::vector<SyncLocalChange> SyncLibraryAdapter::libraryChanges(const LibrarySettings& before,
                                                                const JSONValue::Object& beforeObject,
                                                                const LibrarySettings& after,
                                                                const JSONValue::Object& afterObject, Date now) {
    return changesOf(before, after, allChangedJSONKeys(beforeObject, afterObject), before.customWords,
                     after.customWords, now);
}

// Gives at most two changes, both dated `now`: one edit for keys and removed templates, one for
// words that joined or left. A new theme together with a new word gives both.
std::vector<SyncLocalChange> SyncLibraryAdapter::changesOf(const LibrarySettings& before, const LibrarySettings& after,
                                                           std::set<std::string> keys,
                                                           const std::vector<std::string>& wordsBefore,
                                                           const std::vector<std::string>& wordsAfter, Date now) {
    // With `now` at 100, a removed template last edited at 90 gets the removal date 100, and one
    // edited at 105 gets 105.001. Templates are matched by id, so an edited one is not taken for
    // removed.
    std::map<Uuid, Date> removedTemplates;
    for (const auto& old : before.templates) {
        const bool kept = std::any_of(after.templates.begin(), after.templates.end(),
                                      [&](const CustomSummaryTemplate& t) { return t.id == old.id; });
        if (kept) continue;
        // Later than the template's own last edit, even when that came from a clock ahead of ours.
        removedTemplates[old.id] = old.updatedAt && *old.updatedAt >= now ? old.updatedAt->adding(0.001) : now;
    }
    // Words that only moved are an edit of the list; words that joined or left are told as such.
    const auto words = keys.count("customWords") ? SyncSchema::setChanges(wordsBefore, wordsAfter)
                                                 : SyncSchema::SetChanges{};
    std::vector<SyncLocalChange> out;
    const bool wordsChanged = !words.added.empty() || !words.removed.empty();
    // Taken out of the plain edit so that the words are not sent twice. Going from a, b to b, c
    // adds c and removes a; going from a, b to b, a leaves the key in place.
    if (wordsChanged) keys.erase("customWords");
    if (!keys.empty() || !removedTemplates.empty()) {
        std::map<std::string, std::map<Uuid, Date>> removed;
        if (!removedTemplates.empty()) removed["templates"] = std::move(removedTemplates);
        out.push_back(SyncLocalChange::edited(SyncKind::library, libraryItemId(), std::move(keys), std::move(removed), now));
    }
    if (wordsChanged)
        out.push_back(SyncLocalChange::setEdited(SyncKind::library, libraryItemId(), "customWords", words.added,
                                                 words.removed, now));
    return out;
}

void SyncLibraryAdapter::applyLibrarySettings(const JSONValue::Object& object) {
    // Decoded before anything is touched, so a document that cannot be read changes no setting.
    const LibrarySettings pulled = LibrarySettings::fromObject(object);
    AppSettings& settings = parts_.settings;
    applyingSettings_ = true;
    try {
        // Here and below a value is written when it differs, which spares needless saves and
        // change notices.
        if (pulled.customWords != settings.customWords()) settings.setCustomWords(pulled.customWords);
        const std::string theme = TemplateNames::current(pulled.defaultTheme);
        if (theme != settings.defaultTheme()) settings.setDefaultTheme(theme);
        if (pulled.templates != parts_.templates.templates()) parts_.templates.applySynced(pulled.templates);
        const SyncedCardFields received{pulled.pocketPairingKey, pulled.pocketDeviceNickname, pulled.pocketCards};
        const auto merge = applySyncedCardFields(parts_.cards, received, settings.pocketPairingKey(),
                                                 settings.pocketDeviceNickname());
        // Clearing comes before the merge's own key and nickname are set; the other way round
        // would wipe what was just written.
        if (merge.currentCardForgotten) {
            if (!settings.pocketPairingKey().empty()) settings.setPocketPairingKey("");
            if (!settings.pocketDeviceNickname().empty()) settings.setPocketDeviceNickname("");
        }
        if (merge.settingsKey && *merge.settingsKey != settings.pocketPairingKey())
            settings.setPocketPairingKey(*merge.settingsKey);
        if (merge.settingsNickname && *merge.settingsNickname != settings.pocketDeviceNickname())
            settings.setPocketDeviceNickname(*merge.settingsNickname);
    } catch (...) {
        // Left set, the flag would make `settingsChanged()` return at once from then on, and later
        // local edits would go unreported.
        applyingSettings_ = false;
        throw;
    }
    applyingSettings_ = false;
    // What was applied is the baseline, except for card records the merge
    // kept from this side: those go back at once.
    LibrarySettings baseline = settingsBesideWords();
    // If the service sent card A and the merge leaves A and B, the baseline gets A alone. The
    // check below then sees B as a local change and forwards it. That check has to come after the
    // flag is cleared.
    const bool cardsDiffer = baseline.pocketCards != pulled.pocketCards;
    baseline.pocketCards = pulled.pocketCards;
    keepAsBaseline(std::move(baseline));
    if (cardsDiffer) settingsChanged();
}

// Cards present at start are already in the baseline, so no comparison would report them. Taking
// them out of it once makes them look newly added.
void SyncLibraryAdapter::shareCardsOnce() {
    LibrarySettings current = settingsBesideWords();
    // Tested before the flag, so with no cards the flag stays unset and a later attach tries
    // again.
    if (!current.pocketCards) return;
    if (parts_.defaults.boolean(cardsSharedKey).value_or(false)) return;
    parts_.defaults.setBool(cardsSharedKey, true);
    current.pocketCards.reset();
    keepAsBaseline(std::move(current));
    settingsChanged();
}

} // namespace nembit
