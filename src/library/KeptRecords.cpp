/*
 * Writes a recording's encoded record to a small fallback file and gathers such files again later.
 * keep() tries the paths from places() in turn, and read() scans the folders those paths lie in,
 * so the name patterns here must match what places() builds. No state is held between calls: the
 * files are the only link, and nothing here deletes them.
 */
#include "library/KeptRecords.h"

#include "base/AppPaths.h"
#include "base/AtomicFile.h"
#include "base/Error.h"
#include "base/Log.h"
#include "library/RecordingIndexCodec.h"

#include <algorithm>
#include <map>

namespace nembit {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBesideAudio = ".unsaved.json";

fs::path settingsPlace(const AppPaths& paths) { return paths.configRoot() / "Unsaved recordings"; }

bool isKeptBesideAudio(const std::string& name) {
    // Leading dot, at least one character, then the 13-character suffix: ".a.unsaved.json" (15)
    // passes, "..unsaved.json" (14) does not.
    return name.size() > kBesideAudio.size() + 1 && name.front() == '.' && name.ends_with(kBesideAudio);
}

bool isKeptInSettings(const std::string& name) { return name.front() != '.' && name.ends_with(".json"); }

// The regular files of `folder` whose names `wanted` takes; none when it cannot be listed.
template <typename Wanted>
std::vector<fs::path> filesIn(const fs::path& folder, Wanted wanted) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A failed step ends the loop, and the files found so far are still returned.
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code statusError;
        // symlink_status does not follow links, so a link to a regular file is skipped too.
        if (!fs::is_regular_file(it->symlink_status(statusError)) || statusError) continue;
        if (wanted(it->path().filename().string())) out.push_back(it->path());
    }
    return out;
}

} // namespace

std::vector<fs::path> KeptRecords::places(const AppPaths& paths, const AudioRecordingSession& record) {
    std::vector<fs::path> out;
    const fs::path& audio = record.localAudioURL;
    // read() looks beside audio in these two folders only; a file kept next to audio elsewhere
    // would not be found again.
    if (!audio.empty() && (isInsideFolder(audio, paths.recordings()) || isInsideFolder(audio, paths.dictations())))
        out.push_back(temporaryPathBeside(audio, kBesideAudio));
    out.push_back(settingsPlace(paths) / (record.id.toString() + ".json"));
    return out;
}

std::optional<fs::path> KeptRecords::keep(const AppPaths& paths, const AudioRecordingSession& record,
                                          std::string_view bytes) {
    for (const auto& place : places(paths, record)) {
        try {
            writeFileAtomically(place, bytes);
            logLine("RecordingStore", "kept \"" + record.title + "\" in " + place.string() + " for the next start");
            // A copy from an earlier call may remain in the other place, which is why read()
            // merges files by id.
            return place;
        } catch (const Error& e) {
            logLine("RecordingStore", "could not keep \"" + record.title + "\" there: " + e.what());
        }
    }
    return std::nullopt;
}

std::vector<KeptRecords::Kept> KeptRecords::read(const AppPaths& paths) {
    std::vector<fs::path> files = filesIn(paths.recordings(), isKeptBesideAudio);
    for (auto& file : filesIn(paths.dictations(), isKeptBesideAudio)) files.push_back(std::move(file));
    for (auto& file : filesIn(settingsPlace(paths), isKeptInSettings)) files.push_back(std::move(file));
    // The newest first, so that an id kept twice comes back as it was last kept.
    std::vector<std::pair<fs::file_time_type, fs::path>> dated;
    for (auto& file : files) {
        std::error_code ec;
        // std::move is only a cast here, so the time is read before the pair takes the path. A
        // failed read gives the minimum time, which sorts last.
        dated.emplace_back(fs::last_write_time(file, ec), std::move(file));
    }
    std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<Kept> kept;
    std::map<Uuid, std::size_t> byId;
    for (auto& [when, file] : dated) {
        try {
            const auto bytes = readFileIfExists(file);
            if (!bytes) continue;
            AudioRecordingSession record = RecordingIndexCodec::decodeRecord(*bytes);
            // Files for ids A, B, A, newest first, give two entries: A with both its files, and B.
            // The older A's content is dropped.
            if (const auto known = byId.find(record.id); known != byId.end()) {
                kept[known->second].files.push_back(file);
                continue;
            }
            // Must precede the push: size() is then the new entry's index, and record.id has not
            // been moved from yet. An index stays valid when the vector grows.
            byId.emplace(record.id, kept.size());
            kept.push_back({std::move(record), {file}});
        } catch (const Error& e) {
            logLine("RecordingStore", "left " + file.string() + " as it is: it could not be read (" + e.what() + ")");
        }
    }
    return kept;
}

} // namespace nembit
