/*
 * Keeps items that sync deleted in a JSON notes file, with their audio in a folder beside it, and
 * brings them back on request. Each change reads the file into slots, alters them and writes the
 * whole list back; a failed read stops the change before anything is written. Audio is linked to
 * its entry only by file name, so moving a file and recording its name are separate steps for the
 * caller: set the audio aside first, then add the entry with the returned name. Calls do no
 * locking of their own, so two overlapping changes could each write back a list that lacks the
 * other's.
 */
#include "library/sync/SyncRemovedStore.h"

#include "base/AppPaths.h"
#include "base/AtomicFile.h"
#include "base/Base64.h"
#include "base/Clock.h"
#include "base/FieldTableJson.h"
#include "base/Log.h"
#include "library/AudioRecordingSession.h"
#include "library/ClientFolder.h"
#include "library/RecordingIndexCodec.h"

#include <algorithm>
#include <cerrno>
#include <set>

namespace nembit {

namespace {

namespace fs = std::filesystem;

struct KindForm {
    static constexpr const char* expected = "a sync kind";
    static std::string_view toText(SyncKind kind) { return toString(kind); }
    static std::optional<SyncKind> fromText(std::string_view text) { return syncKindFromString(text); }
};

// Base64 lets the payload hold any bytes and still be a plain JSON string.
struct PayloadForm {
    static constexpr const char* expected = "Base64 text";
    static std::string toText(const std::string& bytes) { return base64::encode(bytes); }
    static std::optional<std::string> fromText(std::string_view text) { return base64::decode(text); }
};

// Adds only the field table to Entry, so the stored form stays out of the header.
struct StoredEntry : SyncRemovedStore::Entry {
    static constexpr auto fields() {
        using fields::field;
        using E = SyncRemovedStore::Entry;
        return std::tuple{field<KindForm>("kind", &E::kind), field("id", &E::id), field("title", &E::title),
                          field("removedAt", &E::removedAt), field<PayloadForm>("payload", &E::payload),
                          field("audioFile", &E::audioFile)};
    }
};

// Guards the joining of a name to a folder: "../x" would climb out, and a name starting with "/"
// would replace the folder altogether.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

} // namespace

// The file in its order: each element read as an entry, or kept as it stands.
struct SyncRemovedStore::Contents {
    // Without an entry, raw holds the element exactly as parsed, and write() puts it back
    // unchanged.
    struct Slot {
        std::optional<Entry> entry;
        json::Json raw;
    };
    std::vector<Slot> slots;

