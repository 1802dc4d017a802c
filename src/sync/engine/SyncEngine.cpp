/*
 * Keeps the library and the sync service's copies in step by turning local edits into dated
 * per-item state and exchanging it in passes of pull, then push. Pull reads the change feed from a
 * stored cursor and merges opened items into the library; push seals changed items and writes them
 * against the revision last seen. Both share state_.items, keyed by lower-case id, with the
 * recording of edits, so code that waited for an answer looks the item up again and compares edit
 * counts. scanLibrary() attaches to the library; syncNow() or the debounce timer starts passes.
 */
#include "sync/engine/SyncEngine.h"

#include "base/Log.h"
#include "library/sync/SyncCoding.h"
#include "library/sync/SyncDocument.h"
#include "library/sync/SyncLibraryItem.h"
#include "library/sync/SyncMerge.h"
#include "library/sync/SyncSchema.h"
#include "library/sync/SyncStamp.h"
#include "sync/crypto/SyncCrypto.h"
#include "sync/crypto/SyncTransport.h"
#include "sync/crypto/SyncTransportError.h"
#include "sync/engine/SyncLibrary.h"

#include <algorithm>
#include <deque>
#include <variant>

namespace nembit {

namespace {

constexpr std::string_view kTag = "SyncEngine";
constexpr const char* kFeedLost = "Sync could not finish reading this account's changes. It will try again.";
constexpr const char* kSlowDown = "nembit asked this device to slow down. It will try again shortly.";
constexpr const char* kCouldNotFinish = "Sync could not finish. It will try again.";
constexpr const char* kTooLarge = "An item was larger than any device can write";
constexpr const char* kCannotEncode = "An item holds a value that sync cannot write, so it was not sent.";
constexpr const char* kSweepRefused =
    "The sync service no longer lists most of this library, so nothing was removed here and this device sends its "
    "copies back.";
constexpr const char* kCannotExport =
    "An item here could not be read for sync, so its changes have not been sent. Sync will try again.";
constexpr const char* kFeedUnfinished =
    "Sync stopped reading this account's changes part-way. It will read on from there next time.";
// A recorded time as every device reads it back from the wire (milliseconds):
// a stamp kept finer here would beat the same stamp sent and read back, and
// the item would be sent again on every pass.
Date recorded(Date date) {
    // The distant past skips the trip through text, so later comparisons with that exact value
    // still hold. A date whose text does not parse back is kept as it came.
    if (date == kDistantPast) return date;
    return parseISO8601Date(SyncCoding::dateString(date)).value_or(date);
}
// A resync removes nothing when it would take more than half of the tracked items and more than this.
constexpr std::size_t kSweepFloor = 10;

// An absent date counts as the distant past, so two absent dates give kDistantPast and not an
// empty value.
Date laterOf(std::optional<Date> a, std::optional<Date> b) {
    return std::max(a.value_or(kDistantPast), b.value_or(kDistantPast));
}

// Merges by key and keeps the later date: {a: 5} taking in {a: 3, b: 4} becomes {a: 5, b: 4}. Keys
// that `from` lacks stay as they are.
void laterInto(std::map<std::string, Date>& into, const std::map<std::string, Date>& from) {
    for (const auto& [k, at] : from) {
        auto [it, inserted] = into.try_emplace(k, at);
        if (!inserted && at > it->second) it->second = at;
    }
}
void laterInto(SyncItemState::ListTimes& into, const SyncItemState::ListTimes& from) {
    for (const auto& [list, times] : from) laterInto(into[list], times);
}

// Removal times of identified elements never move back and are not bumped.
void recordRemoval(SyncItemState::Times& times, const std::string& element, Date at) {
    // Rounded before the comparison, so both sides have the precision of the wire. Times 10, 8, 12
    // recorded in turn leave 10, 10, 12, and replaying the same removal changes nothing.
    at = recorded(at);
    auto [it, inserted] = times.try_emplace(element, at);
    if (!inserted && at >= it->second) it->second = at;
}

std::optional<Date> timeIn(const SyncItemState::ListTimes& lists, const std::string& list, const std::string& element) {
    const auto l = lists.find(list);
    if (l == lists.end()) return std::nullopt;
    const auto e = l->second.find(element);
    if (e == l->second.end()) return std::nullopt;
    return e->second;
}

void settleDeletion(SyncItemState& s) {
    // The later date is worked out before deletedAt is cleared, because it is one of the two
    // inputs. deletedOnServerAt then serves takeIn() as the date an arriving copy must beat to
    // bring the item back.
    s.deletedOnServerAt = laterOf(s.deletedAt, s.deletedOnServerAt);
    s.deletedAt.reset();
    s.dirty = false;
    s.deletedOnServer = true;
}

// The transport failure an outcome holds, if it holds one. Coroutine bodies
// test failures this way: g++ 12 mishandles a try block around a co_await.
std::optional<SyncTransportError> transportFailureIn(const std::exception_ptr& error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const SyncTransportError& failure) {
        return failure;
    } catch (...) {
        return std::nullopt;
    }
}

// The item's content as the library exports it; nothing when the library no
// longer holds it. A failed export sets `failed`: the item's problem, never its absence.
std::optional<SyncLibrary::Document> exportOf(SyncLibrary& library, SyncKind kind, const Uuid& id, bool& failed) {
    failed = false;
    try {
        return library.document(kind, id);
    } catch (const std::exception& error) {
        logLine(kTag, "could not read " + std::string(toString(kind)) + " " + id.toLowerString() + " for sync: " +
                          error.what());
    }
    // Reached only after the catch, as the try block returns. An empty result with `failed` false
    // means the library does not hold the item; with `failed` true it means the item's content is
    // unknown, and callers must not treat it as deleted.
    failed = true;
    return std::nullopt;
}

bool failedStopped(const std::exception_ptr& error) {
    try {
        // The pointer must not be null, since rethrowing a null exception_ptr is undefined.
        // runPass() tests it first.
        std::rethrow_exception(error);
    } catch (const SyncEngine::Stopped&) {
        return true;
    } catch (...) {
        return false;
    }
}

SyncEngine::Problem problemFor(std::exception_ptr error) {
    using Case = SyncEngine::Problem::Case;
    try {
        std::rethrow_exception(error);
    } catch (const SyncTransportError& e) {
        // Failures without a sentence fit for the user, such as a conflict or a resync demand that
        // got this far, share the general text of the default case. An error pull() throws itself
        // as server with kFeedLost keeps its own text.
        switch (e.which()) {
        case SyncTransportFailure::transport: return {Case::offline, e.message()};
        case SyncTransportFailure::server:
        case SyncTransportFailure::accountFull: return {Case::server, e.message()};
        case SyncTransportFailure::unauthorised: return {Case::signedOut, {}};
        case SyncTransportFailure::rateLimited: return {Case::server, kSlowDown};
        default: return {Case::server, kCouldNotFinish};
        }
    } catch (const std::exception& e) {
        return {Case::server, e.what()};
    } catch (...) {
        return {Case::server, kCouldNotFinish};
    }
}

} // namespace

std::shared_ptr<SyncEngine> SyncEngine::make(std::shared_ptr<const SyncTransport> transport,
                                             std::shared_ptr<SyncLibrary> library, SecretBytes key, Clock& clock,
                                             Options options) {
    // The engine calls weak_from_this() and shared_from_this(), which need a shared_ptr as owner:
    // on an object owned otherwise shared_from_this() throws, and the weak pointers given to the
    // sink and the timer would be empty from the start.
    return std::shared_ptr<SyncEngine>(
        new SyncEngine(std::move(transport), std::move(library), std::move(key), clock, std::move(options)));
}

