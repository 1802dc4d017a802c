#pragma once

#include "base/AppPaths.h"
#include "base/Date.h"
#include "base/SaveRetry.h"
#include "base/Signal.h"
#include "base/Uuid.h"
#include "library/AudioRecordingSession.h"
#include "library/IndexRecovery.h"
#include "library/RecordingIndexCodec.h"
#include "library/RetentionPeriod.h"
#include "library/sync/SyncLocalChange.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace nembit {

class Clock;
class Executor;
class IndexFileMapping;
class SerialQueue;
class UserDefaults;

// Newest first by `createdAt`; a stable sort, so equal times keep their order.
void sortRecordingsNewestFirst(std::vector<AudioRecordingSession>& recordings);
// Whether a record of `recordings` has an audio file of the same name as `record`'s.
bool holdsAudioFile(const AudioRecordingSession& record, const std::vector<AudioRecordingSession>& recordings);

// The one store of the library's recordings, on the main thread. Every change
// ends in one save: stamp what changed, hand the changes to the sync sink, and
// rewrite the index file atomically from the records as they then stand. A
// store read at once writes at once; one that loads in the background writes
// on a writer of its own, where saves made during a write are written
// together by the next, and what the save reports follows the write that
// holds the change.
class RecordingStore {
public:
    static constexpr const char* kIndexFileName = "recordings_index_v2.json";

    // A record the last save could not encode; the index keeps the bytes it
    // was last written with, when it ever was.
    struct UnsavedRecord {
        Uuid id;
        std::string title;
        std::string reason;
        friend bool operator==(const UnsavedRecord&, const UnsavedRecord&) = default;
    };

    // Reads the index, reconciles it with the Recordings folder and saves when
    // that changed anything. `defaults` holds the transcription queue's ledger.
    RecordingStore(AppPaths paths, Clock& clock, UserDefaults& defaults);
    // The same start-up with the reading, decoding and reconciling done on
    // `background` and the result applied on `main` (the store's own thread).
    // Until then the list holds only what was added meanwhile, and nothing is
    // written or reported. The list comes first, without the records' detail
    // fields (see RecordingIndexCodec::isDetailField); those follow in
    // batches, read on `background` straight from the index file. With
    // `listing`, the list, which the window waits for, is read there instead.
    // The index is written on `writer`, one write at a time; none: on a queue
    // of the store's own.
    RecordingStore(AppPaths paths, Clock& clock, UserDefaults& defaults, Executor& background, Executor& main,
                   Executor* listing = nullptr, Executor* writer = nullptr);
    RecordingStore(const RecordingStore&) = delete;
    RecordingStore& operator=(const RecordingStore&) = delete;
    ~RecordingStore();

    // Loads in the background on first use.
    static RecordingStore& shared();

    // True until the list read at start-up is in; `loadingChanged` fires when it ends.
    bool isLoading() const { return loading_; }
    // True while records still wait for their detail fields.
    bool detailsLoading() const { return loading_ || detailBatches_ > 0; }
    // Runs `step` once every record is in whole: at once when it already is,
    // otherwise after the load, in the order the steps were given.
    void whenLoaded(std::function<void()> step);
    // Reads the detail fields of one record now, when they are still to come:
    // for a screen that shows them.
    void loadDetails(const Uuid& id);
    // The transcript of a record whose details are still to come, as the index
    // writes it. Nothing for a record in whole, or when that can't be told
    // before its details come. Valid until the store next changes.
    std::optional<WrittenText> pendingTranscript(const Uuid& id) const;
    // True while a change waits for its write or is being written.
    bool savingInBackground() const { return posted_ > applied_; }
    // Runs `step` on the store's thread once every change made so far is
    // written, or its write failed: at once when none waits for its write.
    // Dropped with the store.
    void whenWritten(std::function<void()> step);

    // Counts the saves; changedAt() is the count at the last save that changed a record the library
    // already held (0 for none since the store was made). Records taken in, and details coming in, change
    // none: what was made of a record's texts at a count still holds while its changedAt() is no later.
    std::uint64_t changeCount() const { return changeCount_; }
    std::uint64_t changedAt(const Uuid& id) const;

    const std::vector<AudioRecordingSession>& recordings() const { return recordings_; }
    // For callers that change the list directly and then call save().
    std::vector<AudioRecordingSession>& recordingsForEditing() {
        scanAll_ = true;
        return recordings_;
    }
    const AudioRecordingSession* recording(const Uuid& id) const;
    const std::filesystem::path& fileURL() const { return fileURL_; }
    // The library's folders (recordings, attachments) this store keeps files in.
    const AppPaths& paths() const { return paths_; }

