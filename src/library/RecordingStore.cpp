#include "library/RecordingStore.h"

#include "base/AtomicFile.h"
#include "base/CanonicalText.h"
#include "base/Clock.h"
#include "base/Error.h"
#include "base/Executor.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/UserDefaults.h"
#include "library/IndexFileMapping.h"
#include "library/KeptRecords.h"
#include "library/RecordingAttachments.h"
#include "library/RetentionPolicy.h"
#include "library/TranscriptAlignment.h"
#include "app/TemplateNames.h"
#include "library/sync/RecordingSync.h"
#include "library/sync/SyncRemovedStore.h"
#include "library/DefaultsTranscriptionQueueLedger.h"

#include <malloc.h>

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <deque>
#include <tuple>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace nembit {

namespace fs = std::filesystem;

namespace {

// A 64-bit fingerprint of a record's exact content, so a save can tell which
// records changed without keeping a second copy of each. Texts count byte for
// byte: a change of form alone is a change here, and costs one rewrite.
class Fingerprint {
public:
    template <typename T>
    void add(const T& value) {
        if constexpr (std::is_same_v<T, std::string>) {
            addText(value);
        } else if constexpr (std::is_same_v<T, fs::path>) {
            addText(value.native());
        } else if constexpr (fields::IsOptional<T>::value) {
            word(value ? 1 : 0);
            if (value) add(*value);
        } else if constexpr (fields::IsVector<T>::value) {
            word(value.size());
            for (const auto& element : value) add(element);
        } else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
            word(value.size());
            for (const auto& [key, text] : value) {
                addText(key);
                addText(text);
            }
        } else if constexpr (fields::HasFields<T>::value) {
            fields::forEachField<T>([&](const auto& f) { add(value.*(f.member)); });
        } else if constexpr (std::is_same_v<T, Uuid>) {
            addBytes(value.bytes().data(), value.bytes().size());
        } else if constexpr (std::is_same_v<T, Date>) {
            word(std::bit_cast<std::uint64_t>(value.secondsSinceReferenceDate));
        } else if constexpr (std::is_same_v<T, double>) {
            word(std::bit_cast<std::uint64_t>(value));
        } else if constexpr (std::is_same_v<T, float>) {
            word(std::bit_cast<std::uint32_t>(value));
        } else if constexpr (std::is_enum_v<T>) {
            word(static_cast<std::uint64_t>(value));
        } else {
            static_assert(std::is_integral_v<T>, "a field type the fingerprint does not know");
            word(static_cast<std::uint64_t>(value));
        }
    }
    std::uint64_t value() const { return state_ ^ (state_ >> 29); }

private:
    void word(std::uint64_t w) {
        w *= 0x87c37b91114253d5ULL;
        w = std::rotl(w, 31) * 0x4cf5ad432745937fULL;
        state_ = std::rotl(state_ ^ w, 27) * 5 + 0x52dce729;
    }
    void addBytes(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        word(size);
        for (; size >= 8; bytes += 8, size -= 8) {
            std::uint64_t w;
            std::memcpy(&w, bytes, 8);
            word(w);
        }
        if (size > 0) {
            std::uint64_t w = 0;
            std::memcpy(&w, bytes, size);
            word(w);
        }
    }
    void addText(const std::string& text) { addBytes(text.data(), text.size()); }

    std::uint64_t state_ = 0x9e3779b97f4a7c15ULL;
};

std::uint64_t fingerprint(const AudioRecordingSession& record) {
    Fingerprint f;
    f.add(record);
    return f.value();
}

// Gives back the pages of a record's bytes as read, but those of `kept` inside them.
void releaseAround(const IndexFileMapping& mapping, std::string_view bytes, const std::optional<WrittenText>& kept) {
    if (!kept || kept->inside.empty()) {
        mapping.release(bytes);
        return;
    }
    const std::size_t begin = std::size_t(kept->inside.data() - bytes.data());
    mapping.release(bytes.substr(0, begin));
    mapping.release(bytes.substr(begin + kept->inside.size()));
}

} // namespace

// What the start-up read gives the store.
struct RecordingStore::Loaded {
    IndexLoad load;
    // Parallel to `load.recordings`.
    std::vector<std::uint64_t> fingerprints;
    // Parallel to `load.recordings`: the bytes of a record whose details are still to be read, else empty.
    std::vector<std::string_view> details;
    // Parallel to `load.recordings`: for such a record, its transcript as written when that can be told.
    std::vector<std::optional<WrittenText>> transcripts;
    // The list after reconciling it with the Recordings folder, when that changed it.
    std::optional<std::vector<AudioRecordingSession>> reconciled;
    // The file the pieces as read lie in.
    std::shared_ptr<const IndexFileMapping> mapping;
    // How many batches of details follow.
    std::size_t detailBatches = 0;
    // Records found their audio in another folder; the index still names the old one.
    bool moved = false;
    // The files of the kept records taken in and their titles, and the records recovered for audio that no
    // record names.
    std::vector<fs::path> keptFiles;
    std::vector<std::string> keptTitles;
    std::unordered_set<Uuid> recovered;
};

void sortRecordingsNewestFirst(std::vector<AudioRecordingSession>& recordings) {
    const auto newer = [](const AudioRecordingSession& a, const AudioRecordingSession& b) {
        return a.createdAt > b.createdAt;
    };
    // Most saves change no date: the list is not moved about for them.
    if (!std::is_sorted(recordings.begin(), recordings.end(), newer))
        std::stable_sort(recordings.begin(), recordings.end(), newer);
}

bool holdsAudioFile(const AudioRecordingSession& record, const std::vector<AudioRecordingSession>& recordings) {
    const auto name = record.localAudioURL.filename();
    return std::any_of(recordings.begin(), recordings.end(),
                       [&](const AudioRecordingSession& r) { return r.localAudioURL.filename() == name; });
}

namespace {

// Batches the details are read in; each is a task of its own, so they are read side by side.
constexpr std::size_t kDetailBatches = 8;

const SaveWording kSaveWording{"Your library", "your recordings, transcripts and notes are kept", "them"};

std::uintmax_t totalSize(const std::vector<std::string_view>& parts) {
    std::uintmax_t bytes = 0;
    for (const auto part : parts) bytes += part.size();
    return bytes;
}

// When `record` replaces `held` with its words as spoken edited but its word times as they were,
// the times are made to follow the edit.
void followTextEdit(const AudioRecordingSession& held, AudioRecordingSession& record) {
    if (!held.detailsPending && record.wordTimestamps == held.wordTimestamps)
        TranscriptAlignment::follow(record, TranscriptAlignment::spokenWords(held));
}

// Old built-in template names become their current ones; true when the name changed.
bool renameCategory(AudioRecordingSession& record) {
    std::string current = TemplateNames::current(record.category);
    if (current == record.category) return false;
    record.category = std::move(current);
    return true;
}

} // namespace

RecordingStore::RecordingStore(AppPaths paths, Clock& clock, UserDefaults& defaults)
    : paths_(std::move(paths)), clock_(clock), defaults_(defaults),
      fileURL_(paths_.documents() / kIndexFileName), saveRetry_(clock, kSaveWording, "RecordingStore", [this] {
          retryFailedSave();
      }),
      writer_(std::make_shared<IndexWriter>(fileURL_)) {
    saveRetry_.setLastTry([this] { saveBeforeExit(); });
    applyLoaded(
        readLibrary(fileURL_, paths_, clock_.now(), RecordingIndexCodec::Fields::all, awaitedAudio(defaults_)));
}

