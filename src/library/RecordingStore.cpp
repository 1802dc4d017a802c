#include "library/RecordingStore.h"

#include "base/AtomicFile.h"
#include "base/CanonicalText.h"
#include "base/Clock.h"
#include "base/Error.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/UserDefaults.h"
#include "library/RecordingAttachments.h"
#include "library/RetentionPolicy.h"
#include "app/TemplateNames.h"
#include "sync/engine/SyncJournal.h"
#include "sync/engine/SyncRemovedStore.h"
#include "library/DefaultsTranscriptionQueueLedger.h"

#include <algorithm>
#include <unordered_set>

namespace nembit {

namespace fs = std::filesystem;

void sortRecordingsNewestFirst(std::vector<AudioRecordingSession>& recordings) {
    std::stable_sort(recordings.begin(), recordings.end(),
                     [](const AudioRecordingSession& a, const AudioRecordingSession& b) {
                         return a.createdAt > b.createdAt;
                     });
}

bool holdsAudioFile(const AudioRecordingSession& record, const std::vector<AudioRecordingSession>& recordings) {
    const auto name = record.localAudioURL.filename();
    return std::any_of(recordings.begin(), recordings.end(),
                       [&](const AudioRecordingSession& r) { return r.localAudioURL.filename() == name; });
}

RecordingStore::RecordingStore(AppPaths paths, Clock& clock, UserDefaults& defaults)
    : paths_(std::move(paths)), clock_(clock), defaults_(defaults),
      fileURL_(paths_.documents() / kIndexFileName) {
    IndexLoad load = readIndex(fileURL_, clock_.now());
    indexWritesBlocked_ = load.writesBlocked;
    if (load.setAside || load.writesBlocked) {
        logLine("RecordingStore", load.report());
        indexRecovery_ = load;
    }
    recordings_ = std::move(load.recordings);
    load.pieces.resize(recordings_.size());
    for (std::size_t i = 0; i < recordings_.size(); ++i)
        syncSnapshot_.try_emplace(recordings_[i].id, SnapshotEntry{recordings_[i], std::move(load.pieces[i])});

    if (auto reconciled = reconcileRecordingsFolder(recordings_, paths_, clock_.now())) {
        recordings_ = std::move(*reconciled);
        sortAndSave();
    }
}

RecordingStore& RecordingStore::shared() {
    static RecordingStore store(AppPaths::shared(), Clock::system(), UserDefaults::standard());
    return store;
}

const AudioRecordingSession* RecordingStore::recording(const Uuid& id) const {
    const auto it = std::find_if(recordings_.begin(), recordings_.end(), [&](const auto& r) { return r.id == id; });
    return it == recordings_.end() ? nullptr : &*it;
}

AudioRecordingSession* RecordingStore::find(const Uuid& id) { return const_cast<AudioRecordingSession*>(recording(id)); }

void RecordingStore::sortAndSave() {
    sortRecordingsNewestFirst(recordings_);
    save();
}

bool RecordingStore::add(AudioRecordingSession record) {
    if (holdsAudioFile(record, recordings_)) {
        logLine("Nembit", "a note for " + record.localAudioURL.filename().string() +
                              " is already held; ignoring the duplicate");
        return false;
    }
    recordings_.insert(recordings_.begin(), std::move(record));
    save();
    return true;
}

void RecordingStore::update(const AudioRecordingSession& record) {
    auto* held = find(record.id);
    if (!held) return;
    *held = record;
    sortAndSave();
}

std::optional<AudioRecordingSession> RecordingStore::modify(const Uuid& id,
                                                            const std::function<void(AudioRecordingSession&)>& body) {
    const auto* held = recording(id);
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
    deleteRecordFiles(*it);
    recordings_.erase(it);
    save();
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
    save();
}

void RecordingStore::setClientFolder(const Uuid& id, std::optional<Uuid> folderId) {
    auto* held = find(id);
    if (!held) return;
    held->clientFolderId = folderId;
    save();
}

void RecordingStore::clearClientFolder(const Uuid& folderId) {
    bool changed = false;
    for (auto& record : recordings_) {
        if (record.clientFolderId == folderId) {
            record.clientFolderId.reset();
            changed = true;
        }
    }
    if (changed) save();
}

void RecordingStore::setChatMessages(std::vector<ChatMessage> messages, const Uuid& id) {
    auto* held = find(id);
    if (!held) return;
    if (messages.empty())
        held->chatMessages.reset();
    else
        held->chatMessages = std::move(messages);
    save();
}

void RecordingStore::toggleStar(const Uuid& id) {
    auto* held = find(id);
    if (!held) return;
    held->isStarred = !held->isStarred;
    save();
}

void RecordingStore::toggleActionItem(const Uuid& id, const Uuid& itemId) {
    auto* held = find(id);
    if (!held || !held->actionItems) return;
    auto& items = *held->actionItems;
    const auto item = std::find_if(items.begin(), items.end(), [&](const ActionItem& a) { return a.id == itemId; });
    if (item == items.end()) return;
    item->isCompleted = !item->isCompleted;
    save();
}

void RecordingStore::updateSegment(const Uuid& id, const Uuid& segmentId, std::optional<std::string> text,
                                   std::optional<bool> isImportant, std::optional<std::string> tag) {
    auto* held = find(id);
    if (!held || !held->speakerSegments) return;
    auto& segments = *held->speakerSegments;
    const auto segment =
        std::find_if(segments.begin(), segments.end(), [&](const SpeakerSegment& s) { return s.id == segmentId; });
    if (segment == segments.end()) return;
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
    }
    save();
}