    // Set only when this launch's index read set the file aside or blocked writes.
    const std::optional<IndexLoad>& indexRecovery() const { return indexRecovery_; }
    bool indexWritesBlocked() const { return indexWritesBlocked_; }
    // The sentence of the last save that failed to write, cleared by the next good one.
    const std::optional<std::string>& lastSaveError() const { return lastSaveError_; }
    // The records the last save could not encode; the others were written all the same.
    const std::vector<UnsavedRecord>& unsavedRecords() const { return unsavedRecords_; }
    // What the screens say while the index could not be written: why, and what
    // to do about it. Nothing once every change is on disk. Meanwhile the
    // records stay in memory and the save is tried again by itself: once the
    // full disk has room, or after a while for another failure.
    std::optional<std::string> saveProblem() const;
    // Whether the record with this id is in the index as last written, its
    // last change included.
    bool holdsSavedRecording(const Uuid& id) const;
    // Writes the index now when the last save could not.
    void retryFailedSave();
    // The titles of the records the user made or changed whose change is not
    // known to be written, in the list's order.
    std::vector<std::string> unwrittenTitles() const;
    // As the app ends, its loop over: each record whose change is not known
    // to be written is kept in a small file where the next start takes it up
    // (KeptRecords), and the index is written once more, on the writer, which
    // removes those files once it got through.
    void saveBeforeExit();
    // The index's retry, for the list of what is not saved.
    SaveRetry& saveRetry() { return saveRetry_; }

    void setSyncSink(SyncSink sink) { syncSink_ = std::move(sink); }
    // Runs on the writer before each write of the index, every change of that
    // write told to the sink by then: what sync keeps of them is on disk
    // first, so no index holds a change that sync lost. Any thread.
    void setSyncBarrier(std::function<void()> barrier);
    // Where the index is written; none for a store read at once, which writes where it saves.
    Executor* indexWriter() const { return writes_; }
    bool syncQuiet() const { return syncQuiet_; }

    // After every save, and as records' details come in: the list as it now stands.
    Signal<> recordingsChanged;
    // When a write ends, when a save could not write the index or some
    // records, and when that clears.
    Signal<> saveStatusChanged;
    // When the start-up load ends.
    Signal<> loadingChanged;

    bool add(AudioRecordingSession record);
    // Whether a record with this audio file is in the index as last written:
    // held, its last change written, and neither the last save's write nor
    // its encoding failed for it.
    bool holdsSavedAudioFile(const std::filesystem::path& file) const;
    // Puts the record in place of the held one with its id. A copy whose words as spoken
    // changed while its word times did not has the times follow the new words (so does
    // updateAll(), a turn's text in updateSegment() and a record from sync).
    void update(const AudioRecordingSession& record);
    // Puts each given record in place of the held one with its id, in one
    // save. When that save cannot write the index, every record goes back to
    // what it was, nothing reaches sync, and the answer is false.
    bool updateAll(const std::vector<AudioRecordingSession>& records);
    std::optional<AudioRecordingSession> modify(const Uuid& id, const std::function<void(AudioRecordingSession&)>& body);
    bool deleteRecording(const Uuid& id);
    void deleteAtOffsets(const std::set<std::size_t>& offsets);
    void setClientFolder(const Uuid& id, std::optional<Uuid> folderId);
    void clearClientFolder(const Uuid& folderId);
    void setChatMessages(std::vector<ChatMessage> messages, const Uuid& id);
    void toggleStar(const Uuid& id);
    void toggleActionItem(const Uuid& id, const Uuid& itemId);
    void updateSegment(const Uuid& id, const Uuid& segmentId, std::optional<std::string> text,
                       std::optional<bool> isImportant, std::optional<std::string> tag);
    void renameSpeaker(const Uuid& id, const std::string& oldName, const std::string& newName);
    std::vector<std::string> knownSpeakerNames() const;
    void setLocalAudio(const Uuid& id, const std::filesystem::path& file, std::int64_t size);
    void addAttachmentNames(const std::vector<std::string>& names, const Uuid& id);
    void addIfAbsent(AudioRecordingSession record);
    // Puts every corrected copy that `correct` gives in place of its record;
    // the count of records changed.
    int correctCardRecordingTimes(
        const std::function<std::optional<AudioRecordingSession>(const AudioRecordingSession&)>& correct);
    // Deletes the local audio of the recordings due under `period`, sparing
    // `protectedIds` (by default the transcription queue's); the count of files removed.
    int applyRetention(RetentionPeriod period, Date now, std::optional<std::set<Uuid>> protectedIds = std::nullopt);