RecordingStore::RecordingStore(AppPaths paths, Clock& clock, UserDefaults& defaults, Executor& background,
                               Executor& main, Executor* listing, Executor* writer)
    : paths_(std::move(paths)), clock_(clock), defaults_(defaults),
      fileURL_(paths_.documents() / kIndexFileName), saveRetry_(clock, kSaveWording, "RecordingStore", [this] {
          retryFailedSave();
      }),
      loading_(true), background_(&background), main_(&main), writer_(std::make_shared<IndexWriter>(fileURL_)),
      writes_(writer) {
    saveRetry_.setLastTry([this] { saveBeforeExit(); });
    // Made from the store's thread, so it writes at that thread's priority, not the lowered one of a pool.
    if (!writes_) writes_ = (ownWriter_ = std::make_unique<SerialQueue>("com.nembit.library.index")).get();
    Executor& list = listing ? *listing : background;
    list.post([this, alive = std::weak_ptr<bool>(alive_), &background, &main, file = fileURL_, paths = paths_,
               now = clock_.now(), awaited = awaitedAudio(defaults_)] {
        auto loaded =
            std::make_shared<Loaded>(readLibrary(file, paths, now, RecordingIndexCodec::Fields::list, awaited));
        // What the details read: the record's id, its bytes and whether the list read found them fit to write.
        using Work = std::tuple<Uuid, PendingDetails, bool>;
        auto work = std::make_shared<std::vector<Work>>();
        for (std::size_t i = 0; i < loaded->details.size(); ++i) {
            const auto& record = loaded->load.recordings[i];
            if (!loaded->details[i].empty())
                work->emplace_back(record.id, PendingDetails{loaded->details[i], record.localAudioURL, loaded->transcripts[i]},
                                   !loaded->load.pieces[i].empty());
        }
        const std::size_t step = (work->size() + kDetailBatches - 1) / kDetailBatches;
        loaded->detailBatches = step == 0 ? 0 : (work->size() + step - 1) / step;
        const auto mapping = loaded->mapping;
        const std::size_t batches = loaded->detailBatches;
        main.post([this, alive, loaded] {
            if (alive.lock()) applyLoaded(std::move(*loaded));
        });
        for (std::size_t b = 0; b < batches; ++b) {
            background.post([this, alive, &main, work, mapping, from = b * step, to = std::min(work->size(), (b + 1) * step)] {
                auto batch = std::make_shared<std::vector<Details>>();
                batch->reserve(to - from);
                for (std::size_t i = from; i < to && !alive.expired(); ++i) {
                    const auto& [id, pending, reusable] = (*work)[i];
                    batch->push_back(readDetails(id, pending, *mapping, reusable));
                    // Until the details are taken in, a search still reads the transcript as written.
                    releaseAround(*mapping, pending.bytes, pending.transcript);
                }
                main.post([this, alive, batch] {
                    if (alive.lock()) applyDetails(std::move(*batch));
                });
            });
        }
    });
}

std::optional<std::string> RecordingStore::saveProblem() const { return saveRetry_.problem(); }

bool RecordingStore::holdsSavedRecording(const Uuid& id) const {
    if (lastSaveError_ || !recording(id) || unwritten_.count(id)) return false;
    return std::none_of(unsavedRecords_.begin(), unsavedRecords_.end(),
                        [&](const UnsavedRecord& unsaved) { return unsaved.id == id; });
}

void RecordingStore::retryFailedSave() {
    if (lastSaveError_ && !indexWritesBlocked_ && !loading_) saveChanges();
}

std::map<std::string, Uuid> RecordingStore::awaitedAudio(UserDefaults& defaults) {
    DefaultsTranscriptionQueueLedger ledger(defaults);
    std::map<std::string, Uuid> awaited;
    const auto names = ledger.loadAudioNames();
    if (names.empty()) return awaited;
    for (const auto& item : ledger.load())
        if (const auto name = names.find(item.recordingId); name != names.end())
            awaited.emplace(name->second, item.recordingId);
    return awaited;
}

RecordingStore::Loaded RecordingStore::readLibrary(const fs::path& file, const AppPaths& paths, Date now,
                                                   RecordingIndexCodec::Fields fields,
                                                   const std::map<std::string, Uuid>& awaited) {
    Loaded loaded;
    // The index is read where it lies, from the file's own pages, so no second copy of it is made.
    if (auto mapping = IndexFileMapping::map(file)) {
        try {
            const auto slices = RecordingIndexCodec::sliceIndex(mapping->bytes());
            auto& load = loaded.load;
            load.recordings.reserve(slices.size());
            load.pieces.reserve(slices.size());
            loaded.fingerprints.reserve(slices.size());
            loaded.details.reserve(slices.size());
            std::unordered_set<Uuid> ids;
            for (const auto& slice : slices) {
                const std::size_t room = mapping->room(slice.bytes.data());
                bool canonical = !slice.spaced;
                AudioRecordingSession record =
                    fields == RecordingIndexCodec::Fields::list
                        ? RecordingIndexCodec::decodeListFields(slice, room, canonical)
                        : RecordingIndexCodec::decodeSlice(slice.bytes, room, fields, canonical);
                // A second record with an id is read whole: the details that come later find their record by id.
                bool whole = fields == RecordingIndexCodec::Fields::all;
                if (!whole && !ids.insert(record.id).second) {
                    canonical = !slice.spaced;
                    record = RecordingIndexCodec::decodeSlice(slice.bytes, room, RecordingIndexCodec::Fields::all,
                                                             canonical);
                    whole = true;
                }
                if (renameCategory(record)) canonical = false;
                record.detailsPending = !whole;
                loaded.fingerprints.push_back(fingerprint(record));
                RecordPiece piece;
                if (canonical) {
                    piece = RecordPiece{nullptr, slice.bytes};
                } else if (whole) {
                    // Not the record's own bytes (a key it does not keep): the diff's baseline is its encoding.
                    try {
                        piece = RecordPiece::owning(RecordingIndexCodec::encodeRecord(record));
                    } catch (const json::EncodeError&) {
                    }
                }
                load.pieces.push_back(std::move(piece));
                loaded.details.push_back(whole ? std::string_view() : slice.bytes);
                load.recordings.push_back(std::move(record));
                // The transcript stays in memory as read, for a search before the details come.
                const auto transcript = whole ? std::nullopt : RecordingIndexCodec::transcriptAsWritten(slice);
                loaded.transcripts.push_back(transcript);
                releaseAround(*mapping, slice.bytes, transcript);
            }
            mapping->release();
            loaded.mapping = std::move(mapping);
        } catch (const std::exception&) {
            // A damaged index: read again below, where it is set aside and what can be is recovered.
            loaded = Loaded{};
        }
    }
    if (!loaded.mapping) {
        loaded.load = readIndex(file, now);
        auto& load = loaded.load;
        load.pieces.resize(load.recordings.size());
        for (std::size_t i = 0; i < load.recordings.size(); ++i) {
            loaded.fingerprints.push_back(fingerprint(load.recordings[i]));
            auto& piece = load.pieces[i];
            // Bytes of a buffer that goes are kept on their own; missing ones are the record's encoding.
            if (!piece.empty() && piece.owner) {
                piece = RecordPiece::owning(std::string(piece.bytes));
            } else if (piece.empty()) {
                try {
                    piece = RecordPiece::owning(RecordingIndexCodec::encodeRecord(load.recordings[i]));
                } catch (const json::EncodeError&) {
                }
            }
        }
        loaded.details.resize(load.recordings.size());
        loaded.transcripts.resize(load.recordings.size());
    }
    // What the last launch could not write as it ended comes back in its records' place, before the
    // Recordings folder is looked at: their audio is then theirs, not an orphan's.
    std::optional<std::vector<AudioRecordingSession>> withKept;
    for (auto& kept : KeptRecords::read(paths)) {
        if (!withKept) withKept = loaded.load.recordings;
        loaded.keptFiles.insert(loaded.keptFiles.end(), kept.files.begin(), kept.files.end());
        loaded.keptTitles.push_back(kept.record.title);
        auto& held = *withKept;
        const auto same = std::find_if(held.begin(), held.end(), [&](const auto& r) { return r.id == kept.record.id; });
        if (same == held.end()) {
            held.push_back(std::move(kept.record));
            continue;
        }
        const std::size_t i = std::size_t(same - held.begin());
        *same = std::move(kept.record);
        // Whole already: no details come for it.
        loaded.details[i] = {};
        loaded.transcripts[i].reset();
    }
    const auto& held = withKept ? *withKept : loaded.load.recordings;
    loaded.reconciled = reconcileRecordingsFolder(held, paths, now, awaited);
    if (loaded.reconciled) {
        std::unordered_set<Uuid> named;
        for (const auto& record : held) named.insert(record.id);
        for (const auto& record : *loaded.reconciled)
            if (!named.count(record.id)) loaded.recovered.insert(record.id);
    } else if (withKept) {
        loaded.reconciled = std::move(withKept);
    }
    if (loaded.reconciled && loaded.mapping) takeMovedAudio(loaded);
    return loaded;
}