// Members are initialised in the order the class declares them, not the order written here.
// library_ and options_ must therefore be declared before file_, and clock_ before lastSavedAt_.
// The key is held by shared pointer so that background reads and writes can keep it alive without
// holding the engine.
SyncEngine::SyncEngine(std::shared_ptr<const SyncTransport> transport, std::shared_ptr<SyncLibrary> library,
                       SecretBytes key, Clock& clock, Options options)
    : transport_(std::move(transport)),
      library_(std::move(library)),
      key_(std::make_shared<const SecretBytes>(std::move(key))),
      clock_(clock),
      options_(std::move(options)),
      file_(options_.stateFile, library_->writes()),
      debounceToken_(Uuid::random()),
      lastSavedAt_(clock_.now()) {
    // Taken from key_, because the parameter `key` has already been moved from.
    const std::string fingerprint = keyFingerprint(*key_);
    auto load = file_.load(clock_.now());
    stateSetAside_ = load.setAside;
    stateStartedOver_ = load.setAside && load.unreadableItems == 0;
    state_ = std::move(load.state);
    // State written under another key is dropped whole, with its cursor, revisions and stamps, so
    // the items count as untracked and the feed is read from the start. State that carries no key
    // id is kept and gets this key's fingerprint on the next line.
    if (state_.keyId && *state_.keyId != fingerprint) state_ = SyncState{};
    state_.keyId = fingerprint;
    lastSyncedAt_ = state_.lastSyncedAt;
    // An item marked unreadable by app version A is queued again when version B runs, but not when
    // A starts once more, since the same code would meet the same copy. retryUnreadable() works
    // through these keys at the start of a pull.
    for (const auto& [key, s] : state_.items)
        if (s.unreadable && s.unreadableVersion && *s.unreadableVersion != options_.appVersion) retryKeys_.insert(key);
    publishCounts();
}

SyncEngine::~SyncEngine() = default;

std::string SyncEngine::keyFingerprint(const SecretBytes& key) { return SyncCrypto::keyFingerprint(key); }

Date SyncEngine::now() const { return clock_.now(); }

void SyncEngine::checkStopped() const {
    // Called after waits, because stop() can run while a request is out. The exception unwinds the
    // pass, and runPass() then ends without publishing a problem, counts or state.
    if (stopped_) throw Stopped{};
}

void SyncEngine::saveState() {
    if (stopped_ || !file_.file()) return;
    // Set before the write, so a save that fails still counts for the interval and checkpoint()
    // does not try again on its very next call. A failure is logged and goes no further: the pass
    // continues with the state in memory.
    lastSavedAt_ = now();
    try {
        file_.save(state_);
    } catch (const std::exception& error) {
        logLine(kTag, std::string("could not save state: ") + error.what());
    }
}

void SyncEngine::checkpoint() {
    if (now().secondsSinceReferenceDate - lastSavedAt_.secondsSinceReferenceDate >= kCheckpointInterval.count())
        saveState();
}

void SyncEngine::notePassIssue(std::string_view sentence) {
    // The first sentence of a pass stands and later ones are dropped. runPass() clears it at the
    // start, and publishEnd() shows it in place of a finished sync, so noting an issue also keeps
    // lastSyncedAt from moving.
    if (!passIssue_) passIssue_ = std::string(sentence);
}

std::optional<Date> SyncEngine::localDate(SyncKind kind, const Uuid& id) {
    try {
        return library_->documentDate(kind, id);
    } catch (const std::exception& error) {
        logLine(kTag, "could not date " + std::string(toString(kind)) + " " + id.toLowerString() + ": " + error.what());
        return std::nullopt;
    }
}

void SyncEngine::publishCounts() {
    // Counted anew from the state each time. No recorded reason means the copy could not be
    // opened; a reason other than tooLarge counts as not stored. An unreadable item that also
    // holds back local changes is counted twice, once under its reason and once in heldBack.
    unreadable_ = {};
    expiredCount_ = 0;
    for (const auto& [key, s] : state_.items) {
        if (s.unreadable) {
            if (!s.unreadableBecause) ++unreadable_.cannotOpen;
            else if (*s.unreadableBecause == SyncItemState::tooLarge) ++unreadable_.tooLarge;
            else ++unreadable_.notStored;
            if (s.heldBack() && !state_.isExcluded(key)) ++unreadable_.heldBack;
        }
        if (s.expiredOnServer.value_or(false)) ++expiredCount_;
    }
}

// ---- Set-up, scan and ownership ----

void SyncEngine::scanLibrary() {
    // Lets an engine that was stopped work again; saveState() and syncNow() do nothing while the
    // flag is set.
    stopped_ = false;
    // The engine owns the library and the library keeps the sink, so a strong pointer here would
    // form a cycle and neither would be freed. A batch that arrives after the engine is gone is
    // dropped.
    std::weak_ptr<SyncEngine> weak = weak_from_this();
    library_->attachSink([weak](const std::vector<SyncLocalChange>& batch) {
        if (auto self = weak.lock()) self->recordChanges(batch);
    });
    SyncJournal::Entries kept;
    // Merged entries are taken only for items the loaded state already tracks. The filter runs
    // before the own journal is replayed, so an item which that replay adds does not let its
    // merged entry in.
    for (auto& [key, entry] : library_->mergedJournalEntries())
        if (state_.items.count(key)) kept.emplace(key, entry);
    std::set<std::string> replayed;
    if (auto own = library_->journalEntries(); !own.empty()) replayed = replayJournal(own);
    if (!kept.empty()) replayed.merge(replayJournal(kept));

    for (const auto& item : library_->items()) {
        const std::string key = item.id.toLowerString();
        // Finds changes that no sink reported. An untracked item starts dirty and goes out whole;
        // a tracked one becomes dirty when the library's date is later than the date noted at the
        // last exchange. With 10:00 noted, a library date of 10:05 marks it and 10:00 does not;
        // with none noted, a dated item is marked.
        if (state_.isExcluded(key)) continue;
        auto it = state_.items.find(key);
        if (it == state_.items.end()) {
            SyncItemState fresh(item.kind);
            fresh.dirty = true;
            state_.items.emplace(key, std::move(fresh));
        } else if (item.updatedAt && *item.updatedAt > it->second.localUpdatedAt.value_or(kDistantPast)) {
            it->second.dirty = true;
        }
    }
    saveState();
    if (!replayed.empty()) library_->forgetJournalEntries(replayed);
}

void SyncEngine::markChanged(SyncKind kind, const Uuid& id) {
    const std::string key = id.toLowerString();
    if (state_.isExcluded(key)) return;
    std::optional<SyncLibrary::Document> doc;
    try {
        doc = library_->document(kind, id);
    } catch (const std::exception& error) {
        logLine(kTag, std::string("could not read an item to send it whole: ") + error.what());
    }
    if (!doc) return;
    auto& s = state_.items.try_emplace(key, SyncItemState(kind)).first->second;
    const Date t = recorded(now());
    // Every top-level field gets the same fresh stamp, so the item competes in a merge as if it
    // had been edited throughout just now. An item that is absent or cannot be read has returned
    // above, with its state untouched.
    for (const auto& [field, value] : doc->object) s.stamps[field] = t;
    s.dirty = true;
    saveState();
}

void SyncEngine::stop() {
    // The sink goes first so that no further edits are recorded, then the flag makes a pass under
    // way end at its next checkStopped(), and the pending timer is cancelled. scanLibrary() undoes
    // the first two.
    library_->attachSink({});
    stopped_ = true;
    debounceTask_.cancel();
}

std::vector<std::pair<SyncKind, Uuid>> SyncEngine::untrackedItems() const {
    std::vector<std::pair<SyncKind, Uuid>> untracked;
    for (const auto& item : library_->items()) {
        const std::string key = item.id.toLowerString();
        if (item.kind == SyncKind::library || state_.items.count(key) || state_.isExcluded(key)) continue;
        untracked.emplace_back(item.kind, item.id);
    }
    return untracked;
}

bool SyncEngine::libraryHasLocalChanges() const {
    // Looks for the library item alone. It has local changes when it is untracked or was never
    // exchanged with the service (not pulled, revision below 1); after an exchange its date must
    // be later than the one noted then. Without a date, or without a library item, the answer is
    // no.
    for (const auto& item : library_->items()) {
        if (item.kind != SyncKind::library) continue;
        if (!item.updatedAt) return false;
        const auto it = state_.items.find(item.id.toLowerString());
        if (it == state_.items.end()) return true;
        const auto& s = it->second;
        if (s.pulled.value_or(false) || s.revision >= 1) return *item.updatedAt > s.localUpdatedAt.value_or(kDistantPast);
        return true;
    }
    return false;
}