    void applyFromSync(AudioRecordingSession record);
    void removeFromSync(const Uuid& id);

    template <typename Body>
    auto withSyncQuiet(Body&& body) -> decltype(body()) {
        const bool previous = syncQuiet_;
        syncQuiet_ = true;
        struct Restore {
            bool& flag;
            bool value;
            ~Restore() { flag = value; }
        } restore{syncQuiet_, previous};
        return body();
    }

    void save();

    // Deletes the attachment files of a record; failures are ignored.
    void removeAttachmentFiles(const AudioRecordingSession& record) const;

private:
    // A record as saved, whose bytes the writer makes the first time a write holds it.
    struct Encoding;
    // What the diff and the next save need of a record as last saved: its
    // fingerprint, to tell whether it changed, and its bytes as written, to
    // write it again unchanged and to decode the diff's baseline. Not a second
    // copy of the record, but while its encoding waits for the writer.
    struct SnapshotEntry {
        std::uint64_t fingerprint = 0;
        // Empty when not known; without an owner it lies in `mapping_`.
        RecordPiece piece;
        // The record as last saved while the writer is still to encode it; `piece` is then empty.
        std::shared_ptr<Encoding> pending;
        // Counts the bytes the record was given, so that a write's result finds the entry it wrote.
        std::uint64_t version = 1;
    };
    struct Loaded;
    // One record's place in a write, and what the write made of it.
    struct Slot;
    struct WriteJob;
    struct WriteResult;
    // What the store and its writer share: the next write, the one under way and the results.
    struct IndexWriter;
    // Where a record's details lie, and its audio file as the store holds it
    // with those bytes: the index may still name the folder it was moved from.
    struct PendingDetails {
        std::string_view bytes;
        std::filesystem::path audio;
        std::optional<WrittenText> transcript;
    };
    // One record read whole after the list; no record when it did not decode.
    struct Details {
        Uuid id;
        std::optional<AudioRecordingSession> record;
        std::uint64_t fingerprint = 0;
        RecordPiece piece;
    };

    // The index read, decoded and reconciled; blocking, runs on any thread.
    // With `Fields::list` the records' details are left to readDetails().
    // `awaited`: the transcription queue's ids by audio file name, for audio found without a record.
    static Loaded readLibrary(const std::filesystem::path& file, const AppPaths& paths, Date now,
                              RecordingIndexCodec::Fields fields, const std::map<std::string, Uuid>& awaited);
    // The transcription queue's ids by the name of their audio, from the ledger in `defaults`.
    static std::map<std::string, Uuid> awaitedAudio(UserDefaults& defaults);
    // The record read whole from its bytes as read (`reusable`: the list read
    // found them fit to write again); any thread.
    static Details readDetails(const Uuid& id, const PendingDetails& pending, const IndexFileMapping& mapping,
                               bool reusable);
    // Takes the audio paths that the reconciling changed and nothing else into
    // the records as read, and into their bytes to write; any thread.
    static void takeMovedAudio(Loaded& loaded);

    void applyLoaded(Loaded loaded);
    void applyDetails(std::vector<Details> batch);
    // Puts what `details` read into `held`, and its bytes as read into the
    // snapshot; false when they did not read, and the index file was set aside.
    bool takeDetails(Details details, AudioRecordingSession& held);
    // Reads the record's details now when they are still to come; false as takeDetails().
    bool completeDetails(AudioRecordingSession& record);
    // Puts `record` in place of `held`, with `held`'s details when the copy was made before they came.
    static void place(AudioRecordingSession& held, AudioRecordingSession record);
    void finishLoad();
    // Returns the heap's free pages to the system, off the store's thread when it loads in the background.
    void giveMemoryBack();