void RecordingStore::takeMovedAudio(Loaded& loaded) {
    // A library opened in another folder (a copy, a restored backup) finds its
    // audio by name. A record whose path alone changed keeps its bytes as
    // read, with the new path put in, so the index is written again without
    // encoding a single record afresh.
    auto& read = loaded.load.recordings;
    const auto& reconciled = *loaded.reconciled;
    bool onlyMoved = reconciled.size() == read.size();
    for (std::size_t i = 0; i < read.size() && i < reconciled.size(); ++i) {
        AudioRecordingSession& record = read[i];
        const AudioRecordingSession& found = reconciled[i];
        if (record.localAudioURL == found.localAudioURL) {
            onlyMoved = onlyMoved && record == found;
            continue;
        }
        const fs::path written = std::exchange(record.localAudioURL, found.localAudioURL);
        RecordPiece& bytes = loaded.load.pieces[i];
        std::optional<RecordPiece> placed;
        // Without bytes kept, the record is encoded when its details come, with the path it holds by then.
        if (!(record == found) ||
            (!bytes.empty() && !(placed = RecordingIndexCodec::withAudioFile(bytes, found.localAudioURL)))) {
            record.localAudioURL = written;
            onlyMoved = false;
            continue;
        }
        if (placed) bytes = std::move(*placed);
        loaded.fingerprints[i] = fingerprint(record);
        loaded.moved = true;
    }
    if (onlyMoved) loaded.reconciled.reset();
}

RecordingStore::Details RecordingStore::readDetails(const Uuid& id, const PendingDetails& pending,
                                                    const IndexFileMapping& mapping, bool reusable) {
    const std::string_view bytes = pending.bytes;
    Details details{id, std::nullopt, 0, {}};
    try {
        bool canonical = reusable;
        AudioRecordingSession record =
            RecordingIndexCodec::decodeSlice(bytes, mapping.room(bytes.data()), RecordingIndexCodec::Fields::all, canonical);
        record.localAudioURL = pending.audio;
        renameCategory(record);
        details.fingerprint = fingerprint(record);
        if (canonical) {
            details.piece = RecordPiece{nullptr, bytes};
        } else {
            try {
                details.piece = RecordPiece::owning(RecordingIndexCodec::encodeRecord(record));
            } catch (const json::EncodeError&) {
            }
        }
        details.record = std::move(record);
    } catch (const json::DecodeError&) {
    }
    return details;
}

void RecordingStore::applyLoaded(Loaded loaded) {
    {
        IndexLoad& load = loaded.load;
        indexWritesBlocked_ = load.writesBlocked;
        if (load.setAside || load.writesBlocked) {
            logLine("RecordingStore", load.report());
            indexRecovery_ = load;
        }
        // Said from the start, not only once something goes unsaved.
        if (indexWritesBlocked_) publishSaveResult(blockedFailure(), {});
        keptTakenUp_ = std::move(loaded.keptFiles);
        recoveredAtLoad_ = std::move(loaded.recovered);
        // What was added while the index was read.
        std::vector<AudioRecordingSession> added = std::move(recordings_);
        recordings_ = std::move(load.recordings);
        std::unordered_set<Uuid> indexed;
        for (std::size_t i = 0; i < recordings_.size(); ++i) {
            indexed.insert(recordings_[i].id);
            syncSnapshot_.try_emplace(recordings_[i].id, SnapshotEntry{loaded.fingerprints[i], std::move(load.pieces[i])});
            if (!loaded.details[i].empty())
                detailsPending_.emplace(recordings_[i].id, PendingDetails{loaded.details[i], recordings_[i].localAudioURL,
                                                                          loaded.transcripts[i]});
        }
        load = IndexLoad{};
        mapping_ = loaded.mapping;
        if (!detailsPending_.empty()) detailsMapping_ = std::move(loaded.mapping);
        detailBatches_ = loaded.detailBatches;
        if (loaded.reconciled)
            recordings_ = std::move(*loaded.reconciled);
        else if (loaded.moved)
            sortRecordingsNewestFirst(recordings_);
        if (loaded.moved) {
            // Saved once every record is whole, unless a save wrote the index before.
            movedSavePending_ = true;
            afterLoad_.insert(afterLoad_.begin(), [this] {
                if (movedSavePending_) saveChanges();
            });
        }
        for (auto& record : added) {
            // A record added meanwhile wins over one of the same id, and over the orphan recovered for its audio.
            const auto name = record.localAudioURL.filename();
            std::erase_if(recordings_, [&](const AudioRecordingSession& held) {
                return held.id == record.id || (!indexed.count(held.id) && held.localAudioURL.filename() == name);
            });
            detailsPending_.erase(record.id);
            recordings_.push_back(std::move(record));
        }
        loading_ = false;
        if (loaded.reconciled || !added.empty() || !keptTakenUp_.empty()) {
            scanAll_ = true;
            sortAndSave();
            for (const auto& title : loaded.keptTitles)
                logLine("RecordingStore", "took up \"" + title + "\", kept as the last launch ended");
        } else {
            recordingsChanged.emit();
        }
    }
    loaded = Loaded{};
    runWrittenSteps();
    loadingChanged.emit();
    // The memory the list read let go of is given back with the details' at the end: a trim holds the heap's
    // locks, so one run now would keep the main thread's allocations waiting while the list is first shown.
    if (detailBatches_ == 0) finishLoad();
}

void RecordingStore::applyDetails(std::vector<Details> batch) {
    std::unordered_map<Uuid, AudioRecordingSession*> held;
    for (auto& record : recordings_)
        if (record.detailsPending) held.emplace(record.id, &record);
    bool allRead = true;
    for (auto& details : batch) {
        // Read already for a screen or a save, or gone meanwhile.
        const auto pending = detailsPending_.find(details.id);
        if (pending == detailsPending_.end()) continue;
        detailsPending_.erase(pending);
        if (const auto record = held.find(details.id); record != held.end())
            allRead = takeDetails(std::move(details), *record->second) && allRead;
    }
    batch.clear();
    // An index set aside is written again at once, so what was read is not only in memory.
    if (allRead)
        recordingsChanged.emit();
    else
        save();
    if (--detailBatches_ == 0) finishLoad();
}

bool RecordingStore::takeDetails(Details details, AudioRecordingSession& held) {
    held.detailsPending = false;
    if (!details.record) {
        // The list's fields read but the rest did not: the file is kept aside as it is, and the
        // record stays with what could be read.
        logLine("RecordingStore", "the details of \"" + held.title + "\" could not be read; the index is kept aside");
        if (fs::exists(fileURL_)) setFileAside(fileURL_, fileTimeStamp(clock_.now()), ".json");
        if (auto snap = syncSnapshot_.find(held.id); snap != syncSnapshot_.end()) {
            snap->second.piece = {};
            ++snap->second.version;
        }
        return false;
    }
    // Bytes read fit to write again are already in the snapshot, moved to the file of the last save if there was one.
    SnapshotEntry& entry = syncSnapshot_[details.id];
    entry.fingerprint = details.fingerprint;
    if (details.piece.owner || entry.piece.empty()) {
        entry.piece = std::move(details.piece);
        ++entry.version;
    }
    RecordingIndexCodec::fillDetails(std::move(*details.record), held);
    return true;
}