// From here on the scan, edit recording, take-in and push pass over these ids. Their sync state is
// erased, including an unsent deletion, but the library's own copies are not touched.
void SyncEngine::excludeItems(const std::vector<Uuid>& ids) {
    if (!state_.excluded) state_.excluded.emplace();
    for (const auto& id : ids) {
        state_.excluded->insert(id.toLowerString());
        state_.items.erase(id.toLowerString());
    }
    saveState();
}

void SyncEngine::adoptAccountLibrary() {
    const std::string key(SyncLibraryItem::key);
    auto it = state_.items.find(key);
    SyncItemState s = it != state_.items.end() ? it->second : SyncItemState(SyncKind::library);
    // takeIn() skips a change whose revision is not above the held one. With revision 7 held, the
    // account's copy at 7 would be passed over; set to 0, it passes the test 0 < 7. The cursor
    // goes back to 0 because the feed position may already lie beyond that change.
    if (s.revision >= 1) {
        s.revision = 0;
        state_.cursor = 0;
    }
    // Makes push() leave the item alone and takeIn() replace the local value instead of merging
    // it. The stamps, removals and additions cleared below would otherwise speak for the local
    // copy that is being given up.
    s.takesAccount = true;
    s.dirty = false;
    s.deletedAt.reset();
    s.stamps.clear();
    s.removed.clear();
    s.added.reset();
    // Set again from the library's present date just below, so that scanLibrary() does not take
    // the copy about to be replaced for a new edit.
    s.localUpdatedAt.reset();
    for (const auto& item : library_->items())
        if (item.kind == SyncKind::library && item.id.toLowerString() == key) s.localUpdatedAt = item.updatedAt;
    state_.items[key] = std::move(s);
    saveState();
}

bool SyncEngine::isExpiredOnServer(const Uuid& id) const {
    const auto s = state_.itemState(id);
    return s && s->expiredOnServer.value_or(false);
}

// ---- Local edit bookkeeping ----

void SyncEngine::recordChanges(const std::vector<SyncLocalChange>& batch) {
    for (const auto& change : batch) {
        std::visit(
            [&](const auto& c) {
                using C = std::decay_t<decltype(c)>;
                const std::string key = c.id.toLowerString();
                if (state_.isExcluded(key)) return;
                if constexpr (std::is_same_v<C, SyncLocalChange::Deleted>) {
                    recordDeletion(c.kind, c.id, c.at);
                } else {
                    auto& s = state_.items.try_emplace(key, SyncItemState(c.kind)).first->second;
                    // An edit brings back an item whose deletion was still waiting to be sent.
                    // countEdit() does two jobs: a write already under way sees that its answer
                    // does not cover this edit, and an item the service refused may be tried
                    // again, since a refusal is tied to an edit count.
                    s.dirty = true;
                    s.deletedAt.reset();
                    s.countEdit();
                    if constexpr (std::is_same_v<C, SyncLocalChange::Edited>) {
                        for (const auto& field : c.keys) {
                            const auto stamp = s.stamps.find(field);
                            s.stamps[field] = recorded(SyncStamp::next(
                                stamp == s.stamps.end() ? std::nullopt : std::optional(stamp->second), c.at));
                        }
                        for (const auto& [list, elements] : c.removed)
                            for (const auto& [element, at] : elements)
                                recordRemoval(s.removed[list], element.toLowerString(), at);
                    } else {
                        std::vector<std::pair<std::string, Date>> added, removed;
                        for (const auto& text : c.added) added.emplace_back(text, c.at);
                        for (const auto& text : c.removed) removed.emplace_back(text, c.at);
                        const auto stamp = s.stamps.find(c.list);
                        const auto previous =
                            stamp == s.stamps.end() ? std::nullopt : std::optional(stamp->second);
                        // listEdit() dates the words already in the list by the list's old stamp,
                        // so the new stamp is stored after it. The other way round, old words
                        // would look as if they had been added by this edit.
                        listEdit(s, c.id, c.list, added, removed);
                        s.stamps[c.list] = recorded(SyncStamp::next(previous, c.at));
                    }
                }
            },
            change.change);
    }
    saveState();
    scheduleSync();
}

void SyncEngine::listEdit(SyncItemState& s, const Uuid& id, const std::string& list,
                          const std::vector<std::pair<std::string, Date>>& additions,
                          const std::vector<std::pair<std::string, Date>>& removals) {
    const auto stamp = s.stamps.find(list);
    // Date given to words the list already holds but has no addition time for; without a stamp
    // they count as added in the distant past. With a list stamp of 10:00, a value of alpha and
    // beta, and beta added at 10:05, alpha gets 10:00 while beta's time comes from 10:05. `adding`
    // keeps beta out of the first step, as the library may hold it already.
    const Date listStamp = stamp == s.stamps.end() ? kRecordedDistantPast : stamp->second;
    auto added = s.addedLists();
    auto& addedHere = added[list];
    std::set<std::string> adding;
    for (const auto& [text, at] : additions) adding.insert(text);
    std::optional<SyncLibrary::Document> doc;
    try {
        doc = library_->document(s.kind, id);
    } catch (const std::exception&) {
        // Unreadable, the item gives no words already held to date; this edit's words are still dated.
    }
    if (doc) {
        const auto value = doc->object.find(list);
        if (value != doc->object.end())
            if (const auto* array = value->second.array())
                for (const auto& element : *array)
                    if (const auto* text = element.string())
                        if (!addedHere.count(*text) && !adding.count(*text)) addedHere[*text] = listStamp;
    }
    // Each side is timed against its opposite: an addition is derived from the word's recorded
    // removal, a removal from its recorded addition. Additions run first, so a word present in
    // both arguments has its removal timed against the addition just written.
    for (const auto& [text, at] : additions)
        addedHere[text] = recorded(SyncStamp::next(timeIn(s.removed, list, text), at));
    for (const auto& [text, at] : removals) {
        const auto addedAt = addedHere.find(text);
        s.removed[list][text] =
            recorded(SyncStamp::next(addedAt == addedHere.end() ? std::nullopt : std::optional(addedAt->second), at));
    }
    // Indexing above created an entry for this list even when it stayed empty; it is taken out so
    // that no empty list is stored.
    if (addedHere.empty()) added.erase(list);
    s.setAddedLists(std::move(added));
}

void SyncEngine::recordDeletion(SyncKind kind, const Uuid& id, Date at) {
    const std::string key = id.toLowerString();
    const auto it = state_.items.find(key);
    if (it == state_.items.end()) return;
    auto& s = it->second;
    s.countEdit();
    // The service has no copy of an item below revision 1, so there is nothing to delete there and
    // the item can be forgotten, unless it carries the date of an earlier deletion, which is kept.
    // A write under way changes this: it may create the item, so the deletion is recorded, and
    // once that write has brought a revision the next cycle sends it.
    if (s.revision < 1 && !inFlight_.count(key)) {
        if (!s.deletedOnServerAt) {
            state_.items.erase(it);
        } else {
            s.dirty = false;
            s.deletedAt.reset();
        }
        return;
    }
    s.kind = kind;
    // Timed against the item's latest recorded change as well as `at`, because takeIn() weighs
    // this date against that of an arriving copy. The deletion replaces unsent edits, hence dirty
    // is cleared.
    s.deletedAt = recorded(SyncStamp::next(s.latestChange(), at));
    s.dirty = false;
}

std::set<std::string> SyncEngine::replayJournal(const SyncJournal::Entries& entries) {
    std::set<std::string> taken;
    for (const auto& [journalKey, entry] : entries) {
        const auto id = Uuid::parse(journalKey);
        // Entries with an unreadable id or for an excluded item are left out of the result, so
        // scanLibrary() does not ask the library to forget them.
        if (!id) continue;
        const std::string key = id->toLowerString();
        if (state_.isExcluded(key)) continue;
        taken.insert(journalKey);
        if (entry.deletedAt) {
            recordDeletion(entry.kind, *id, *entry.deletedAt);
            continue;
        }
        auto& s = state_.items.try_emplace(key, SyncItemState(entry.kind)).first->second;
        s.dirty = true;
        s.deletedAt.reset();
        s.countEdit();
        const auto& setKeys = SyncSchema::setKeys(entry.kind);
        // Lists come before the field stamps for the same reason as in recordChanges(): listEdit()
        // needs the list's stamp as it was before these edits.
        for (const auto& list : setKeys) {
            std::vector<std::pair<std::string, Date>> added, removed;
            if (const auto a = entry.added.find(list); a != entry.added.end())
                added.assign(a->second.begin(), a->second.end());
            if (const auto r = entry.removed.find(list); r != entry.removed.end())
                removed.assign(r->second.begin(), r->second.end());
            listEdit(s, *id, list, added, removed);
        }
        for (const auto& [field, at] : entry.keys) {
            const auto stamp = s.stamps.find(field);
            s.stamps[field] =
                recorded(SyncStamp::next(stamp == s.stamps.end() ? std::nullopt : std::optional(stamp->second), at));
        }
        for (const auto& [list, elements] : entry.removed) {
            // Removals from lists in setKeys went through listEdit() above. The remaining lists
            // hold identified elements, whose removal times are recorded as they are.
            if (setKeys.count(list)) continue;
            for (const auto& [element, at] : elements) recordRemoval(s.removed[list], element, at);
        }
    }
    saveState();
    return taken;
}

