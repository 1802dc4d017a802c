/*
 * Finds audio files on mounted volumes by walking the folders under the user's mount roots.
 * forCurrentUser picks those roots, and scanVolumes takes each volume in them, skipping internal
 * disks unless the volume's name contains "pocket". isInternal decides this by tracing the mount
 * point through the mount table to its block device. File system errors are taken as error codes
 * and lead to a skipped entry or a shorter walk. The result is sorted once, after the last volume.
 */
#include "pocket/transfer/PocketUSBImporter.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <pwd.h>
#include <unistd.h>

namespace nembit {

namespace fs = std::filesystem;

std::string PocketUSBScanPlaces::currentUserName() {
    if (const char* user = std::getenv("USER"); user && *user) return user;
    // Started without a login environment (a service, a desktop file, sudo -E): ask the account database.
    std::vector<char> buffer(16384);
    // The entry's strings point into the buffer, so the name is copied into the returned string
    // while the buffer still exists. An entry too large for it makes the call fail, and the name
    // comes back empty.
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return {};
}

PocketUSBScanPlaces PocketUSBScanPlaces::forCurrentUser(const std::vector<fs::path>& mediaFolders) {
    PocketUSBScanPlaces places;
    const std::string user = currentUserName();
    // The name becomes one path component. A slash or ".." would lead out of the media folder:
    // "/media" with ".." is the root folder.
    if (user.empty() || user.find('/') != std::string::npos || user == "." || user == "..") return places;
    for (const fs::path& folder : mediaFolders) {
        const fs::path root = folder / user;
        std::error_code ec;
        if (fs::is_directory(root, ec)) places.mountRoots.push_back(root);
    }
    return places;
}

namespace PocketUSBImporter {

namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Mount table fields escape space, tab, newline and backslash as octal.
std::string unescaped(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Needs three more characters after the backslash. In "My\040Card" the digits 040 are
        // octal for 32, a space, and the index skips past them; a backslash without three octal
        // digits is kept as it is.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out.push_back(static_cast<char>(std::stoi(digits, nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// The device a mount point's file system comes from, per the mount table.
std::optional<std::string> mountSource(const fs::path& mountPoint, const fs::path& mountInfo) {
    std::ifstream in(mountInfo);
    std::string line;
    std::optional<std::string> source;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string field; fields >> field;) f.push_back(field);
        // The number of fields before the lone "-" varies, so the source is found from the dash,
        // two places after it, while the mount point is at the fixed index 4.
        const auto dash = std::find(f.begin(), f.end(), "-");
        if (f.size() < 5 || dash == f.end() || std::distance(dash, f.end()) < 3) continue;
        // The last mount on a point is the one seen there.
        if (fs::path(unescaped(f[4])) == mountPoint) source = unescaped(*(dash + 2));
    }
    return source;
}

// A file that is missing or cannot be read counts as not "1".
bool readsOne(const fs::path& file) {
    std::ifstream in(file);
    std::string value;
    return (in >> value) && value == "1";
}

} // namespace

// Entries are lower case and without the dot, so a caller must bring an extension into that form
// before looking it up.
const std::set<std::string>& audioExtensions() {
    static const std::set<std::string> extensions = {"mp3", "wav", "m4a", "aac", "caf", "flac", "aiff"};
    return extensions;
}

bool isInternal(const fs::path& mountPoint, const PocketUSBScanPlaces& places) {
    const auto source = mountSource(mountPoint, places.mountInfo);
    if (!source || !source->starts_with("/dev/")) return false; // not told: counts as not internal
    const std::string name = fs::path(*source).filename().string();
    std::error_code ec;
    // The entry is resolved to its real path because that path shows the bus and the parent disk.
    // "/dev/sdb1" is looked up as "sdb1"; if that has a "partition" file, the folder above, "sdb",
    // is the disk.
    const fs::path device = fs::canonical(places.blockDevices / name, ec);
    if (ec) return false;
    // A partition's disk is the folder it sits in.
    const fs::path disk = fs::exists(device / "partition", ec) ? device.parent_path() : device;
    const bool onUsb = disk.string().find("/usb") != std::string::npos;
    // Both signs are needed, since many USB drives report themselves as not removable.
    return !readsOne(disk / "removable") && !onUsb;
}

std::vector<USBVolumeAudioFile> scanVolumes(const PocketUSBScanPlaces& places) {
    std::vector<USBVolumeAudioFile> found;
    for (const auto& root : places.mountRoots) {
        std::error_code ec;
        fs::directory_iterator volumes(root, ec);
        if (ec) continue;
        for (const auto end = fs::directory_iterator(); volumes != end; volumes.increment(ec)) {
            if (ec) break;
            const fs::path volume = volumes->path();
            const std::string name = volume.filename().string();
            if (name.starts_with('.')) continue;
            std::error_code statusError;
            if (!fs::is_directory(volumes->symlink_status(statusError)) || statusError) continue;
            // The name check lets through a volume judged internal, in any letter case, such as
            // "POCKET".
            if (isInternal(volume, places) && lowered(name).find("pocket") == std::string::npos) continue;
            // Links are never followed, so a loop or a link out of the volume goes nowhere.
            fs::recursive_directory_iterator walk(volume, fs::directory_options::skip_permission_denied, ec);
            if (ec) continue;
            std::size_t examined = 0;
            for (const auto stop = fs::recursive_directory_iterator(); walk != stop; walk.increment(ec)) {
                if (ec) break;
                // Folders, hidden entries and files of other kinds count too, so the limit bounds
                // the work and not the number of results. Files found before it is reached are
                // kept.
                if (++examined > entriesPerVolume) break;
                const fs::path& path = walk->path();
                if (path.filename().string().starts_with('.')) {
                    // Keeps the walk out of a hidden folder; for a plain file it changes nothing.
                    walk.disable_recursion_pending();
                    continue;
                }
                std::string extension = path.extension().string();
                if (extension.size() < 2) continue;
                if (!audioExtensions().count(lowered(extension.substr(1)))) continue;
                std::error_code fileError;
                // The status of the link itself is tested, so a link to an audio file is not
                // listed.
                if (!fs::is_regular_file(walk->symlink_status(fileError)) || fileError) continue;
                const auto size = fs::file_size(path, fileError);
                if (fileError || size == 0) continue;
                std::optional<Date> modified;
                const auto time = fs::last_write_time(path, fileError);
                // A file whose time cannot be read is still listed, without a date.
                if (!fileError) {
                    const auto since = std::chrono::duration<double>(
                        std::chrono::file_clock::to_sys(time).time_since_epoch());
                    modified = Date::fromUnixSeconds(since.count());
                }
                found.emplace_back(path, name, static_cast<std::int64_t>(size), modified);
            }
        }
    }
    // Dated files come first, newest at the top, and undated ones follow. Two undated files
    // compare as equal and keep the order of the walk.
    std::stable_sort(found.begin(), found.end(), [](const USBVolumeAudioFile& a, const USBVolumeAudioFile& b) {
        if (a.modifiedAt && b.modifiedAt) return *a.modifiedAt > *b.modifiedAt;
        return a.modifiedAt.has_value() && !b.modifiedAt.has_value();
    });
    return found;
}

} // namespace PocketUSBImporter

} // namespace nembit