bool RecordingStore::completeDetails(AudioRecordingSession& record) {
    if (!record.detailsPending) return true;
    const auto pending = detailsPending_.find(record.id);
    if (pending == detailsPending_.end()) {
        record.detailsPending = false;
        return true;
    }
    const auto snap = syncSnapshot_.find(record.id);
    const bool reusable = snap != syncSnapshot_.end() && !snap->second.piece.empty();
    Details details = readDetails(record.id, pending->second, *detailsMapping_, reusable);
    detailsPending_.erase(pending);
    return takeDetails(std::move(details), record);
}

void RecordingStore::place(AudioRecordingSession& held, AudioRecordingSession record) {
    // A copy made before the details came in lacks them, not by choice.
    if (record.detailsPending && !held.detailsPending) {
        RecordingIndexCodec::fillDetails(held, record);
        record.detailsPending = false;
    }
    followTextEdit(held, record);
    held = std::move(record);
}

void RecordingStore::finishLoad() {
    detailsPending_.clear();
    // The transcripts kept as read, for searches while their details were to come, go too.
    if (detailsMapping_) {
        if (background_) Executor::background().post([read = detailsMapping_] { read->release(); });
        else detailsMapping_->release();
    }
    detailsMapping_.reset();
    giveMemoryBack();
    auto steps = std::move(afterLoad_);
    afterLoad_.clear();
    for (auto& step : steps) step();
}

void RecordingStore::giveMemoryBack() {
    // What the load let go of goes back to the system; on a heap of the load's size that takes a frame or more.
    // The app's pool does it, not the load's own queue, which holds the load's steps alone.
    if (background_) Executor::background().post([] { ::malloc_trim(0); });
    else ::malloc_trim(0);
}

std::optional<WrittenText> RecordingStore::pendingTranscript(const Uuid& id) const {
    const auto pending = detailsPending_.find(id);
    if (pending == detailsPending_.end() || !pending->second.transcript) return std::nullopt;
    WrittenText text = *pending->second.transcript;
    text.file = detailsMapping_;
    return text;
}

void RecordingStore::loadDetails(const Uuid& id) {
    if (auto* held = find(id); held && held->detailsPending) {
        if (completeDetails(*held))
            recordingsChanged.emit();
        else
            save();
    }
}

void RecordingStore::whenLoaded(std::function<void()> step) {
    if (detailsLoading())
        afterLoad_.push_back(std::move(step));
    else
        step();
}

RecordingStore& RecordingStore::shared() {
    // The list is read at the window's priority: a load elsewhere on the computer holds back the pool's.
    static RecordingStore store(AppPaths::shared(), Clock::system(), UserDefaults::standard(), Executor::background(),
                                Executor::main(), &Executor::interactive());
    return store;
}

std::uint64_t RecordingStore::changedAt(const Uuid& id) const {
    const auto it = changedAt_.find(id);
    return it == changedAt_.end() ? 0 : it->second;
}

const AudioRecordingSession* RecordingStore::recording(const Uuid& id) const {
    const auto it = std::find_if(recordings_.begin(), recordings_.end(), [&](const auto& r) { return r.id == id; });
    return it == recordings_.end() ? nullptr : &*it;
}

AudioRecordingSession* RecordingStore::find(const Uuid& id) { return const_cast<AudioRecordingSession*>(recording(id)); }

AudioRecordingSession* RecordingStore::findWhole(const Uuid& id) {
    auto* held = find(id);
    if (held) completeDetails(*held);
    return held;
}

void RecordingStore::sortAndSave() {
    sortRecordingsNewestFirst(recordings_);
    saveChanges();
}

AudioRecordingSession* RecordingStore::edit(const Uuid& id, bool whole) {
    auto* held = whole ? findWhole(id) : find(id);
    if (!held) return nullptr;
    rememberBaseline(*held);
    touched_.insert(id);
    return held;
}

void RecordingStore::rememberBaseline(const AudioRecordingSession& held) {
    if (held.detailsPending || syncQuiet_ || baselines_.count(held.id)) return;
    // Only the record as last saved serves; one whose save the writer still holds has its own copy there.
    const auto snap = syncSnapshot_.find(held.id);
    if (snap == syncSnapshot_.end() || snap->second.pending || snap->second.fingerprint != fingerprint(held)) return;
    baselines_.emplace(held.id, held);
}

bool RecordingStore::add(AudioRecordingSession record) {
    if (holdsAudioFile(record, recordings_)) {
        logLine("Nembit", "a note for " + record.localAudioURL.filename().string() +
                              " is already held; ignoring the duplicate");
        return false;
    }
    recordings_.insert(recordings_.begin(), std::move(record));
    saveChanges();
    return true;
}

bool RecordingStore::holdsSavedAudioFile(const std::filesystem::path& file) const {
    if (lastSaveError_ || file.empty()) return false;
    for (const auto& record : recordings_) {
        if (record.localAudioURL != file) continue;
        return !unwritten_.count(record.id) && std::none_of(unsavedRecords_.begin(), unsavedRecords_.end(),
                            [&](const UnsavedRecord& unsaved) { return unsaved.id == record.id; });
    }
    return false;
}

void RecordingStore::update(const AudioRecordingSession& record) {
    auto* held = edit(record.id);
    if (!held) return;
    place(*held, record);
    sortAndSave();
}

bool RecordingStore::updateAll(const std::vector<AudioRecordingSession>& records) {
    std::vector<AudioRecordingSession> before;
    const auto pendingBefore = detailsPending_;
    for (const auto& record : records) {
        auto* held = edit(record.id);
        if (!held) continue;
        before.push_back(*held);
        place(*held, record);
    }
    if (before.empty()) return true;
    sortRecordingsNewestFirst(recordings_);
    if (saveAll(true)) return true;
    detailsPending_ = pendingBefore;
    for (auto& record : before)
        if (auto* held = find(record.id)) *held = std::move(record);
    sortRecordingsNewestFirst(recordings_);
    recordingsChanged.emit();
    return false;
}

std::optional<AudioRecordingSession> RecordingStore::modify(const Uuid& id,
                                                            const std::function<void(AudioRecordingSession&)>& body) {
    const auto* held = findWhole(id);
    if (!held) return std::nullopt;
    AudioRecordingSession copy = *held;
    body(copy);
    update(copy);
    if (const auto* saved = recording(copy.id)) return *saved;
    return copy;
}

bool RecordingStore::isInsideAudioFolders(const fs::path& file) const {
    return isInsideFolder(file, paths_.recordings()) || isInsideFolder(file, paths_.dictations());
}

bool RecordingStore::deleteAudioFile(const fs::path& file, std::string* problem) const {
    // The path came from the index or from sync: never act on anything outside the library's audio.
    if (!isInsideAudioFolders(file)) {
        if (problem) *problem = "it is not inside the library's audio folders";
        return false;
    }
    std::error_code ec;
    if (!fs::remove(file, ec)) {
        if (problem) *problem = ec ? ec.message() : "there is no such file";
        return false;
    }
    return true;
}

void RecordingStore::deleteRecordFiles(const AudioRecordingSession& record) const {
    // A missing file is no problem here; a path outside the library is worth a line.
    if (isInsideAudioFolders(record.localAudioURL))
        deleteAudioFile(record.localAudioURL, nullptr);
    else
        logOutsidePath(record.localAudioURL);
    removeAttachmentFiles(record);
}

void RecordingStore::logOutsidePath(const fs::path& file) const {
    logLine("RecordingStore", "left " + file.string() + " alone: it is not inside the library's audio folders");
}

void RecordingStore::removeAttachmentFiles(const AudioRecordingSession& record) const {
    // Only the last component of each stored name is used, so none reaches outside the folder.
    for (const auto& file : RecordingAttachments::fileURLs(record, paths_)) {
        std::error_code ec;
        fs::remove(file, ec);
    }
}

