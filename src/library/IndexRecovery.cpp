/*
 * Reads the notes index into records and, when it can't be decoded whole, sets the file aside and
 * salvages it record by record. A second pass compares the records with the Recordings folder: it
 * points them at the files that are there, repairs audio that doesn't open, and makes new records
 * for recognised files that no record names. Both passes hand their results back and leave saving
 * to the caller. `writesBlocked` is how reading tells that the index must not be saved over.
 */
#include "library/IndexRecovery.h"

#include "app/PlatformWording.h"
#include "base/LocalDateText.h"
#include "base/AppPaths.h"
#include "base/AtomicFile.h"
#include "base/Clock.h"
#include "base/Error.h"
#include "base/Log.h"
#include "base/Uuid.h"
#include "library/WavHeaderRepair.h"
#include "app/TemplateNames.h"
#include "platform/audio/AudioFileReader.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>

namespace nembit {

namespace fs = std::filesystem;

namespace {

// Only what the file tells: the audio may have lost its notes by a stop before they were made, or by a save
// that never got through.
std::string recoveredSummaryStart() {
    return "The audio for this recording was found on this " + std::string(PlatformWording::deviceName) +
           " without its notes. ";
}
constexpr std::string_view kPlaysNormally = "The audio is here and plays normally.";
constexpr std::string_view kIncomplete =
    "Its audio file is incomplete and may not play, but it has been kept rather than left on the device with no way "
    "to reach it.";

// Old built-in template names become their current ones; a renamed record is encoded again.
void renameCategories(IndexLoad& load) {
    // One piece per record, so `pieces[i]` is valid below. After a salvage the pieces were
    // cleared, and this fills the list with empty ones.
    load.pieces.resize(load.recordings.size());
    for (std::size_t i = 0; i < load.recordings.size(); ++i) {
        auto& record = load.recordings[i];
        std::string current = TemplateNames::current(record.category);
        if (current != record.category) {
            record.category = std::move(current);
            load.pieces[i] = {};
        }
    }
}

// "yyyyMMdd-HHmmss" in UTC.
std::string setAsideStamp(Date time) {
    return fileTimeStamp(time);
}

struct FileAttributes {
    std::int64_t size = 0;
    std::optional<Date> created;
};

// The birth time where the file system keeps one, else the last change, the
// nearest the platform has to a creation date.
FileAttributes readAttributes(const fs::path& file) {
    // When `statx` fails the size stays 0 and the date stays unset; recoverOrphanAudio() then
    // dates the record with `now`.
    FileAttributes attributes;
    struct statx status {};
    if (::statx(AT_FDCWD, file.c_str(), 0, STATX_SIZE | STATX_BTIME | STATX_MTIME, &status) != 0) return attributes;
    // The mask tells which fields the file system filled in; a field without its bit is not used.
    if (status.stx_mask & STATX_SIZE) attributes.size = static_cast<std::int64_t>(status.stx_size);
    const auto toDate = [](const struct statx_timestamp& t) {
        return Date::fromUnixSeconds(double(t.tv_sec) + double(t.tv_nsec) / 1e9);
    };
    if (status.stx_mask & STATX_BTIME) attributes.created = toDate(status.stx_btime);
    else if (status.stx_mask & STATX_MTIME) attributes.created = toDate(status.stx_mtime);
    return attributes;
}

// Seconds of audio, when the file opens with a rate.
std::optional<double> audioDuration(const fs::path& file) {
    const auto info = AudioFileReader::probe(file);
    // Written as "not greater than zero" so that a rate that is no number is refused too, before
    // the division. 48000 frames at 16000 a second give 3 seconds.
    if (!info || !(info->sampleRate > 0)) return std::nullopt;
    return double(info->frameCount) / info->sampleRate;
}

// Paths in the index came from outside (an old version, sync, a hand edit):
// only files in the library's own audio folders are ever written to.
bool mayChange(const fs::path& file, const AppPaths& paths) {
    return isInsideFolder(file, paths.recordings()) || isInsideFolder(file, paths.dictations());
}

// The regular, visible files of the Recordings folder by name; nothing when it can't be listed.
std::optional<std::vector<fs::path>> listRecordingsFolder(const AppPaths& paths) {
    std::error_code ec;
    fs::directory_iterator it(paths.recordings(), ec);
    if (ec) return std::nullopt;
    std::vector<fs::path> files;
    // An error partway ends the walk, and the files found until then are still returned; only a
    // folder that can't be opened gives nothing.
    for (const auto end = fs::directory_iterator(); it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path& path = it->path();
        if (path.filename().string().starts_with('.')) continue;
        std::error_code statusError;
        // A link is not a regular file: what it points at may lie anywhere.
        if (!fs::is_regular_file(it->symlink_status(statusError)) || statusError) continue;
        files.push_back(path);
    }
    // A fixed order, so recovered records with equal dates always follow each other alike.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

std::string IndexLoad::report() const {
    // Tested first, because a blocked load may have no `setAside` and would otherwise be reported
    // as read.
    if (writesBlocked)
        return "The notes index could not be read, so it is left as it is and nothing is saved over it this launch.";
    if (!setAside) return "The notes index was read.";
    std::string text = "The notes index could not be read whole. It was kept as " + setAside->filename().string() +
                       ", and " + std::to_string(recordings.size()) + " notes were recovered from it";
    if (unreadableRecords >= 1) text += "; " + std::to_string(unreadableRecords) + " could not be read";
    return text + ".";
}

bool IndexLoad::operator==(const IndexLoad& other) const {
    // `pieces` takes no part: two loads with the same records are equal however their bytes are
    // held.
    return recordings == other.recordings && setAside == other.setAside &&
           unreadableRecords == other.unreadableRecords && writesBlocked == other.writesBlocked;
}

std::optional<std::vector<LossyRecord>> LossyRecord::decodeArray(std::string_view bytes) {
    auto elements = RecordingIndexCodec::decodeEachRecord(bytes);
    // Nothing when the bytes can't be split into elements at all. An element that splits off but
    // doesn't decode stays in the list without a value, so readIndex() can count it.
    if (!elements) return std::nullopt;
    std::vector<LossyRecord> records;
    records.reserve(elements->size());
    for (auto& element : *elements) records.push_back(LossyRecord{std::move(element)});
    return records;
}

fs::path setAsideURL(const fs::path& indexFile, Date time) {
    return freeSetAsidePath(indexFile, setAsideStamp(time), ".json");
}

IndexLoad readIndex(const fs::path& indexFile, Date now) {
    IndexLoad load;
    std::shared_ptr<const std::string> bytes;
    try {
        bytes = RecordingIndexCodec::readFile(indexFile);
    } catch (const Error&) {
        // The file may still hold good notes that just couldn't be read now, so an empty load must
        // not be saved over it.
        load.writesBlocked = true;
        return load;
    }
    // No bytes and no error is not a failure: the load is empty and saving stays allowed.
    if (!bytes) return load;
    try {
        DecodedIndex decoded = RecordingIndexCodec::decodeIndex(bytes);
        load.recordings = std::move(decoded.records);
        load.pieces = std::move(decoded.pieces);
        renameCategories(load);
        return load;
    } catch (const std::exception&) {
        // Not decodable whole: keep the file under another name before anything else.
    }

    load.setAside = setFileAside(indexFile, setAsideStamp(now), ".json");
    // Without a kept copy, saving salvaged records would destroy the rest of the file, so nothing
    // is salvaged and writes are blocked.
    if (!load.setAside) {
        load.writesBlocked = true;
        return load;
    }
    std::vector<LossyRecord> elements;
    try {
        // Taken from the bytes in memory, since the file has been moved aside by now. A list that
        // can't be split counts as empty, so the report then speaks of 0 notes.
        elements = LossyRecord::decodeArray(*bytes).value_or(std::vector<LossyRecord>{});
    } catch (const std::exception&) {
        elements.clear();
    }
    for (auto& element : elements)
        if (element.value) load.recordings.push_back(std::move(*element.value));
    // Ten elements of which eight decoded give 2.
    load.unreadableRecords = static_cast<int>(elements.size() - load.recordings.size());
    load.pieces.clear();
    renameCategories(load);
    return load;
}

bool isRecoverableAudioName(std::string_view fileName) {
    // "nembit-" also takes the system-audio files of older versions, named "nembit-mac-".
    static constexpr std::array<std::string_view, 4> kPrefixes = {"Nembit_Live_", "nembit-", "Pocket_", "Import_"};
    for (const auto prefix : kPrefixes)
        if (fileName.starts_with(prefix)) return true;
    // 36 characters of UUID and one separator make 37; the length test comes first so that
    // `fileName[36]` exists.
    return fileName.size() >= 37 && isCanonicalUuidString(fileName.substr(0, 36)) &&
           (fileName[36] == '-' || fileName[36] == '.');
}

AudioRecordingSession recoverOrphanAudio(const fs::path& file, Date now) {
    // Read before the header repair, which may write to the file and so move the change time that
    // can serve as its date.
    const FileAttributes attributes = readAttributes(file);
    const Date date = attributes.created.value_or(now);
    const bool plays = repairWavHeader(file);
    double duration = audioDuration(file).value_or(0);
    const bool cardFile = file.filename().string().starts_with("Pocket_");
    // Without a readable length it is estimated from the size. A file of 320044 bytes gives
    // (320044 - 44) / 32000 = 10 seconds; a "Pocket_" file of 40000 bytes gives 40000 / 4000 = 10.
    // A file of 44 bytes or fewer keeps 0.
    if (!(duration > 0) && attributes.size > 44) {
        duration = cardFile ? double(attributes.size) / 4000.0 : double(attributes.size - 44) / 32000.0;
    }

    AudioRecordingSession record;
    record.id = Uuid::random();
    record.title = "Recovered recording - " + localDateTimeText(date);
    record.createdAt = date;
    record.duration = duration;
    record.source = cardFile ? AudioCaptureType::hardwareDump : AudioCaptureType::liveStream;
    record.sourceDeviceName =
        cardFile ? "Pocket card" : "Recovered from this " + std::string(PlatformWording::deviceName);
    record.localAudioURL = file;
    record.sampleRate = 16000;
    record.channelCount = 1;
    record.fileSizeBytes = attributes.size;
    record.category = "Meeting";
    record.summary = recoveredSummaryStart() + std::string(plays ? kPlaysNormally : kIncomplete);
    return record;
}

std::optional<std::vector<AudioRecordingSession>> reconcileRecordingsFolder(
    const std::vector<AudioRecordingSession>& held, const AppPaths& paths) {
    return reconcileRecordingsFolder(held, paths, SystemClock().now());
}

std::optional<std::vector<AudioRecordingSession>> reconcileRecordingsFolder(
    const std::vector<AudioRecordingSession>& held, const AppPaths& paths, Date now,
    const std::map<std::string, Uuid>& awaited) {
    const auto files = listRecordingsFolder(paths);
    // With no files to match, the held records stay untouched, even those whose audio is missing.
    if (!files || files->empty()) return std::nullopt;

    std::map<std::string, fs::path> fileByName;
    for (const auto& file : *files) fileByName[file.filename().string()] = file;

    std::vector<AudioRecordingSession> updated = held;
    for (auto& record : updated) {
        // Matched by file name alone, so a record whose stored folder is out of date finds its
        // file again. This runs before the repairs, because mayChange() judges the corrected path.
        const auto found = fileByName.find(record.localAudioURL.filename().string());
        if (found != fileByName.end() && found->second != record.localAudioURL) record.localAudioURL = found->second;
    }

    for (auto& record : updated) {
        const fs::path& audio = record.localAudioURL;
        // Audio that already opens with frames is never rewritten.
        if (audio.empty() || AudioFileReader::opensWithFrames(audio)) continue;
        if (!mayChange(audio, paths)) {
            std::error_code ec;
            if (fs::exists(audio, ec))
                logLine("RecordingStore", "Left " + audio.string() + " as it is: it is outside the library's folders.");
            continue;
        }
        if (!repairWavHeader(audio)) continue;
        // The old duration stays when the repaired file still gives none.
        if (const auto duration = audioDuration(audio)) record.duration = *duration;
    }

    std::set<std::string> referenced;
    std::set<Uuid> heldIds;
    for (const auto& record : updated) {
        referenced.insert(record.localAudioURL.filename().string());
        heldIds.insert(record.id);
    }
    std::vector<AudioRecordingSession> recovered;
    for (const auto& file : *files) {
        const std::string name = file.filename().string();
        if (referenced.count(name) == 0 && isRecoverableAudioName(name)) {
            recovered.push_back(recoverOrphanAudio(file, now));
            const auto queued = awaited.find(name);
            // A file awaited under a known id takes that id, so what waits for it finds the
            // record. The insert fails when a held record or an earlier recovered one has the id;
            // the random one then stays, and no two records share it.
            if (queued != awaited.end() && heldIds.insert(queued->second).second) recovered.back().id = queued->second;
        }
    }

    // Nothing tells the caller that no record was added or changed.
    if (recovered.empty() && updated == held) return std::nullopt;
    updated.insert(updated.end(), std::make_move_iterator(recovered.begin()), std::make_move_iterator(recovered.end()));
    return updated;
}

} // namespace nembit