// ---- The pass ----

void SyncEngine::syncNow(std::function<void()> done) {
    if (stopped_ || running_) {
        // A request during a pass asks for one more pass afterwards, however many requests come.
        // Its callback runs at once and does not wait for that pass; only the callback of the call
        // that started the run is kept until the end.
        if (running_ && !stopped_) again_ = true;
        if (done) done();
        return;
    }
    if (done) waiting_.push_back(std::move(done));
    running_ = true;
    isSyncing_ = true;
    again_ = false;
    changed();
    // The coroutine gets a shared pointer to the engine, which keeps it alive until the last pass
    // has ended.
    runPasses(shared_from_this()).start([](std::exception_ptr) {});
}

SyncTask<> SyncEngine::runPasses(std::shared_ptr<SyncEngine> self) {
    {
        auto pass = self->runPass();
        auto ran = co_await pass;
        ran.take();
    }
    while (self->again_ && !self->stopped_) {
        self->again_ = false;
        auto pass = self->runPass();
        auto ran = co_await pass;
        ran.take();
    }
    // The flags are cleared before the callbacks run, so a callback may call syncNow() and start a
    // new run. std::exchange empties waiting_ first: a callback added by that call goes into the
    // new list and does not disturb this loop.
    self->running_ = false;
    self->isSyncing_ = false;
    self->changed();
    for (auto& callback : std::exchange(self->waiting_, {})) callback();
}

void SyncEngine::scheduleSync() {
    if (stopped_) return;
    debounceTask_.cancel();
    // Each call replaces the timer, so a burst of edits leads to one sync after the last of them.
    // Should an earlier callback still run after cancel(), it finds another token and does
    // nothing.
    const Uuid token = Uuid::random();
    debounceToken_ = token;
    std::weak_ptr<SyncEngine> weak = weak_from_this();
    debounceTask_ = clock_.after(options_.debounce, [weak, token] {
        const auto self = weak.lock();
        if (!self || self->debounceToken_ != token || self->stopped_) return;
        self->debounceTask_.release();
        self->syncNow();
    });
}

SyncTask<> SyncEngine::runPass() {
    ++passCount_;
    passIssue_.reset();
    pagesThisPass_ = 0;
    passStartedAt_ = now();
    std::exception_ptr failure;
    int cycles = 0;
    for (;;) {
        // Pull goes first so that push writes against fresh revisions. A further cycle follows
        // when push() reports more to do: after a conflict, for example, the next pull reads the
        // item again and the next push sends the merged copy. kCycles bounds the rounds, so two
        // devices writing in turn cannot hold the pass open.
        auto pulling = pull();
        auto pulled = co_await pulling;
        if (pulled.error) {
            failure = pulled.error;
            break;
        }
        auto pushing = push();
        auto pushed = co_await pushing;
        if (pushed.error) {
            failure = pushed.error;
            break;
        }
        if (!*pushed.value || ++cycles >= kCycles) break;
    }
    // After stop() nothing is published or saved. Other failures go on to the save below, so pages
    // already taken in are not read again next time.
    if (failure && failedStopped(failure)) co_return;
    if (failure) {
        problem_ = problemFor(failure);
    } else {
        publishEnd();
    }
    publishCounts();
    saveState();
    changed();
}

void SyncEngine::publishEnd() {
    bool unsent = false;
    const SyncItemState* refused = nullptr;
    for (const auto& [key, s] : state_.items) {
        // Changes held back for a copy this computer cannot read wait as much as unsent ones.
        if ((s.needsPush() || s.heldBack()) && !state_.isExcluded(key)) unsent = true;
        if (!refused && (s.dirty || s.deletedAt) && s.refusedAtCurrentEdit()) refused = &s;
    }
    // The order decides what the user sees: an issue noted during the pass, then changes still
    // unsent, then a refusal by the service. lastSyncedAt moves only when none of these holds.
    if (passIssue_) {
        problem_ = Problem{Problem::Case::server, *passIssue_};
    } else if (unsent) {
        problem_ = Problem{Problem::Case::unsent, {}};
    } else if (refused && refused->refusal) {
        problem_ = Problem{Problem::Case::server, *refused->refusal};
    } else {
        problem_.reset();
        state_.lastSyncedAt = now();
        lastSyncedAt_ = state_.lastSyncedAt;
    }
}

// ---- Pull ----

SyncTask<> SyncEngine::pull() {
    // These limits start anew with each pull. pagesThisPass_ and passStartedAt_ are left alone, as
    // they belong to the pass: its cycles share one allowance of pages and time.
    backwardsResetDone_ = false;
    restarts_ = 0;
    cursorSearches_ = 0;
    fetching_.clear();
    {
        auto retrying = retryUnreadable();
        auto retried = co_await retrying;
        retried.take();
    }
    const auto transport = transport_;
    for (;;) {
        // A feed that never ends (each page one step on) would keep the pass for ever.
        const double elapsed = now().secondsSinceReferenceDate - passStartedAt_.secondsSinceReferenceDate;
        if (pagesThisPass_ >= options_.maxPagesPerPass || elapsed >= options_.maxPassDuration.count()) {
            notePassIssue(kFeedUnfinished);
            break;
        }
        ++pagesThisPass_;
        const std::int64_t since = state_.cursor;
        const std::int64_t limit = state_.resyncSeen ? kResyncPageSize : kPageSize;
        std::optional<SyncChangesPage> page;
        auto request = onBackground([transport, since, limit] { return transport->fetchChanges(since, limit); });
        auto answer = co_await request;
        const auto failure = transportFailureIn(answer.error);
        const bool refused = failure && failure->which() == SyncTransportFailure::resyncRequired;
        if (!refused) page = answer.take();
        if (refused) {
            // Outside a resync, a refused cursor starts one. During a resync the re-read begins
            // again from 0 until two restarts are used, then searchCursor() looks for a position
            // still served. Example: the first refusal gives restarts_ 1, a refusal at cursor 40
            // gives 2 and cursor 0, and the next at 40 leads to the search. Position 0 cannot be
            // searched past, so once both restarts are spent a refusal there ends the pass.
            checkStopped();
            if (state_.resyncSeen && state_.cursor >= 1 && restarts_ < 2) {
                // History went while this re-read was under way. Jumping to the
                // first cursor still served would pass over items this computer
                // has never seen, and no later change may ever list them: the
                // re-read starts again from the beginning, keeping what it saw.
                ++restarts_;
                state_.cursor = 0;
            } else if (state_.resyncSeen && state_.cursor >= 1) {
                if (++cursorSearches_ > 5) throw SyncTransportError::server(410, kFeedLost);
                auto searching = searchCursor();
                auto searched = co_await searching;
                searched.take();
            } else {
                if (restarts_ >= 2) throw SyncTransportError::server(410, kFeedLost);
                ++restarts_;
                startResync();
            }
            continue;
        }
        checkStopped();
        // The service's newest position lies behind the one held, say 80 against 120, so the
        // cursor means nothing to this feed and everything is read again from 0. The flag lets
        // this happen once per pull, or a feed that stays behind would repeat it without end.
        // resyncSwept stays false unless a resync already set it, which decides in finishResync()
        // whether removed items are dated now.
        if (!backwardsResetDone_ && page->latest < state_.cursor) {
            state_.cursor = 0;
            state_.resyncSeen = std::set<std::string>{};
            state_.resyncSwept = state_.resyncSwept.value_or(false);
            backwardsResetDone_ = true;
            continue;
        }
        // No cursor past the newest position the feed itself reports is kept:
        // changes that come later could land below it and never be read.
        const std::int64_t next = page->latest >= since ? std::min(page->next, page->latest) : page->next;
        // A feed that says there is more but does not move on would be read for ever.
        if (page->more && next <= since) throw SyncTransportError::server(200, kFeedLost);
        for (std::size_t i = 0; i < page->changes.size(); ++i) {
            const auto& change = page->changes[i];
            const auto kind = syncKindFromString(change.kind);
            // A change of a kind this app does not know is passed over, and the cursor still moves
            // beyond it.
            if (!kind) continue;
            fetchAhead(page->changes, i);
            // Noted before the item is taken in and for deleted or expired changes too: the set
            // records what the feed listed, not what was applied.
            if (state_.resyncSeen) state_.resyncSeen->insert(change.id.toLowerString());
            auto taking = takeIn(change, *kind);
            auto taken = co_await taking;
            taken.take();
            checkStopped();
        }
        fetching_.clear();
        // Moved once the whole page has been taken in. If an item fails part-way, the page is read
        // again next time, and changes already applied drop out by their revision. Moving it
        // earlier would lose the rest of the page.
        state_.cursor = next;
        checkpoint();
        if (page->more) continue;
        // The set of seen items is complete once the last page has been read, so looking for items
        // that are gone waits until then.
        if (state_.resyncSeen) {
            auto finishing = finishResync();
            auto finished = co_await finishing;
            finished.take();
        }
        break;
    }
    if (!readAgain_.empty()) {
        auto reading = readItemsAgain();
        auto read = co_await reading;
        read.take();
    }
}

