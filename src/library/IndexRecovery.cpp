#include "library/IndexRecovery.h"

#include "base/AppPaths.h"
#include "base/Error.h"
#include "base/Json.h"
#include "notes/TemplateNames.h"

namespace nembit {

namespace {

// Old built-in template names become their current ones; a renamed record is encoded again.
void renameCategories(IndexLoad& load) {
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

} // namespace

std::string IndexLoad::report() const {
    if (writesBlocked)
        return "The notes index could not be read, so it is left as it is and nothing is saved over it this launch.";
    if (!setAside) return "The notes index was read.";
    std::string text = "The notes index could not be read whole. It was kept as " + setAside->filename().string() +
                       ", and " + std::to_string(recordings.size()) + " notes were recovered from it";
    if (unreadableRecords >= 1) text += "; " + std::to_string(unreadableRecords) + " could not be read";
    return text + ".";
}

bool IndexLoad::operator==(const IndexLoad& other) const {
    return recordings == other.recordings && setAside == other.setAside &&
           unreadableRecords == other.unreadableRecords && writesBlocked == other.writesBlocked;
}

IndexLoad readIndex(const std::filesystem::path& indexFile, Date /*now*/) {
    IndexLoad load;
    std::shared_ptr<const std::string> bytes;
    try {
        bytes = RecordingIndexCodec::readFile(indexFile);
    } catch (const Error&) {
        load.writesBlocked = true;
        return load;
    }
    if (!bytes) return load;
    try {
        DecodedIndex decoded = RecordingIndexCodec::decodeIndex(std::move(bytes));
        load.recordings = std::move(decoded.records);
        load.pieces = std::move(decoded.pieces);
    } catch (const json::DecodeError&) {
        load.writesBlocked = true;
        return load;
    }
    renameCategories(load);
    return load;
}

std::optional<std::vector<AudioRecordingSession>> reconcileRecordingsFolder(
    const std::vector<AudioRecordingSession>& /*held*/, const AppPaths& /*paths*/) {
    return std::nullopt;
}

} // namespace nembit