bool RecordingStore::deleteRecording(const Uuid& id) {
    const auto it = std::find_if(recordings_.begin(), recordings_.end(), [&](const auto& r) { return r.id == id; });
    if (it == recordings_.end()) return false;
    const AudioRecordingSession doomed = std::move(*it);
    recordings_.erase(it);
    // Another record naming the same audio (one that came in by sync) keeps it.
    if (holdsAudioFile(doomed, recordings_)) removeAttachmentFiles(doomed);
    else deleteRecordFiles(doomed);
    saveChanges();
    return true;
}

void RecordingStore::deleteAtOffsets(const std::set<std::size_t>& offsets) {
    std::vector<bool> doomed(recordings_.size(), false);
    for (const std::size_t offset : offsets) {
        if (offset >= recordings_.size()) continue;
        deleteRecordFiles(recordings_[offset]);
        doomed[offset] = true;
    }
    std::size_t index = 0;
    recordings_.erase(std::remove_if(recordings_.begin(), recordings_.end(),
                                     [&](const AudioRecordingSession&) { return doomed[index++]; }),
                      recordings_.end());
    saveChanges();
}

void RecordingStore::setClientFolder(const Uuid& id, std::optional<Uuid> folderId) {
    auto* held = edit(id);
    if (!held) return;
    held->clientFolderId = folderId;
    saveChanges();
}

void RecordingStore::clearClientFolder(const Uuid& folderId) {
    bool changed = false;
    for (auto& record : recordings_) {
        if (record.clientFolderId == folderId) {
            rememberBaseline(record);
            touched_.insert(record.id);
            record.clientFolderId.reset();
            changed = true;
        }
    }
    if (changed) saveChanges();
}

void RecordingStore::setChatMessages(std::vector<ChatMessage> messages, const Uuid& id) {
    auto* held = edit(id);
    if (!held) return;
    if (messages.empty())
        held->chatMessages.reset();
    else
        held->chatMessages = std::move(messages);
    saveChanges();
}

void RecordingStore::toggleStar(const Uuid& id) {
    auto* held = edit(id);
    if (!held) return;
    held->isStarred = !held->isStarred;
    saveChanges();
}

void RecordingStore::toggleActionItem(const Uuid& id, const Uuid& itemId) {
    auto* held = edit(id);
    if (!held || !held->actionItems) return;
    auto& items = *held->actionItems;
    const auto item = std::find_if(items.begin(), items.end(), [&](const ActionItem& a) { return a.id == itemId; });
    if (item == items.end()) return;
    item->isCompleted = !item->isCompleted;
    saveChanges();
}

void RecordingStore::updateSegment(const Uuid& id, const Uuid& segmentId, std::optional<std::string> text,
                                   std::optional<bool> isImportant, std::optional<std::string> tag) {
    auto* held = edit(id, true);
    if (!held || !held->speakerSegments) return;
    auto& segments = *held->speakerSegments;
    const auto segment =
        std::find_if(segments.begin(), segments.end(), [&](const SpeakerSegment& s) { return s.id == segmentId; });
    if (segment == segments.end()) return;
    // What the word times were made for, before the edit.
    const std::string spokenBefore = text ? TranscriptAlignment::spokenWords(*held) : std::string();
    if (text) segment->text = *text;
    if (isImportant) segment->isImportant = *isImportant;
    if (tag) {
        std::string trimmed = trimmingWhitespace(*tag);
        if (trimmed.empty())
            segment->importanceTag.reset();
        else
            segment->importanceTag = std::move(trimmed);
    }
    if (text) {
        std::string joined;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            if (i > 0) joined += ' ';
            joined += segments[i].text;
        }
        held->transcriptText = std::move(joined);
        TranscriptAlignment::follow(*held, spokenBefore);
    }
    saveChanges();
}

void RecordingStore::renameSpeaker(const Uuid& id, const std::string& oldName, const std::string& newName) {
    const std::string name = trimmingWhitespace(newName);
    if (name.empty()) return;
    auto* held = edit(id, true);
    if (!held || !held->speakerSegments) return;
    const std::string initials = speakerInitials(name);
    bool changed = false;
    for (auto& segment : *held->speakerSegments) {
        if (!canonicallyEqual(segment.speakerName, oldName)) continue;
        segment.speakerName = name;
        segment.speakerInitial = initials;
        changed = true;
    }
    if (changed) saveChanges();
}

std::vector<std::string> RecordingStore::knownSpeakerNames() const {
    std::set<std::string> names;
    for (const auto& record : recordings_) {
        if (!record.speakerSegments) continue;
        for (const auto& segment : *record.speakerSegments) {
            std::string name = trimmingWhitespace(segment.speakerName);
            // "Speaker 1" and the like are the labels of unnamed speakers.
            if (name.empty() || name.rfind("Speaker ", 0) == 0) continue;
            names.insert(canonicallyComposed(name));
        }
    }
    return {names.begin(), names.end()};
}

void RecordingStore::setLocalAudio(const Uuid& id, const fs::path& file, std::int64_t size) {
    auto* held = edit(id);
    if (!held) return;
    held->localAudioURL = file;
    held->fileSizeBytes = size;
    saveChanges();
}

void RecordingStore::addAttachmentNames(const std::vector<std::string>& names, const Uuid& id) {
    auto* held = edit(id);
    if (!held) return;
    std::vector<std::string> list = held->attachmentFileNames.value_or(std::vector<std::string>{});
    const std::set<std::string> before(list.begin(), list.end());
    const std::size_t size = list.size();
    for (const auto& name : names)
        if (!before.count(name)) list.push_back(name);
    if (list.size() == size) return;
    held->attachmentFileNames = std::move(list);
    saveChanges();
}

void RecordingStore::addIfAbsent(AudioRecordingSession record) {
    if (recording(record.id)) return;
    recordings_.push_back(std::move(record));
    sortAndSave();
}

int RecordingStore::correctCardRecordingTimes(
    const std::function<std::optional<AudioRecordingSession>(const AudioRecordingSession&)>& correct) {
    int count = 0;
    for (auto& record : recordings_) {
        if (auto corrected = correct(record)) {
            touched_.insert(record.id);
            place(record, std::move(*corrected));
            ++count;
        }
    }
    if (count > 0) sortAndSave();
    return count;
}

int RecordingStore::applyRetention(RetentionPeriod period, Date now, std::optional<std::set<Uuid>> protectedIds) {
    if (!protectedIds) {
        protectedIds.emplace();
        // Recordings still waiting to be transcribed keep their audio.
        for (const auto& item : DefaultsTranscriptionQueueLedger(defaults_).load())
            protectedIds->insert(item.recordingId);
    }
    const auto due = RetentionPolicy::dueForRemoval(recordings_, period, now, *protectedIds);
    if (due.empty()) return 0;
    int removed = 0;
    std::set<Uuid> dueIds;
    for (const auto& record : due) {
        dueIds.insert(record.id);
        std::string problem;
        if (deleteAudioFile(record.localAudioURL, &problem))
            ++removed;
        else
            logLine("Nembit", "retention could not remove " + record.localAudioURL.filename().string() + ": " + problem);
    }
    for (auto& record : recordings_)
        if (dueIds.count(record.id)) {
            touched_.insert(record.id);
            record.fileSizeBytes = 0;
        }
    saveChanges();
    return removed;
}

void RecordingStore::applyFromSync(AudioRecordingSession record) {
    record.category = TemplateNames::current(record.category);
    if (auto* held = find(record.id)) {
        // Device-local fields describe this computer's files.
        record.localAudioURL = held->localAudioURL;
        record.fileSizeBytes = held->fileSizeBytes;
        record.attachmentFileNames = held->attachmentFileNames;
        // An edit made elsewhere, by a copy that kept the times it had, is followed here too.
        followTextEdit(*held, record);
        // Sync's copy is whole: nothing read later goes into it.
        detailsPending_.erase(record.id);
        touched_.insert(record.id);
        *held = std::move(record);
    } else {
        recordings_.push_back(std::move(record));
    }
    sortRecordingsNewestFirst(recordings_);
    withSyncQuiet([&] { saveChanges(); });
}