void SyncEngine::noteConflict(const std::string& key, SyncKind kind, const SyncTransportError& conflict) {
    // A conflict without a revision names no copy to read; push() deals with that case itself.
    // Otherwise a change is built as the feed would have listed it, so that takeIn() can handle it
    // in the usual way.
    if (conflict.revision() < 1) return;
    const auto id = Uuid::parse(key);
    if (!id) return;
    // A deletion learnt this way has no date: changes made here that the
    // service never saw are not taken to be older than it, and are kept.
    const Date when = conflict.deleted() ? kRecordedDistantPast : now();
    readAgain_[key] = SyncChange{*id, std::string(toString(kind)), conflict.revision(), 0, conflict.deleted(),
                                 SyncCoding::dateString(when), false};
}

SyncTask<> SyncEngine::readItemsAgain() {
    // The feed lists each item's latest change once, so a change the cursor
    // has already passed would never be taken in again: the item is read by itself.
    const auto again = std::exchange(readAgain_, {});
    // The map was emptied before this loop. An item that takeIn() puts back because its local copy
    // cannot be exported waits for the next pull instead of being tried here again and again.
    for (const auto& [key, change] : again) {
        const auto it = state_.items.find(key);
        const auto kind = syncKindFromString(change.kind);
        if (it == state_.items.end() || !kind) continue;
        auto taking = takeIn(change, *kind);
        auto taken = co_await taking;
        taken.take();
        checkStopped();
    }
}

SyncTask<> SyncEngine::retryUnreadable() {
    // A copy, because the loop erases from retryKeys_. A key is erased after its item was taken
    // in, whether or not it opened this time; if the read throws, the key stays for the next pull.
    const std::set<std::string> retrying = retryKeys_;
    for (const auto& key : retrying) {
        const auto it = state_.items.find(key);
        const auto id = Uuid::parse(key);
        if (it == state_.items.end() || !it->second.unreadable || !id) {
            retryKeys_.erase(key);
            continue;
        }
        SyncChange change{*id, std::string(toString(it->second.kind)), it->second.revision, 0, false,
                          SyncCoding::dateString(now()), false};
        // The change carries the revision already held, which takeIn() would normally skip as
        // nothing new. The retry flag passes over that test.
        auto taking = takeIn(change, it->second.kind, true);
        auto taken = co_await taking;
        taken.take();
        checkStopped();
        retryKeys_.erase(key);
    }
}

// ---- Item reads ----

// One item read from the service, opened and decoded on the background
// executor: the item, or the failure of the read; no document when it did
// not open or decode.
struct SyncEngine::Fetch {
    std::optional<SyncFetchedItem> item;
    std::exception_ptr failure;
    std::optional<SyncDocument> document;
};

Started<SyncEngine::Fetch> SyncEngine::startFetch(const Uuid& id, SyncKind kind) const {
    // The job captures the transport, the key and the item's id and kind but not the engine, so it
    // touches no state that belongs to the main thread.
    return Started<Fetch>([transport = transport_, key = key_, id, kind] {
        Fetch fetch;
        try {
            fetch.item = transport->fetchItem(id);
        } catch (...) {
            fetch.failure = std::current_exception();
        }
        if (fetch.item) {
            try {
                fetch.document = SyncDocument::decode(SyncCrypto::openItem(fetch.item->sealed, kind, id, *key));
            } catch (const std::exception&) {
            }
            // The sealed text is no longer needed once decoding was tried; the revision stays for
            // takeIn(). If decoding failed, `document` is empty and the item will be marked
            // unreadable.
            fetch.item->sealed.clear();
        }
        return fetch;
    });
}

bool SyncEngine::wantsFetch(const SyncChange& change) const {
    const auto kind = syncKindFromString(change.kind);
    const std::string key = change.id.toLowerString();
    if (!kind || change.deleted || change.expired || state_.isExcluded(key)) return false;
    const auto it = state_.items.find(key);
    if (it == state_.items.end()) return change.revision > 0;
    const auto& s = it->second;
    // Follows the test in takeIn(): an item known as deleted is wanted again even at a lower
    // revision. With a deletion held at revision 9, a live change at revision 4 is still read.
    if ((s.deletedOnServer || (s.revision == 0 && s.deletedOnServerAt)) && change.revision <= s.revision) return true;
    return s.revision < change.revision;
}

// The next few items of the page are read while the current one is taken in.
void SyncEngine::fetchAhead(const std::vector<SyncChange>& changes, std::size_t from) {
    const std::size_t end = std::min(changes.size(), from + kFetchAhead);
    for (std::size_t i = from; i < end; ++i) {
        const auto& change = changes[i];
        const std::string key = change.id.toLowerString();
        // The window starts at the current change and moves on with it, so reads begun for earlier
        // positions are found here and not started twice.
        if (fetching_.count(key) || !wantsFetch(change)) continue;
        fetching_.emplace(key, startFetch(change.id, *syncKindFromString(change.kind)));
    }
}

// ---- Take-in ----

void SyncEngine::markUnreadable(SyncItemState& s, std::int64_t revision, std::optional<std::string_view> because) {
    s.unreadable = true;
    // The revision moves on even though the copy was not applied, so the feed does not fetch the
    // same copy in later pulls. The app version noted below is what lets another version try it
    // again. Without a reason the item counts as one that cannot be opened.
    s.revision = std::max(s.revision, revision);
    s.unreadableVersion = options_.appVersion;
    if (because) s.unreadableBecause = std::string(*because);
    else s.unreadableBecause.reset();
}

void SyncEngine::markExpired(SyncItemState& s, const SyncChange& change, SyncKind kind) {
    s.kind = kind;
    s.expiredOnServer = true;
    const auto date = localDate(kind, change.id);
    if (!date) return;
    // Decides whether unsent changes outlive an expired copy. With a change dated 10:00, a local
    // date of 09:50 clears dirty and 10:05 keeps it. An unreadable change date counts as the
    // distant past, which favours the local changes. Without a local date the method has already
    // returned and the revision is unchanged.
    if (s.dirty && s.revision < change.revision) {
        const Date changed = parseISO8601Date(change.updatedAt).value_or(kDistantPast);
        if (!(*date > changed)) {
            s.dirty = false;
            s.localUpdatedAt = *date;
        }
    }
    s.revision = std::max(s.revision, change.revision);
}