void RecordingStore::renameSpeaker(const Uuid& id, const std::string& oldName, const std::string& newName) {
    const std::string name = trimmingWhitespace(newName);
    if (name.empty()) return;
    auto* held = find(id);
    if (!held || !held->speakerSegments) return;
    const std::string initials = speakerInitials(name);
    bool changed = false;
    for (auto& segment : *held->speakerSegments) {
        if (!canonicallyEqual(segment.speakerName, oldName)) continue;
        segment.speakerName = name;
        segment.speakerInitial = initials;
        changed = true;
    }
    if (changed) save();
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
    auto* held = find(id);
    if (!held) return;
    held->localAudioURL = file;
    held->fileSizeBytes = size;
    save();
}

void RecordingStore::addAttachmentNames(const std::vector<std::string>& names, const Uuid& id) {
    auto* held = find(id);
    if (!held) return;
    std::vector<std::string> list = held->attachmentFileNames.value_or(std::vector<std::string>{});
    const std::set<std::string> before(list.begin(), list.end());
    const std::size_t size = list.size();
    for (const auto& name : names)
        if (!before.count(name)) list.push_back(name);
    if (list.size() == size) return;
    held->attachmentFileNames = std::move(list);
    save();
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
            record = std::move(*corrected);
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
        if (dueIds.count(record.id)) record.fileSizeBytes = 0;
    save();
    return removed;
}

void RecordingStore::applyFromSync(AudioRecordingSession record) {
    record.category = TemplateNames::current(record.category);
    if (auto* held = find(record.id)) {
        // Device-local fields describe this computer's files.
        record.localAudioURL = held->localAudioURL;
        record.fileSizeBytes = held->fileSizeBytes;
        record.attachmentFileNames = held->attachmentFileNames;
        *held = std::move(record);
    } else {
        recordings_.push_back(std::move(record));
    }
    sortRecordingsNewestFirst(recordings_);
    withSyncQuiet([&] { save(); });
}