    // Callable only on a temporary or moved object, because the entries are moved out of the
    // slots.
    std::vector<Entry> entries() && {
        std::vector<Entry> out;
        out.reserve(slots.size());
        for (auto& slot : slots)
            if (slot.entry) out.push_back(std::move(*slot.entry));
        return out;
    }
    // The new entries go first in the given order and the unreadable ones follow: slots [A, raw,
    // B] replaced by [C] become [C, raw].
    void replaceEntries(const std::vector<Entry>& list) {
        std::erase_if(slots, [](const Slot& slot) { return slot.entry.has_value(); });
        std::vector<Slot> kept;
        for (const auto& entry : list) kept.push_back({entry, {}});
        slots.insert(slots.begin(), kept.begin(), kept.end());
    }
    // Removes every entry with the id. Unreadable slots have no known id and are never matched.
    void drop(const Uuid& id) {
        std::erase_if(slots, [&](const Slot& slot) { return slot.entry && slot.entry->id == id; });
    }
};

SyncRemovedStore::SyncRemovedStore(fs::path notesFile, fs::path audioDirectory)
    : notesFile_(std::move(notesFile)), audioDirectory_(std::move(audioDirectory)) {}

SyncRemovedStore SyncRemovedStore::atDefaultPlaces(const AppPaths& paths) {
    return SyncRemovedStore(paths.applicationSupport() / "Sync" / "removed-by-sync.json",
                            paths.documents() / "Removed by sync");
}

// A missing file gives an empty list, which may be written. Nothing is returned only when writing
// could destroy content that is still there, so callers must not write then.
std::optional<SyncRemovedStore::Contents> SyncRemovedStore::read() const {
    Contents contents;
    std::optional<std::string> bytes;
    try {
        bytes = readFileIfExists(notesFile_);
    } catch (const Error&) {
        return std::nullopt;
    }
    if (!bytes) return contents;
    json::Json array;
    try {
        array = json::parse(*bytes);
    } catch (const std::exception&) {
    }
    // Text that does not parse leaves the array at its default value and takes this path too.
    if (!array.is_array()) {
        // Kept for whoever can read it; the list starts again beside it.
        const auto aside = setFileAside(notesFile_, fileTimeStamp(Clock::system().now()), ".json");
        // The old file is still in place, so an empty list must not be returned: the next write
        // would replace it.
        if (!aside) return std::nullopt;
        logLine("Sync", "the removed notes could not be read and were moved to " + aside->filename().string());
        return contents;
    }
    for (auto& element : array) {
        Contents::Slot slot;
        try {
            StoredEntry entry;
            if (!element.is_object()) json::wrongForm("an object");
            fields::decodeFields(element, entry);
            // Set only after the whole element has decoded, so a half-read entry never gets into
            // the list.
            slot.entry = static_cast<const Entry&>(entry);
        } catch (const std::exception&) {
            slot.raw = std::move(element);
        }
        contents.slots.push_back(std::move(slot));
    }
    return contents;
}

// Slots are written in their order. Any exception is logged and becomes false, so callers need no
// handler of their own.
bool SyncRemovedStore::write(const Contents& contents) const {
    try {
        json::Json array = json::Json::array();
        for (const auto& slot : contents.slots) {
            if (!slot.entry) {
                array.push_back(slot.raw);
                continue;
            }
            json::Json object = json::Json::object();
            fields::encodeFields(object, StoredEntry{*slot.entry});
            array.push_back(std::move(object));
        }
        // The folder must exist before the file is written, as on the first save.
        createPrivateFolders(notesFile_.parent_path());
        writeFileAtomically(notesFile_, json::dump(array));
        return true;
    } catch (const std::exception& e) {
        logLine("Sync", std::string("could not keep a removed note: ") + e.what());
        return false;
    }
}

// A file that cannot be read shows as an empty list. Since this goes through read(), merely
// listing can move a broken file aside.
std::vector<SyncRemovedStore::Entry> SyncRemovedStore::entries() const {
    auto out = read().value_or(Contents{}).entries();
    std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.removedAt > b.removedAt; });
    return out;
}

// The list replaces all readable entries, so one that the caller leaves out is gone from the file.
bool SyncRemovedStore::save(const std::vector<Entry>& list) const {
    auto contents = read();
    if (!contents) {
        logLine("Sync", "could not keep a removed note: " + notesFile_.filename().string() + " could not be read");
        return false;
    }
    contents->replaceEntries(list);
    return write(*contents);
}

bool SyncRemovedStore::add(const Entry& entry) const {
    auto contents = read();
    if (!contents) {
        logLine("Sync", "could not keep a removed note: " + notesFile_.filename().string() + " could not be read");
        return false;
    }
    // Dropping first keeps one entry per id; the new one goes to the end of the file.
    contents->drop(entry.id);
    contents->slots.push_back({entry, {}});
    return write(*contents);
}

// The folder is encoded before the file is touched, so a failure there leaves the notes as they
// were.
bool SyncRemovedStore::keepFolder(const ClientFolder& folder, Date at) const {
    std::string payload;
    try {
        payload = json::dump(json::encode(folder));
    } catch (const std::exception& e) {
        logLine("Sync", "could not keep a removed note: " + std::string(e.what()));
        return false;
    }
    return add({SyncKind::folder, folder.id, folder.name, at, std::move(payload), std::nullopt});
}