void SyncEngine::storeMergingEdits(SyncItemState n, const std::string& key, std::int64_t notedEdits, bool merge) {
    const auto it = state_.items.find(key);
    // `n` was worked out from a snapshot with `notedEdits` edits. With the same count still held
    // it simply replaces the state; otherwise edits were recorded in between, for instance while
    // the library applied the item, and have to be carried over.
    if (it == state_.items.end() || it->second.editCount() == notedEdits) {
        state_.items[key] = std::move(n);
        return;
    }
    const auto& current = it->second;
    n.edits = current.edits;
    // Merging keeps the later time per field and element and leaves the item dirty if either side
    // was. Without it only the edit count is carried over, which is the case when the account's
    // library replaced the local one.
    if (merge) {
        laterInto(n.stamps, current.stamps);
        laterInto(n.removed, current.removed);
        auto added = n.addedLists();
        laterInto(added, current.addedLists());
        n.setAddedLists(std::move(added));
        n.dirty = n.dirty || current.dirty;
        if (!n.deletedAt) n.deletedAt = current.deletedAt;
    }
    it->second = std::move(n);
}

SyncTask<> SyncEngine::takeIn(const SyncChange& change, SyncKind kind, bool retry) {
    const std::string key = change.id.toLowerString();
    if (state_.isExcluded(key)) co_return;
    // Gives a copy, so an early return or a failure leaves the stored state as it was. It is taken
    // again after the read, because edits may have been recorded while that was out.
    auto current = [&] {
        const auto it = state_.items.find(key);
        return it != state_.items.end() ? it->second : SyncItemState(kind);
    };
    SyncItemState s = current();

    if (change.deleted) {
        if (change.revision <= s.revision) co_return;
        const Date d = parseISO8601Date(change.updatedAt).value_or(kRecordedDistantPast);
        s.deletedOnServerAt = std::max(d, s.deletedOnServerAt.value_or(kRecordedDistantPast));
        // Without unsent changes the item is removed. With them it goes only if the library lacks
        // it or its date is not later than the deletion: for a deletion at 10:00, a copy from
        // 09:55 goes and one from 10:05 stays and is sent. A copy that cannot be exported also
        // stays.
        bool goes = !s.dirty;
        if (s.dirty) {
            // Unsent changes newer than the deletion keep the item.
            bool failed = false;
            const auto local = exportOf(*library_, kind, change.id, failed);
            if (failed) notePassIssue(kCannotExport);
            goes = !failed && (!local || !(local->updatedAt > d));
        }
        s.revision = change.revision;
        s.deletedOnServer = true;
        // The copy that could not be read is gone: changes held back for it go out now.
        s.clearUnreadable();
        if (goes) {
            library_->remove(kind, change.id);
            s.dirty = false;
            s.deletedAt.reset();
        }
        state_.items[key] = std::move(s);
        co_return;
    }
    if (change.expired) {
        markExpired(s, change, kind);
        state_.items[key] = std::move(s);
        co_return;
    }
    if (!retry) {
        // A live change at or below the revision of a known deletion would fail the test below.
        // Putting the revision back to 0 lets it through: held 9, change 4, then 0 < 4.
        if ((s.deletedOnServer || (s.revision == 0 && s.deletedOnServerAt)) && change.revision <= s.revision) {
            s.revision = 0;
            s.deletedOnServer = false;
        }
        if (!(s.revision < change.revision)) co_return;
    }

    const auto ahead = fetching_.find(key);
    // A read begun by fetchAhead() is used if there is one. The handle is copied before the entry
    // is erased, so it outlives the map's own.
    Started<Fetch> reading = ahead != fetching_.end() ? ahead->second : startFetch(change.id, kind);
    if (ahead != fetching_.end()) fetching_.erase(ahead);
    auto read = co_await reading;
    Fetch fetched = read.take();
    enum class Outcome { fetched, notFound, expired, tooLarge } outcome = Outcome::fetched;
    if (const auto e = transportFailureIn(fetched.failure)) {
        if (e->which() == SyncTransportFailure::notFound) outcome = Outcome::notFound;
        else if (e->which() == SyncTransportFailure::expired) outcome = Outcome::expired;
        // Only a copy truly over the cap is this item's alone; any other
        // answer that cannot be used is the pass's, and the item comes again.
        else if (e->which() == SyncTransportFailure::tooLarge) outcome = Outcome::tooLarge;
        else std::rethrow_exception(fetched.failure);
    } else if (fetched.failure) {
        std::rethrow_exception(fetched.failure);
    }
    // Nothing is recorded for an item that is not there, so the state does not claim a revision
    // that was never read.
    if (outcome == Outcome::notFound) co_return;
    checkStopped();
    if (state_.isExcluded(key)) co_return;
    s = current();
    if (outcome == Outcome::expired) {
        markExpired(s, change, kind);
        state_.items[key] = std::move(s);
        co_return;
    }
    if (outcome == Outcome::tooLarge) {
        markUnreadable(s, change.revision, SyncItemState::tooLarge);
        state_.items[key] = std::move(s);
        co_return;
    }

    s.expiredOnServer.reset();
    const std::int64_t noted = s.editCount();
    const std::int64_t r = fetched.item->revision;
    if (!fetched.document) {
        markUnreadable(s, r, std::nullopt);
        state_.items[key] = std::move(s);
        co_return;
    }
    SyncDocument& P = *fetched.document;
    bool exportFailed = false;
    auto L = exportOf(*library_, kind, change.id, exportFailed);
    if (exportFailed) {
        notePassIssue(kCannotExport);
        // Nothing is applied over a local copy that cannot be read: the item
        // is read again once it can be, and its own changes keep waiting.
        readAgain_[key] = change;
        co_return;
    }
    if (!L && !s.deletedAt && s.deletedOnServerAt && !(P.updatedAt > *s.deletedOnServerAt)) {
        // Not newer than a deletion taken in already: deleted again by the next push.
        s.revision = r;
        // Has to be false: push() settles a deletion that is already on the server without sending
        // it, and this one must be sent against revision r.
        s.deletedOnServer = false;
        s.deletedAt = s.deletedOnServerAt;
        s.dirty = false;
        s.clearUnreadable();
        state_.items[key] = std::move(s);
        co_return;
    }
    bool merge = true;
    bool applied = true;
    try {
        // Run after the library has taken the value, since it notes the date the stored copy now
        // has. That date is what scanLibrary() later compares with to find new edits.
        auto tail = [&] {
            s.pulled = true;
            s.localUpdatedAt = localDate(kind, change.id);
        };
        if (s.deletedAt && P.updatedAt > *s.deletedAt) {
            library_->apply(kind, change.id, std::move(P.value));
            s.deletedAt.reset();
            s.dirty = false;
            s.stamps = std::move(P.stamps);
            s.removed = std::move(P.removed);
            s.setAddedLists(std::move(P.added));
            tail();
        } else if (s.deletedAt) {
            // The local deletion is newer and stands.
        } else if (s.takesAccount.value_or(false) || !L) {
            const bool tookAccount = s.takesAccount.value_or(false);
            // An equal value is not written again. Moving P.value is fine here because this branch
            // does not read it afterwards.
            if (!(L && L->object == P.value)) library_->apply(kind, change.id, std::move(P.value));
            s.stamps = std::move(P.stamps);
            s.removed = std::move(P.removed);
            s.setAddedLists(std::move(P.added));
            s.dirty = false;
            s.takesAccount.reset();
            tail();
            // When the account's library takes over, edits recorded meanwhile belonged to the copy
            // being replaced, so storeMergingEdits() is told not to merge them.
            merge = !tookAccount;
        } else {
            SyncDocument local;
            local.updatedAt = L->updatedAt;
            local.value = std::move(L->object);
            local.removed = s.removed;
            local.added = s.addedLists();
            local.stamps = s.stamps;
            // At the first meeting of this library item with the account's, fields for which the
            // account has no stamp get the present time on the local side, so the local value
            // counts as the newer one there. Fields the account has stamped keep the local stamps
            // they had.
            if (kind == SyncKind::library && s.revision == 0 && !s.pulled.value_or(false)) {
                const Date t = recorded(now());
                for (const auto& [field, value] : local.value)
                    if (!P.stamps.count(field)) local.stamps[field] = t;
            }
            auto merged = SyncDocument::merge(local, P, SyncSchema::listRules(kind), SyncSchema::setKeys(kind));
            // Compared before the parts of `merged` are moved away below. If the merge equals the
            // service's copy there is nothing to send and the item becomes clean; otherwise it
            // stays dirty and push() writes it. Marking it dirty regardless would make devices
            // send the same content back and forth.
            const bool ahead = merged.value != P.value || merged.stamps != P.stamps || merged.removed != P.removed ||
                               merged.added != P.added;
            if (merged.value != local.value) library_->apply(kind, change.id, std::move(merged.value));
            s.stamps = std::move(merged.stamps);
            s.removed = std::move(merged.removed);
            s.setAddedLists(std::move(merged.added));
            s.dirty = ahead;
            tail();
        }
    } catch (const std::exception& error) {
        // The library cannot take this copy: it waits for another version of
        // the app, and the feed moves on.
        logLine(kTag, std::string("could not apply a synced item: ") + error.what());
        applied = false;
    }
    if (!applied) {
        // Starts from the stored state, because `s` may be half changed or moved from by the
        // branch that threw. Local edits and their stamps are kept with the item.
        SyncItemState held = current();
        markUnreadable(held, r, SyncItemState::notStored);
        state_.items[key] = std::move(held);
        co_return;
    }
    // Also reached when a newer local deletion stands: its deletion is then sent against the
    // revision just read and not against the old one.
    s.revision = r;
    s.deletedOnServer = false;
    s.clearUnreadable();
    storeMergingEdits(std::move(s), key, noted, merge);
}