    AudioRecordingSession* find(const Uuid& id);
    // find() with the record's details read first, for changes that read them.
    AudioRecordingSession* findWhole(const Uuid& id);
    void sortAndSave();
    // The held record to change, its details read first when `whole`; the
    // save after the change looks at it, and diffs it against it as it is now
    // when that is as last saved.
    AudioRecordingSession* edit(const Uuid& id, bool whole = false);
    void rememberBaseline(const AudioRecordingSession& held);
    // A save of what edit() and the list's own changes touched.
    void saveChanges();
    // Whether the index was written. With `allOrNothing` a save that could not
    // write leaves the kept bytes and sync as they were, and tells no one;
    // such a save, and one from sync, waits for its write.
    bool saveAll(bool allOrNothing);
    // Deletes a file that came from the index or sync only inside the library's audio folders.
    bool deleteAudioFile(const std::filesystem::path& file, std::string* problem) const;
    bool isInsideAudioFolders(const std::filesystem::path& file) const;
    void logOutsidePath(const std::filesystem::path& file) const;
    // The record's audio and attachments, when a record is deleted.
    void deleteRecordFiles(const AudioRecordingSession& record) const;
    // The place to write for the first record with its id: its kept bytes when
    // it did not change, otherwise the record stamped, reported and handed to
    // the writer to encode. Only a record `touched` may have changed.
    Slot savedSlot(AudioRecordingSession& record, Date now, std::vector<SyncLocalChange>& changes, bool touched);
    // The places of the records as they stand, for a write of what the last save left.
    std::vector<Slot> currentSlots(std::vector<UnsavedRecord>& unsaved);
    // Hands the write to the writer, or writes it here when the store has none.
    void startWrite(std::vector<Slot> slots, std::vector<UnsavedRecord> unsaved);
    // In place of a write not taken yet; its result taken in on the store's thread when `takeResult`.
    void handOver(WriteJob job, bool takeResult);
    // Waits for every write handed over so far, and takes in their results.
    void finishWrites();
    // Writes what waits for the writer, here, once the write under way ended.
    static void writeWaiting(IndexWriter& writer);
    static WriteResult write(const std::filesystem::path& file, WriteJob job, std::uint64_t succeeded);
    void applyWriteResults();
    // Points the kept bytes at the file just written.
    void keepBytesIn(const WriteResult& result);
    void runWrittenSteps();
    // Whether it told saveStatusChanged.
    bool publishSaveResult(std::optional<SaveFailure> failure, std::vector<UnsavedRecord> unsaved);
    // What the screens say while writes are blocked.
    SaveFailure blockedFailure() const;

    AppPaths paths_;
    Clock& clock_;
    UserDefaults& defaults_;
    std::vector<AudioRecordingSession> recordings_;
    std::filesystem::path fileURL_;
    SyncSink syncSink_;
    std::unordered_map<Uuid, SnapshotEntry> syncSnapshot_;
    // The index file as last read or written, where the kept bytes lie.
    std::shared_ptr<const IndexFileMapping> mapping_;
    std::uint64_t changeCount_ = 0;
    std::unordered_map<Uuid, std::uint64_t> changedAt_;
    bool syncQuiet_ = false;
    std::optional<IndexLoad> indexRecovery_;
    bool indexWritesBlocked_ = false;
    std::optional<std::string> lastSaveError_;
    SaveRetry saveRetry_;
    std::vector<UnsavedRecord> unsavedRecords_;
    bool loading_ = false;
    // The records still without their details, and where their bytes lie.
    std::unordered_map<Uuid, PendingDetails> detailsPending_;
    std::shared_ptr<const IndexFileMapping> detailsMapping_;
    std::size_t detailBatches_ = 0;
    std::vector<std::function<void()>> afterLoad_;
    // Where the load runs and applies its results; none for a store read at once.
    Executor* background_ = nullptr;
    Executor* main_ = nullptr;
    // The records found their audio in another folder, and no save wrote that yet.
    bool movedSavePending_ = false;
    // The records edit() touched since the last save, and whether the list was
    // changed where the store cannot tell which records changed.
    std::unordered_set<Uuid> touched_;
    bool scanAll_ = false;
    // Records as last saved, taken as they were about to change, for the save's diff.
    std::unordered_map<Uuid, AudioRecordingSession> baselines_;
    // The records whose change is not known to be written, and the write that first holds it.
    std::unordered_map<Uuid, std::uint64_t> unwritten_;
    // Records the load recovered for audio without a record: no work of the user's, kept by their audio.
    std::unordered_set<Uuid> recoveredAtLoad_;
    // The files of kept records the load took in; they go once a write holds them.
    std::vector<std::filesystem::path> keptTakenUp_;
    // A record new to the index is in the next write.
    bool addedSinceWrite_ = false;
    // The last write handed over, and the last whose result is in.
    std::uint64_t posted_ = 0;
    std::uint64_t applied_ = 0;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> writtenSteps_;
    std::shared_ptr<IndexWriter> writer_;
    // Where the writes run; none: where the save is made.
    Executor* writes_ = nullptr;
    // Expires with the store, so a load result that arrives later is dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Destroyed first: what it still holds is written before the rest goes.
    std::unique_ptr<SerialQueue> ownWriter_;
};

} // namespace nembit