void RecordingStore::removeFromSync(const Uuid& id) {
    const auto it = std::find_if(recordings_.begin(), recordings_.end(), [&](const auto& r) { return r.id == id; });
    if (it == recordings_.end()) return;
    completeDetails(*it);
    const AudioRecordingSession& record = *it;
    std::string payload;
    try {
        payload = RecordingIndexCodec::encodeRecord(record);
    } catch (const json::EncodeError&) {
        // What was last written stands in for a record that can no longer be encoded.
        if (const auto snap = syncSnapshot_.find(id); snap != syncSnapshot_.end())
            payload = snap->second.piece.text();
    }
    const std::string kept = "kept \"" + record.title + "\" although sync removed it: ";
    if (payload.empty()) {
        logLine("RecordingStore", kept + "no copy of it could be made");
        return;
    }
    const SyncRemovedStore removedStore = SyncRemovedStore::atDefaultPlaces(paths_);
    std::optional<std::string> audioFile;
    if (isInsideAudioFolders(record.localAudioURL))
        audioFile = removedStore.setAsideAudio(record.localAudioURL);
    else
        logOutsidePath(record.localAudioURL);
    if (!removedStore.add({SyncKind::recording, record.id, record.title, clock_.now(), std::move(payload), audioFile})) {
        if (audioFile) {
            std::error_code ec;
            fs::rename(removedStore.audioDirectory() / *audioFile, record.localAudioURL, ec);
        }
        logLine("RecordingStore", kept + "its copy could not be set aside");
        return;
    }
    recordings_.erase(it);
    withSyncQuiet([&] { saveChanges(); });
}

// ---- Saving

namespace {

constexpr std::size_t kNotWritten = std::string_view::npos;

} // namespace

struct RecordingStore::Encoding {
    // As saved, stamped and made storable; never changed after.
    AudioRecordingSession record;
    // Written in its place should the record not encode: the bytes it had before, or, when those were still
    // to be made too, what that encoding gives.
    std::shared_ptr<Encoding> before;
    RecordPiece beforeBytes;
    // Where `beforeBytes` may lie.
    std::shared_ptr<const IndexFileMapping> beforeFile;
    // Made on the writer by the first write that holds it; read on the store's thread once the result of a
    // write that held it is in. Only the writer touches `before` and its fellows after they are set.
    RecordPiece bytes;
    std::optional<std::string> error;
    bool done = false;

    // The bytes to write: its own, made now when they are still to be, or, when it does not encode, those it had before.
    const RecordPiece& toWrite() {
        if (!done) {
            try {
                bytes = RecordPiece::owning(RecordingIndexCodec::encodeRecord(record));
            } catch (const json::EncodeError& e) {
                error = e.what();
            }
            done = true;
        }
        if (!error) {
            // What stood before is needed no more.
            before.reset();
            beforeBytes = {};
            beforeFile.reset();
            return bytes;
        }
        return before ? before->toWrite() : beforeBytes;
    }
};

struct RecordingStore::Slot {
    Uuid id;
    // The entry's version the bytes are of; 0 for a second record with a held id, which has no entry.
    std::uint64_t version = 0;
    RecordPiece piece;
    std::shared_ptr<Encoding> encoding;
};

struct RecordingStore::WriteJob {
    std::uint64_t generation = 0;
    std::vector<Slot> slots;
    // The file the kept bytes lie in, mapped until they are written.
    std::shared_ptr<const IndexFileMapping> read;
    // Found by the save itself: records with a held id that did not encode.
    std::vector<UnsavedRecord> unsaved;
    // Files of kept records this write holds: they go once it got through.
    std::vector<fs::path> keptFiles;
    // The write that held the same records: when it got through, this one need not be made.
    std::uint64_t sameAs = 0;
    // A record new to the index: the settings changed before it (its queue entry) reach the disk first.
    const UserDefaults* settingsFirst = nullptr;
};

struct RecordingStore::WriteResult {
    std::uint64_t generation = 0;
    std::optional<SaveFailure> failure;
    // The file written, mapped; none when it was not, or could not be mapped.
    std::shared_ptr<const IndexFileMapping> written;
    std::vector<Slot> slots;
    // Parallel to `slots`: where each record's bytes begin in the file written, and how many they are.
    std::vector<std::size_t> offsets;
    std::vector<std::size_t> sizes;
    std::vector<UnsavedRecord> unsaved;
};

struct RecordingStore::IndexWriter {
    explicit IndexWriter(fs::path indexFile) : file(std::move(indexFile)) {}
    const fs::path file;
    std::mutex mutex;
    std::condition_variable ended;
    // The records as the last save left them, while no write has taken them: a later save takes its place.
    std::optional<WriteJob> next;
    // A task waits on the writer to take `next`.
    bool posted = false;
    // The store is going: no result goes to its thread any more.
    bool closed = false;
    bool running = false;
    // The last write that ended, and the last that got through.
    std::uint64_t finished = 0;
    std::uint64_t succeeded = 0;
    std::deque<WriteResult> results;
    std::function<void()> barrier;
};

void RecordingStore::setSyncBarrier(std::function<void()> barrier) {
    std::lock_guard lock(writer_->mutex);
    writer_->barrier = std::move(barrier);
}

RecordingStore::~RecordingStore() {
    {
        std::lock_guard lock(writer_->mutex);
        writer_->closed = true;
    }
    // What waits for a writer the store does not own is written before the store goes; its own writes all
    // it holds as it goes.
    if (!ownWriter_) writeWaiting(*writer_);
}

RecordingStore::Slot RecordingStore::savedSlot(AudioRecordingSession& record, Date now,
                                               std::vector<SyncLocalChange>& changes, bool touched) {
    const auto snap = syncSnapshot_.find(record.id);
    const auto kept = [&]() -> std::optional<Slot> {
        const SnapshotEntry& entry = snap->second;
        if (!entry.pending && entry.piece.empty()) return std::nullopt;
        return Slot{record.id, entry.version, entry.piece, entry.pending};
    };
    // A record no change touched is written as it was: telling that by its fingerprint would read every record.
    if (snap != syncSnapshot_.end() && !touched)
        if (auto slot = kept()) return std::move(*slot);
    std::uint64_t print = fingerprint(record);
    if (snap != syncSnapshot_.end() && snap->second.fingerprint == print) {
        if (auto slot = kept()) return std::move(*slot);
    } else {
        if (snap != syncSnapshot_.end()) changedAt_[record.id] = changeCount_;
        fields::clean(record); // text and numbers from outside (files, sync, providers) made storable
        print = fingerprint(record);
    }
    if ((snap == syncSnapshot_.end() || snap->second.fingerprint != print) && !syncQuiet_) {
        // The diff's baseline is the record as last saved: a copy the writer still holds, the record as it was
        // before the change, or, failing both, its bytes decoded.
        const AudioRecordingSession* before = nullptr;
        std::optional<AudioRecordingSession> decoded;
        if (snap != syncSnapshot_.end()) {
            if (snap->second.pending) {
                before = &snap->second.pending->record;
            } else if (const auto taken = baselines_.find(record.id); taken != baselines_.end()) {
                before = &taken->second;
            } else if (!snap->second.piece.empty()) {
                try {
                    decoded = RecordingIndexCodec::decodeRecord(snap->second.piece.bytes);
                    before = &*decoded;
                } catch (const Error&) {
                }
            }
        }
        if (auto diff = RecordingSync::changes(before, record, now)) {
            record = std::move(diff->record);
            print = fingerprint(record);
            changes.push_back(SyncLocalChange::edited(SyncKind::recording, record.id, std::move(diff->changedKeys),
                                                      std::move(diff->removed), now));
        }
    }
    if (snap == syncSnapshot_.end()) addedSinceWrite_ = true;
    auto encoding = std::make_shared<Encoding>();
    encoding->record = record;
    SnapshotEntry& entry = syncSnapshot_[record.id];
    encoding->before = std::move(entry.pending);
    encoding->beforeBytes = std::move(entry.piece);
    encoding->beforeFile = mapping_;
    entry.fingerprint = print;
    entry.piece = {};
    entry.pending = encoding;
    ++entry.version;
    unwritten_.insert_or_assign(record.id, posted_ + 1);
    return Slot{record.id, entry.version, {}, std::move(encoding)};
}