bool SyncRemovedStore::keepPayload(SyncKind kind, const Uuid& id, const std::string& title, std::string payload,
                                   Date at) const {
    return add({kind, id, title, at, std::move(payload), std::nullopt});
}

// The move comes before any entry names the file. Until the caller stores the returned name,
// looseAudio() counts it.
std::optional<std::string> SyncRemovedStore::setAsideAudio(const fs::path& file) const {
    std::error_code ec;
    if (!fs::exists(file, ec)) return std::nullopt;
    const std::string name = file.filename().string();
    try {
        createPrivateFolders(audioDirectory_);
    } catch (const Error& e) {
        logLine("Sync", "could not set aside " + name + ": " + e.what());
        return std::nullopt;
    }
    fs::path destination = audioDirectory_ / name;
    bool moved = moveWithoutReplacing(file, destination);
    // errno belongs to the move just tried, so no other call may come between. A taken name gets a
    // random prefix, "a.m4a" becoming "<uuid>-a.m4a", and one more try; other errors are not
    // retried.
    if (!moved && errno == EEXIST) {
        destination = audioDirectory_ / (Uuid::random().toString() + "-" + name);
        moved = moveWithoutReplacing(file, destination);
    }
    if (!moved) {
        logLine("Sync", "could not set aside " + name + ": " + std::error_code(errno, std::generic_category()).message());
        return std::nullopt;
    }
    // Only the bare name is returned, the form that storedAudio() accepts later.
    return destination.filename().string();
}

std::optional<fs::path> SyncRemovedStore::storedAudio(const std::string& storedName) const {
    if (!isPlainName(storedName)) return std::nullopt;
    const fs::path source = audioDirectory_ / storedName;
    if (!isInsideFolder(source, audioDirectory_)) return std::nullopt;
    return source;
}

// When any check or the move fails, the result is nothing and the file stays in the audio folder.
std::optional<fs::path> SyncRemovedStore::moveBack(const std::string& storedName, const fs::path& destination) const {
    const auto source = storedAudio(storedName);
    std::error_code ec;
    // symlink_status does not follow links, so a link in the audio folder is refused even if it
    // leads to a regular file.
    if (!source || !fs::is_regular_file(fs::symlink_status(*source, ec))) return std::nullopt;
    // A dangling link also counts as taken here, which a plain exists(destination) would miss.
    if (fs::exists(fs::symlink_status(destination, ec))) return std::nullopt;
    try {
        createPrivateFolders(destination.parent_path());
    } catch (const Error&) {
        return std::nullopt;
    }
    // A link cannot be replaced between the check and the move: a hard link fails on any existing name.
    if (!moveWithoutReplacing(*source, destination)) return std::nullopt;
    return destination;
}

// The list is read before `take` runs and written after it, so `take` must not change this store's
// notes: its changes would be overwritten.
bool SyncRemovedStore::takeEntry(const Uuid& id, const std::function<bool(const Entry&)>& take) const {
    auto contents = read();
    if (!contents) return false;
    const auto it = std::find_if(contents->slots.begin(), contents->slots.end(),
                                 [&](const Contents::Slot& slot) { return slot.entry && slot.entry->id == id; });
    // Both an unknown id and a refusal by `take` leave before the write, so the file is untouched.
    if (it == contents->slots.end() || !take(*it->entry)) return false;
    contents->drop(id);
    write(*contents);
    return true;
}

// The entry is given up even if its audio could not be moved; that audio then stays in the folder
// and counts as loose. A recording payload that does not decode just gives no attachment names.
std::optional<SyncRemovedStore::Reclaimed> SyncRemovedStore::reclaim(const Uuid& id,
                                                                     const std::optional<fs::path>& destination) const {
    std::error_code ec;
    if (!fs::exists(notesFile_, ec)) return std::nullopt;
    std::optional<Reclaimed> out;
    takeEntry(id, [&](const Entry& entry) {
        Reclaimed reclaimed;
        if (entry.kind == SyncKind::recording) {
            try {
                const auto record = RecordingIndexCodec::decodeRecord(entry.payload);
                reclaimed.attachmentFileNames = record.attachmentFileNames.value_or(std::vector<std::string>{});
            } catch (const std::exception&) {
            }
        }
        if (entry.audioFile && destination) reclaimed.audio = moveBack(*entry.audioFile, *destination);
        out = std::move(reclaimed);
        return true;
    });
    return out;
}