// ---- Push ----

namespace {

// What a write came back with: the item's new revision, or why it was not
// sent at all (a document that cannot be written or is over the cap).
struct Written {
    std::int64_t revision = 0;
    std::optional<std::string> refusedHere;
};

// One write or deletion under way in a push: what was noted when it left.
struct Sent {
    std::string key;
    SyncItemState prepared;
    std::int64_t noted = 0;
    // A put: the date of the document it carries; a deletion: the deletion it sends.
    Date documentDate;
    std::optional<Date> deletedAt;
    Started<Written> answer;
};

// The keys of writes still under way when a push ends early leave the
// in-flight set: their answers are not recorded.
struct ForgetUnanswered {
    std::set<std::string>& inFlight;
    const std::deque<Sent>& window;
    ~ForgetUnanswered() {
        // Runs on a normal end and when the push throws. A key left in the set would make
        // recordDeletion() believe a write is still out for that item.
        for (const auto& sent : window) inFlight.erase(sent.key);
    }
};

} // namespace

SyncTask<bool> SyncEngine::push() {
    bool more = false;
    int puts = 0;
    // The keys are collected first, since the state can change while answers are awaited;
    // prepare() looks each item up again and drops it if it no longer needs sending.
    std::vector<std::string> keys;
    for (const auto& [key, s] : state_.items)
        if (s.needsPush() && !state_.isExcluded(key)) keys.push_back(key);
    const auto transport = transport_;
    auto refuse = [this](const std::string& key, const std::string& why) {
        if (const auto it = state_.items.find(key); it != state_.items.end()) {
            it->second.refusedAt = it->second.editCount();
            it->second.refusal = why;
        }
    };
    // Prepares the next item, in key order: a request under way, or an outcome settled here.
    auto prepare = [&](const std::string& key) -> std::optional<Sent> {
        const auto id = Uuid::parse(key);
        if (!id) return std::nullopt;
        const auto found = state_.items.find(key);
        if (found == state_.items.end()) return std::nullopt;
        const SyncItemState& s = found->second;
        if (!s.dirty && !s.deletedAt) return std::nullopt;
        // Three kinds of item wait: one refused and not edited since, one that is to take the
        // account's copy, and one whose copy on the service could not be read here and would be
        // overwritten unseen.
        if (s.refusedAtCurrentEdit() || s.takesAccount.value_or(false) || s.unreadable) return std::nullopt;

        if (!s.deletedAt) {
            bool exportFailed = false;
            auto doc = exportOf(*library_, s.kind, *id, exportFailed);
            if (exportFailed) {
                // The item keeps its changes for a later pass.
                notePassIssue(kCannotExport);
                return std::nullopt;
            }
            if (!doc) {
                found->second.dirty = false;
                return std::nullopt;
            }
            SyncDocument outgoing;
            outgoing.updatedAt = doc->updatedAt;
            outgoing.value = std::move(doc->object);
            outgoing.stamps = s.stamps;
            outgoing.removed = s.removed;
            outgoing.added = s.addedLists();
            // Entered before the request leaves, so that a deletion recorded while it is out is
            // kept and not dropped as that of an item unknown to the service.
            inFlight_.insert(key);
            // Encoded and sealed off the main thread, with the write.
            return Sent{key, s, s.editCount(), doc->updatedAt, std::nullopt,
                        startOnBackground([transport, sealing = key_, id = *id, kind = s.kind, rev = s.revision,
                                           outgoing = std::move(outgoing)]() mutable {
                            std::string bytes;
                            try {
                                bytes = outgoing.encoded();
                            } catch (const SyncCoding::EncodeError&) {
                                // Empty bytes would replace every device's good copy.
                                return Written{0, kCannotEncode};
                            }
                            outgoing = {};
                            const std::string sealed = SyncCrypto::sealItem(bytes, kind, id, *sealing);
                            // The limit applies to the sealed size, which is what gets stored. A
                            // copy over it is refused here, without a request.
                            if (sealed.size() > kMaxItemBytes) return Written{0, kTooLarge};
                            return Written{transport->putItem(id, kind, rev, sealed), std::nullopt};
                        })};
        }
        // The service never had the item under a revision, so there is nothing to delete there and
        // its state can go.
        if (s.revision < 1) {
            state_.items.erase(found);
            return std::nullopt;
        }
        if (s.deletedOnServer) {
            settleDeletion(found->second);
            return std::nullopt;
        }
        inFlight_.insert(key);
        return Sent{key, s, s.editCount(), {}, s.deletedAt, startOnBackground([transport, id = *id, rev = s.revision] {
                        return Written{transport->deleteItem(id, rev), std::nullopt};
                    })};
    };

    // Several writes are under way at once, their answers taken in the order
    // they left; one goes first, and more follow as the service takes them.
    std::deque<Sent> window;
    // Declared after `window`, so it is destroyed first and can still walk the writes left in it.
    ForgetUnanswered forget{inFlight_, window};
    std::size_t room = 1;
    std::size_t next = 0;
    for (;;) {
        while (window.size() < room && next < keys.size())
            if (auto sent = prepare(keys[next++])) window.push_back(std::move(*sent));
        if (window.empty()) break;
        Sent sent = std::move(window.front());
        window.pop_front();
        auto answer = co_await sent.answer;
        inFlight_.erase(sent.key);
        const auto failure = transportFailureIn(answer.error);
        std::optional<Written> written;
        if (!failure) written = answer.take();
        checkStopped();
        const std::string& key = sent.key;
        const SyncItemState& prepared = sent.prepared;
        const auto it = state_.items.find(key);
        if (written && written->refusedHere) {
            if (it != state_.items.end()) {
                // Tied to the edit count from when the write left. An edit made since gives a
                // higher count, and the item may be sent again.
                it->second.refusedAt = sent.noted;
                it->second.refusal = *written->refusedHere;
            }
            continue;
        }
        const auto revision = written ? std::optional(written->revision) : std::nullopt;
        // The number of writes out at once doubles with each one that succeeds, 1, 2, 4 and so on
        // up to kPushAhead. Until the first succeeds, a service that cannot be reached costs one
        // request.
        if (revision) room = std::min(room * 2, kPushAhead);

        if (!prepared.deletedAt) {
            if (revision) {
                // Built on the present state so that edits made during the write survive; the
                // snapshot serves if the entry has gone.
                SyncItemState n = it != state_.items.end() ? it->second : prepared;
                n.revision = *revision;
                n.deletedOnServer = false;
                n.expiredOnServer.reset();
                n.refusedAt.reset();
                n.refusal.reset();
                // If the item left with edit count 4 and still has 4, the service holds its latest
                // content and it becomes clean. With 5 an edit came in between: it stays dirty and
                // another cycle sends it.
                if (n.editCount() == sent.noted) {
                    n.dirty = false;
                    n.localUpdatedAt = sent.documentDate;
                } else {
                    more = true;
                }
                state_.items[key] = std::move(n);
            } else if (failure->which() == SyncTransportFailure::conflict) {
                more = true;
                noteConflict(key, prepared.kind, *failure);
                // The service knows no such item although this computer held a revision of it. The
                // first sign of this starts a resync, to learn what else is gone. If a deletion is
                // already known or a resync is under way, the revision goes back to 0 and the item
                // is sent as a new one.
                if (failure->revision() == 0 && !failure->deleted() && prepared.revision >= 1 &&
                    it != state_.items.end()) {
                    auto& s = it->second;
                    if (!s.deletedOnServer && !s.deletedOnServerAt && !state_.resyncSeen) {
                        startResync();
                    } else {
                        s.revision = 0;
                        s.deletedOnServer = false;
                    }
                }
            } else if (failure->which() == SyncTransportFailure::server &&
                       (failure->status() == 400 || failure->status() == 409 || failure->status() == 413)) {
                // These statuses concern this item alone, so the push goes on with the others.
                // Failures not handled here are thrown and end the pass.
                refuse(key, failure->message());
            } else {
                throw *failure;
            }
            if (++puts % kCheckpointPuts == 0) checkpoint();
            continue;
        }

        if (revision) {
            if (it == state_.items.end()) continue;
            auto& s = it->second;
            s.revision = *revision;
            s.expiredOnServer.reset();
            // The item was edited while its deletion was out, which cleared deletedAt. The
            // deletion did happen on the service, so it is noted with its date, and the edited
            // item is sent in another cycle against the new revision.
            if (!s.deletedAt && s.editCount() != sent.noted) {
                s.deletedOnServer = true;
                s.deletedOnServerAt = laterOf(sent.deletedAt, s.deletedOnServerAt);
                more = true;
            } else {
                settleDeletion(s);
            }
        } else if (failure->which() == SyncTransportFailure::conflict) {
            more = true;
            noteConflict(key, prepared.kind, *failure);
        } else if (failure->which() == SyncTransportFailure::notFound) {
            if (it == state_.items.end()) continue;
            auto& s = it->second;
            // The service has no such item to delete. If it was edited meanwhile it goes out as
            // new from revision 0; otherwise the deletion counts as done, and its date is kept to
            // weigh against copies that turn up later.
            if (!s.deletedAt) {
                s.revision = 0;
                more = true;
            } else {
                settleDeletion(s);
                s.revision = 0;
                s.deletedOnServer = false;
            }
        } else {
            throw *failure;
        }
    }
    co_return more;
}