std::vector<RecordingStore::Slot> RecordingStore::currentSlots(std::vector<UnsavedRecord>& unsaved) {
    std::vector<Slot> slots;
    slots.reserve(recordings_.size());
    std::unordered_set<Uuid> seen;
    for (auto& record : recordings_) {
        const auto snap = syncSnapshot_.find(record.id);
        if (seen.insert(record.id).second && snap != syncSnapshot_.end()) {
            slots.push_back(Slot{record.id, snap->second.version, snap->second.piece, snap->second.pending});
            continue;
        }
        try {
            slots.push_back(Slot{record.id, 0, RecordPiece::owning(RecordingIndexCodec::encodeRecord(record)), {}});
        } catch (const json::EncodeError& e) {
            unsaved.push_back({record.id, record.title, e.what()});
        }
    }
    return slots;
}

void RecordingStore::save() {
    scanAll_ = true;
    saveAll(false);
}

void RecordingStore::saveChanges() { saveAll(false); }

bool RecordingStore::saveAll(bool allOrNothing) {
    ++changeCount_;
    // Changes made while the index is read are saved with it once it is in.
    if (loading_) {
        // Which of the few records held then changed is not told apart.
        for (const auto& record : recordings_) changedAt_[record.id] = changeCount_;
        recordingsChanged.emit();
        return true;
    }
    const bool scanAll = std::exchange(scanAll_, false);
    const std::unordered_set<Uuid> touched = std::exchange(touched_, {});
    std::optional<std::unordered_map<Uuid, SnapshotEntry>> snapshotBefore;
    std::optional<std::unordered_map<Uuid, std::uint64_t>> unwrittenBefore;
    if (allOrNothing) {
        snapshotBefore = syncSnapshot_;
        unwrittenBefore = unwritten_;
    }
    const Date now = clock_.now();
    std::vector<SyncLocalChange> changes;
    std::vector<UnsavedRecord> unsaved;
    std::vector<Slot> slots;
    slots.reserve(recordings_.size());
    std::unordered_set<Uuid> seen;
    for (auto& record : recordings_) {
        if (seen.insert(record.id).second) {
            const bool mayHaveChanged = scanAll || touched.count(record.id) > 0;
            // A record whose details are still to come is written as read while it has not changed.
            if (record.detailsPending && mayHaveChanged) {
                const auto snap = syncSnapshot_.find(record.id);
                if (snap == syncSnapshot_.end() || (snap->second.piece.empty() && !snap->second.pending) ||
                    snap->second.fingerprint != fingerprint(record))
                    completeDetails(record);
            }
            slots.push_back(savedSlot(record, now, changes, mayHaveChanged));
            continue;
        }
        // A second record with a held id has no snapshot entry: written as it stands.
        fields::clean(record);
        try {
            slots.push_back(Slot{record.id, 0, RecordPiece::owning(RecordingIndexCodec::encodeRecord(record)), {}});
        } catch (const json::EncodeError& e) {
            unsaved.push_back({record.id, record.title, e.what()});
        }
    }
    baselines_.clear();
    for (auto it = syncSnapshot_.begin(); it != syncSnapshot_.end();) {
        if (seen.count(it->first)) {
            ++it;
            continue;
        }
        if (!syncQuiet_) changes.push_back(SyncLocalChange::deleted(SyncKind::recording, it->first, now));
        unwritten_.erase(it->first);
        it = syncSnapshot_.erase(it);
    }

    // A change from sync is on disk before sync goes on past it, as is one of a save that must all get through.
    const bool wait = allOrNothing || syncQuiet_;
    // Sync hears of a change before its write is handed over, and the write puts what sync keeps of it on
    // disk first (setSyncBarrier).
    const auto tellSync = [&] {
        if (!changes.empty() && syncSink_) syncSink_(changes);
    };
    if (!allOrNothing) tellSync();
    bool written = false;
    if (indexWritesBlocked_) {
        logLine("RecordingStore", "not saving: the notes index on disk could not be read this launch");
        publishSaveResult(blockedFailure(), std::move(unsaved));
    } else {
        startWrite(std::move(slots), std::move(unsaved));
        if (wait) {
            finishWrites();
            written = !lastSaveError_;
        }
    }
    if (allOrNothing) {
        if (!written) {
            syncSnapshot_ = std::move(*snapshotBefore);
            unwritten_ = std::move(*unwrittenBefore);
            return false;
        }
        tellSync();
    }
    recordingsChanged.emit();
    return written || !wait;
}

void RecordingStore::startWrite(std::vector<Slot> slots, std::vector<UnsavedRecord> unsaved) {
    WriteJob job;
    job.generation = ++posted_;
    job.slots = std::move(slots);
    job.read = mapping_;
    job.unsaved = std::move(unsaved);
    job.keptFiles = keptTakenUp_;
    if (std::exchange(addedSinceWrite_, false)) job.settingsFirst = &defaults_;
    handOver(std::move(job), true);
}

void RecordingStore::handOver(WriteJob job, bool takeResult) {
    bool post = false;
    {
        std::lock_guard lock(writer_->mutex);
        writer_->next = std::move(job);
        if (writes_ && !writer_->posted) post = writer_->posted = true;
    }
    if (!writes_) {
        finishWrites();
        return;
    }
    if (!post) return;
    writes_->post([writer = writer_, main = takeResult ? main_ : nullptr, alive = std::weak_ptr<bool>(alive_), this] {
        {
            std::lock_guard lock(writer->mutex);
            writer->posted = false;
        }
        writeWaiting(*writer);
        {
            std::lock_guard lock(writer->mutex);
            if (writer->closed) return;
        }
        if (main)
            main->post([this, alive] {
                if (alive.lock()) applyWriteResults();
            });
    });
}

void RecordingStore::writeWaiting(IndexWriter& writer) {
    WriteJob job;
    std::uint64_t succeeded = 0;
    std::function<void()> barrier;
    {
        std::unique_lock lock(writer.mutex);
        writer.ended.wait(lock, [&] { return !writer.running; });
        if (!writer.next) return;
        job = std::move(*writer.next);
        writer.next.reset();
        writer.running = true;
        succeeded = writer.succeeded;
        barrier = writer.barrier;
    }
    if (barrier) barrier();
    if (job.settingsFirst) job.settingsFirst->persist();
    const std::uint64_t generation = job.generation;
    WriteResult result = write(writer.file, std::move(job), succeeded);
    std::lock_guard lock(writer.mutex);
    writer.running = false;
    writer.finished = generation;
    if (!result.failure) writer.succeeded = generation;
    writer.results.push_back(std::move(result));
    writer.ended.notify_all();
}