void RecordingStore::removeFromSync(const Uuid& id) {
    const auto it = std::find_if(recordings_.begin(), recordings_.end(), [&](const auto& r) { return r.id == id; });
    if (it == recordings_.end()) return;
    const AudioRecordingSession record = std::move(*it);
    recordings_.erase(it);
    const SyncRemovedStore removedStore = SyncRemovedStore::atDefaultPlaces(paths_);
    const Date now = clock_.now();
    std::optional<std::string> payload;
    try {
        payload = RecordingIndexCodec::encodeRecord(record);
    } catch (const json::EncodeError&) {
    }
    if (payload) {
        std::optional<std::string> audioFile;
        if (isInsideAudioFolders(record.localAudioURL))
            audioFile = removedStore.setAsideAudio(record.localAudioURL);
        else
            logOutsidePath(record.localAudioURL);
        removedStore.add({SyncKind::recording, record.id, record.title, now, std::move(*payload), audioFile});
    }
    withSyncQuiet([&] { save(); });
}

void RecordingStore::save() {
    const Date now = clock_.now();
    std::vector<SyncLocalChange> changes;
    // Whether each record still equals its snapshot entry, and whether it is the first with its id.
    std::vector<bool> unchanged(recordings_.size(), false);
    std::vector<bool> first(recordings_.size(), false);
    std::unordered_set<Uuid> seen;
    for (std::size_t i = 0; i < recordings_.size(); ++i) {
        auto& record = recordings_[i];
        first[i] = seen.insert(record.id).second;
        const auto snap = syncSnapshot_.find(record.id);
        if (snap != syncSnapshot_.end() && snap->second.record == record) {
            unchanged[i] = true;
            continue;
        }
        if (syncQuiet_) continue;
        auto diff =
            SyncJournal::recordingDiff(snap != syncSnapshot_.end() ? &snap->second.record : nullptr, record, now);
        if (!diff) continue;
        record = std::move(diff->record);
        changes.push_back(SyncLocalChange::edited(SyncKind::recording, record.id, std::move(diff->changedKeys),
                                                  std::move(diff->removed), now));
    }
    for (auto it = syncSnapshot_.begin(); it != syncSnapshot_.end();) {
        if (seen.count(it->first)) {
            ++it;
            continue;
        }
        if (!syncQuiet_) changes.push_back(SyncLocalChange::deleted(SyncKind::recording, it->first, now));
        it = syncSnapshot_.erase(it);
    }
    for (std::size_t i = 0; i < recordings_.size(); ++i) {
        if (!first[i] || unchanged[i]) continue;
        auto& entry = syncSnapshot_[recordings_[i].id];
        entry.record = recordings_[i];
        entry.piece = {};
    }

    if (indexWritesBlocked_)
        logLine("RecordingStore", "not saving: the notes index on disk could not be read this launch");
    else
        writeIndex(first);

    if (!changes.empty() && syncSink_) syncSink_(changes);
    recordingsChanged.emit();
}

void RecordingStore::writeIndex(std::vector<bool>& first) {
    std::optional<std::string> error;
    try {
        std::vector<RecordPiece> pieces(recordings_.size());
        for (std::size_t i = 0; i < recordings_.size(); ++i) {
            const auto& record = recordings_[i];
            auto& entry = syncSnapshot_.at(record.id);
            // A record that equals its snapshot entry is written from the bytes kept for it.
            if (first[i] || entry.record == record) {
                if (entry.piece.empty()) entry.piece = RecordPiece::owning(RecordingIndexCodec::encodeRecord(record));
                pieces[i] = entry.piece;
            } else {
                pieces[i] = RecordPiece::owning(RecordingIndexCodec::encodeRecord(record));
            }
        }
        writeFileAtomically(fileURL_, RecordingIndexCodec::indexParts(pieces));
    } catch (const Error& e) {
        error = e.what();
        logLine("RecordingStore", std::string("Error saving: ") + e.what());
    }
    publishSaveResult(std::move(error));
}

void RecordingStore::publishSaveResult(std::optional<std::string> error) {
    if (error == lastSaveError_) return;
    lastSaveError_ = std::move(error);
    saveStatusChanged.emit();
}

} // namespace nembit