// Only the audio is moved; the entry stays in the notes, so dropping it is left to the caller, for
// example by running this inside takeEntry().
std::optional<AudioRecordingSession> SyncRemovedStore::restoreRecording(const Entry& entry,
                                                                        const fs::path& recordingsFolder,
                                                                        const std::optional<fs::path>& localAudio,
                                                                        Date now) const {
    AudioRecordingSession record;
    try {
        record = RecordingIndexCodec::decodeRecord(entry.payload);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    record.id = entry.id;
    std::optional<fs::path> destination;
    // A local copy sets the place. If a file still lies there, moveBack() refuses and the record
    // points to that copy; if it is gone, the set-aside audio fills the gap.
    if (localAudio) {
        record.localAudioURL = *localAudio;
        destination = localAudio;
    } else if (entry.audioFile) {
        const std::string name = record.localAudioURL.filename().string();
        // The name comes from the stored payload, so it is checked before it is joined to the
        // recordings folder. Without a usable name the audio is not moved.
        if (isPlainName(name)) {
            destination = recordingsFolder / name;
            std::error_code ec;
            // If "a.m4a" is taken by another file, the audio goes to "<entry id>-a.m4a" instead.
            if (fs::exists(fs::symlink_status(*destination, ec)))
                destination = recordingsFolder / (entry.id.toString() + "-" + name);
        }
    }
    if (entry.audioFile && destination) {
        if (const auto moved = moveBack(*entry.audioFile, *destination)) {
            // Path and size change only after a successful move, so a failed one leaves the record
            // without a false location. If the size cannot be read, the stored one stays.
            record.localAudioURL = *moved;
            if (const auto size = fileSizeOfItem(*moved)) record.fileSizeBytes = static_cast<std::int64_t>(*size);
        }
    }
    record.updatedAt = now;
    return record;
}

std::optional<ClientFolder> SyncRemovedStore::restoreFolder(const Entry& entry, Date now) {
    try {
        auto folder = json::decode<ClientFolder>(json::parse(entry.payload));
        folder.updatedAt = now;
        return folder;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Names are gathered first, then each item in the folder is checked against them. Audio named only
// by an unreadable entry counts as loose, as that name is not known here.
SyncRemovedStore::LooseAudio SyncRemovedStore::looseAudio() const {
    std::set<std::string> named;
    for (const auto& entry : entries())
        if (entry.audioFile) named.insert(*entry.audioFile);
    LooseAudio loose;
    std::error_code ec;
    fs::directory_iterator it(audioDirectory_, ec);
    // A folder that does not exist yet lands here and means no loose audio.
    if (ec) return {};
    for (const auto& item : it) {
        const std::string name = item.path().filename().string();
        if (named.count(name)) continue;
        ++loose.count;
        // An item whose size cannot be read still counts as one, with 0 bytes.
        loose.bytes += fileSizeOfItem(item.path()).value_or(0);
    }
    return loose;
}

bool SyncRemovedStore::isEmpty() const { return entries().empty() && looseAudio().count == 0; }

// Unreadable entries go too, as the whole notes file is deleted. Errors are ignored, so a caller
// who needs certainty can ask isEmpty() afterwards.
void SyncRemovedStore::empty() const {
    std::error_code ec;
    fs::remove_all(audioDirectory_, ec);
    fs::remove(notesFile_, ec);
}

// The error_code overload keeps a missing file from throwing; an empty file gives 0, not nothing.
std::optional<std::uintmax_t> fileSizeOfItem(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec) return std::nullopt;
    return size;
}

} // namespace nembit