RecordingStore::WriteResult RecordingStore::write(const fs::path& file, WriteJob job, std::uint64_t succeeded) {
    WriteResult result;
    result.generation = job.generation;
    result.unsaved = std::move(job.unsaved);
    const auto removeKept = [&job] {
        for (const auto& kept : job.keptFiles) {
            std::error_code ec;
            fs::remove(kept, ec);
        }
    };
    if (job.sameAs != 0 && succeeded >= job.sameAs) {
        removeKept();
        return result;
    }
    std::vector<RecordPiece> pieces;
    pieces.reserve(job.slots.size());
    result.offsets.reserve(job.slots.size());
    result.sizes.reserve(job.slots.size());
    // Past the array's "[", and a "," after each record.
    std::size_t offset = 1;
    for (const Slot& slot : job.slots) {
        const RecordPiece& piece = slot.encoding ? slot.encoding->toWrite() : slot.piece;
        if (slot.encoding && slot.encoding->error) {
            const auto& record = slot.encoding->record;
            result.unsaved.push_back({record.id, record.title, *slot.encoding->error});
            logLine("RecordingStore", "Error saving: " + *slot.encoding->error + " (\"" + record.title +
                                          "\" keeps its last saved version)");
        }
        // A record never written and not encodable now has no bytes to write.
        if (piece.empty()) {
            result.offsets.push_back(kNotWritten);
            result.sizes.push_back(0);
            continue;
        }
        result.offsets.push_back(offset);
        result.sizes.push_back(piece.size());
        offset += piece.size() + 1;
        pieces.push_back(piece);
    }
    const auto parts = RecordingIndexCodec::indexParts(pieces);
    try {
        // The pages of the file the kept bytes lie in go as they are written out: held all at once, the
        // library would take twice its memory.
        writeFileAtomically(file, parts, [&job](std::string_view written) {
            if (job.read) job.read->release(written);
        });
        result.written = IndexFileMapping::map(file);
        // Another writer got in between: the bytes stay where they are.
        if (result.written && result.written->bytes().size() != totalSize(parts)) result.written.reset();
    } catch (const std::exception& e) {
        logLine("RecordingStore", std::string("Error saving: ") + e.what());
        result.failure = SaveFailure::of(e, file.parent_path(), totalSize(parts));
    }
    if (job.read) job.read->release();
    if (!result.failure) removeKept();
    result.slots = std::move(job.slots);
    return result;
}

void RecordingStore::finishWrites() {
    writeWaiting(*writer_);
    {
        std::unique_lock lock(writer_->mutex);
        writer_->ended.wait(lock, [&] { return writer_->finished >= posted_ || (!writer_->running && !writer_->next); });
    }
    applyWriteResults();
}

void RecordingStore::applyWriteResults() {
    std::deque<WriteResult> results;
    {
        std::lock_guard lock(writer_->mutex);
        results.swap(writer_->results);
    }
    bool told = false;
    for (auto& result : results) {
        if (result.generation <= applied_) continue;
        applied_ = result.generation;
        if (!result.failure) {
            std::shared_ptr<const IndexFileMapping> replaced = mapping_;
            keepBytesIn(result);
            std::erase_if(unwritten_, [&](const auto& entry) { return entry.second <= result.generation; });
            keptTakenUp_.clear();
            movedSavePending_ = false;
            // The last hold on the file this write replaced frees its pages and its blocks: a big file takes long.
            if (replaced && replaced != mapping_) {
                if (writes_) writes_->post([replaced = std::move(replaced)] {});
                else replaced.reset();
            }
        }
        told = publishSaveResult(std::move(result.failure), std::move(result.unsaved)) || told;
    }
    // Whoever waits for a record to be on disk hears of each write that ends.
    if (!results.empty() && !told) saveStatusChanged.emit();
    runWrittenSteps();
}

void RecordingStore::keepBytesIn(const WriteResult& result) {
    // What a write that did not encode a record wrote for it is not the record held: the next save tries it again.
    for (const Slot& slot : result.slots) {
        if (!slot.encoding || !slot.encoding->error) continue;
        const auto entry = syncSnapshot_.find(slot.id);
        if (entry != syncSnapshot_.end() && entry->second.version == slot.version) entry->second.fingerprint = 0;
    }
    if (!result.written) return;
    const std::string_view file = result.written->bytes();
    for (std::size_t i = 0; i < result.slots.size(); ++i) {
        const Slot& slot = result.slots[i];
        if (slot.version == 0 || result.offsets[i] == kNotWritten) continue;
        const auto entry = syncSnapshot_.find(slot.id);
        if (entry == syncSnapshot_.end() || entry->second.version != slot.version) continue;
        entry->second.piece = RecordPiece{nullptr, file.substr(result.offsets[i], result.sizes[i]), nullptr};
        entry->second.pending.reset();
    }
    // Bytes that still lie in the file this write replaced are kept on their own.
    const auto inside = [&](const RecordPiece& piece) {
        return piece.bytes.data() >= file.data() && piece.bytes.data() < file.data() + file.size();
    };
    for (auto& [id, entry] : syncSnapshot_)
        if (!entry.piece.empty() && !entry.piece.owner && !inside(entry.piece))
            entry.piece = RecordPiece::owning(entry.piece.text());
    mapping_ = result.written;
}

void RecordingStore::whenWritten(std::function<void()> step) {
    if (!loading_ && posted_ == applied_) {
        step();
        return;
    }
    // While the index is read, what is changed meanwhile is written by the save that follows it.
    writtenSteps_.emplace_back(loading_ ? posted_ + 1 : posted_, std::move(step));
}

void RecordingStore::runWrittenSteps() {
    if (loading_ || writtenSteps_.empty()) return;
    const bool allWritten = posted_ == applied_;
    std::vector<std::function<void()>> due;
    std::erase_if(writtenSteps_, [&](auto& step) {
        if (!allWritten && step.first > applied_) return false;
        due.push_back(std::move(step.second));
        return true;
    });
    for (auto& step : due) step();
}

std::vector<std::string> RecordingStore::unwrittenTitles() const {
    std::vector<std::string> titles;
    for (const auto& record : recordings_)
        if (unwritten_.count(record.id) && !recoveredAtLoad_.count(record.id)) titles.push_back(record.title);
    return titles;
}

void RecordingStore::saveBeforeExit() {
    if (loading_ || (unwritten_.empty() && !lastSaveError_ && posted_ == applied_)) return;
    // Kept first, from here: the write below may not end before the process does.
    std::vector<fs::path> kept = keptTakenUp_;
    for (const auto& record : recordings_) {
        if (!unwritten_.count(record.id) || recoveredAtLoad_.count(record.id)) continue;
        try {
            if (auto file = KeptRecords::keep(paths_, record, RecordingIndexCodec::encodeRecord(record)))
                kept.push_back(std::move(*file));
        } catch (const json::EncodeError& e) {
            logLine("RecordingStore", "could not keep \"" + record.title + "\": " + e.what());
        }
    }
    if (indexWritesBlocked_) return;
    WriteJob job;
    job.generation = ++posted_;
    job.slots = currentSlots(job.unsaved);
    job.read = mapping_;
    job.keptFiles = std::move(kept);
    // Nothing changed since the last write handed over: when that got through, this one need not be made.
    job.sameAs = job.generation - 1;
    // The loop is over: the result is of use to no one here.
    handOver(std::move(job), false);
}

SaveFailure RecordingStore::blockedFailure() const {
    std::error_code ec;
    const std::string file = fileURL_.string();
    const std::string sentence =
        fs::is_directory(fileURL_, ec)
            ? "Your library's index could not be read: there is a folder where the file " + file +
                  " should be. Nothing is written over it until nembit is opened again, so what you record or change "
                  "now is not saved. Move the folder away or put the file back, then quit nembit and open it again."
            : "Your library's index could not be read: nembit may not read the file " + file +
                  ", or its disk reported an error. Nothing is written over it until nembit is opened again, so what "
                  "you record or change now is not saved. Check that you may read the file, then quit nembit and "
                  "open it again.";
    return {SaveFailure::Cause::blocked, sentence, fileURL_.parent_path(), 0};
}

bool RecordingStore::publishSaveResult(std::optional<SaveFailure> failure, std::vector<UnsavedRecord> unsaved) {
    // The retry is told first, so what the screens hear of below already reads as it now stands.
    if (failure) saveRetry_.failed(*failure);
    else saveRetry_.succeeded();
    std::optional<std::string> error = failure ? std::optional(failure->sentence) : std::nullopt;
    if (error == lastSaveError_ && unsaved == unsavedRecords_) return false;
    lastSaveError_ = std::move(error);
    unsavedRecords_ = std::move(unsaved);
    saveStatusChanged.emit();
    return true;
}

} // namespace nembit