// ---- Resync ----

void SyncEngine::startResync() {
    state_.cursor = 0;
    state_.resyncSeen = std::set<std::string>{};
    // Marks the resync as one after which swept items are dated as deleted, see the end of
    // finishResync().
    state_.resyncSwept = true;
}

SyncTask<> SyncEngine::searchCursor() {
    const auto transport = transport_;
    const std::int64_t refused = state_.cursor;
    auto probe = onBackground([transport] { return transport->fetchChanges(0, 1); });
    auto probed = co_await probe;
    const auto first = probed.take();
    std::int64_t low = refused;
    std::int64_t high = std::max(first.latest, refused + 1);
    // Halves the gap between a refused position (low) and one taken as served (high) until they
    // are neighbours. With 40 refused and a newest position of 100, 70 is tried; if served, 55 is
    // next, and so on. The cursor becomes the lowest position found to be served. A failure other
    // than a resync demand is not an answer and ends the search.
    while (high - low >= 2) {
        checkStopped();
        const std::int64_t mid = low + (high - low) / 2;
        auto halving = onBackground([transport, mid] { return transport->fetchChanges(mid, 1); });
        auto answer = co_await halving;
        const auto failure = transportFailureIn(answer.error);
        const bool served = !(failure && failure->which() == SyncTransportFailure::resyncRequired);
        if (served) answer.take();
        (served ? high : low) = mid;
    }
    state_.cursor = high;
    state_.resyncSwept = true;
}

// Every tracked item the re-read did not show is asked for by itself: only
// one the service answers "not found" for, with no unsent change, is removed,
// and a resync that would remove most of the library removes nothing and
// sends this computer's copies back instead.
SyncTask<> SyncEngine::finishResync() {
    std::set<std::string> seen = *state_.resyncSeen;
    std::vector<std::string> candidates;
    for (const auto& [key, s] : state_.items)
        if (s.revision >= 1 && !seen.count(key) && !s.deletedAt && Uuid::parse(key)) candidates.push_back(key);
    const auto transport = transport_;
    std::vector<std::string> gone;
    for (const auto& key : candidates) {
        const Uuid id = *Uuid::parse(key);
        std::optional<SyncFetchedItem> fetched;
        std::optional<SyncTransportFailure> failure;
        auto request = onBackground([transport, id] { return transport->fetchItem(id); });
        auto answer = co_await request;
        const auto e = transportFailureIn(answer.error);
        // A copy too large to read is still there.
        if (e && (e->which() == SyncTransportFailure::notFound || e->which() == SyncTransportFailure::expired ||
                  e->which() == SyncTransportFailure::tooLarge))
            failure = e->which();
        else fetched = answer.take();
        checkStopped();
        const auto it = state_.items.find(key);
        if (it == state_.items.end()) continue;
        if (fetched) {
            seen.insert(key);
            // Written back after each item found, so a save made during the rechecks keeps it and
            // a later attempt need not ask for it again.
            state_.resyncSeen = seen;
            const SyncKind kind = it->second.kind;
            SyncChange change{id, std::string(toString(kind)), fetched->revision, 0, false,
                              SyncCoding::dateString(now()), false};
            auto taking = takeIn(change, kind);
            auto taken = co_await taking;
            taken.take();
            checkStopped();
        } else if (*failure != SyncTransportFailure::notFound) {
            seen.insert(key);
        } else {
            gone.push_back(key);
        }
    }
    // Edits made while the rechecks were out count: an item with unsent
    // changes, or deleted here meanwhile, is never swept.
    std::vector<std::string> sweep;
    for (const auto& key : gone) {
        const auto it = state_.items.find(key);
        if (it == state_.items.end() || it->second.deletedAt) continue;
        if (it->second.dirty) {
            // The service lost it while this computer has changes: send it anew.
            it->second.revision = 0;
            it->second.deletedOnServer = false;
            it->second.clearUnreadable();
            continue;
        }
        sweep.push_back(key);
    }
    const bool swept = state_.resyncSwept.value_or(false);
    state_.resyncSeen.reset();
    state_.resyncSwept.reset();
    // Both conditions must hold. Of 20 tracked items, 12 missing means 24 > 20 and 12 > 10, so
    // nothing is removed. Of 30, 12 missing gives 24, which is not above 30, and they go. Of 10, 8
    // missing stays under the floor, so they go as well.
    if (sweep.size() * 2 > state_.items.size() && sweep.size() > kSweepFloor) {
        // The service lost most of the library rather than most of it being
        // deleted: nothing goes, and the service is given the copies back.
        logLine(kTag, "the service no longer lists " + std::to_string(sweep.size()) +
                          " items; they are kept here and sent again");
        for (const auto& key : sweep) {
            auto& s = state_.items.at(key);
            // Revision 0 with dirty set makes push() write the copy as a new item. An unreadable
            // mark is cleared too, since it would hold the item back.
            s.revision = 0;
            s.deletedOnServer = false;
            s.clearUnreadable();
            s.dirty = true;
        }
        notePassIssue(kSweepRefused);
        co_return;
    }
    const Date t = now();
    for (const auto& key : sweep) {
        const auto it = state_.items.find(key);
        const SyncItemState s = it->second;
        library_->remove(s.kind, *Uuid::parse(key));
        // After a resync that sweeps, the item counts as deleted now, or at a later deletion date
        // already known. After a feed that had gone backwards only a known date is used, and
        // without one the item is forgotten altogether.
        const std::optional<Date> date = swept ? std::optional(laterOf(t, s.deletedOnServerAt)) : s.deletedOnServerAt;
        if (!date) {
            state_.items.erase(it);
            continue;
        }
        // The marker has revision 0 and carries just the deletion date and edit count. If an older
        // copy turns up later, takeIn() finds it no newer than that date and has it deleted again
        // instead of restoring it.
        SyncItemState marker(s.kind);
        marker.deletedOnServerAt = date;
        marker.edits = s.edits;
        it->second = std::move(marker);
    }
}

} // namespace nembit
