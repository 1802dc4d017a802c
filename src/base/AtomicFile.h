#pragma once

#include "base/Error.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

// A save that failed: "Could not save <file name>: <reason>."
class SaveError : public Error {
public:
    // `errorNumber` is the system's error of the call that failed, 0 when none.
    SaveError(const std::string& fileName, std::string reason, int errorNumber = 0)
        : Error("Could not save " + fileName + ": " + reason + "."), reason_(std::move(reason)),
          errorNumber_(errorNumber) {}
    static constexpr const char* kDiskFull = "the disk is full";
    // Lower case, without a full stop: "the disk is full".
    const std::string& reason() const { return reason_; }
    bool diskFull() const { return reason_ == kDiskFull; }
    // Whether the folder refused the write: its permissions, or a disk mounted read-only.
    bool folderNotWritable() const;

private:
    std::string reason_;
    int errorNumber_ = 0;
};

// Writes `bytes` to `path` atomically: a temporary file in the same folder,
// flushed to disk, then renamed over the target. Creates missing folders.
// Throws SaveError naming the file when anything fails; the target is then
// untouched.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);
// Told each stretch of the pieces once it is in the file, so pages mapped from
// another file may be let go of as the writing goes, not all held at its end.
using WrittenStretch = std::function<void(std::string_view stretch)>;
// The same for a file made of several pieces written one after the other, so
// a large file need not be joined in memory first.
void writeFileAtomically(const std::filesystem::path& path, const std::vector<std::string_view>& pieces,
                         const WrittenStretch& written = {});
// A file written whole beside `path` and flushed to disk, that takes the
// place of `path` only on commit(): the writer decides at the last moment
// whether it still should. One never committed is removed.
class PreparedFile {
public:
    // Throws SaveError naming the file, as writeFileAtomically() does.
    PreparedFile(std::filesystem::path path, const std::vector<std::string_view>& pieces,
                 const WrittenStretch& written = {});
    ~PreparedFile();
    PreparedFile(const PreparedFile&) = delete;
    PreparedFile& operator=(const PreparedFile&) = delete;
    // Renames it over `path`; throws SaveError, and `path` is then untouched.
    void commit();

private:
    std::filesystem::path path_;
    std::filesystem::path temporary_;
};
// Copies the file at `from` to `to` the same way, into a folder that must
// exist: `to` is replaced only once the copy is whole. Throws SaveError.
void copyFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to);
// Whether a failure with `err` while writing in `folder` means its disk is full.
bool isDiskFull(const std::filesystem::path& folder, int err);
// A temporary file's path beside `path`: "." + its name + `tail`, the name cut
// between characters so that the whole fits the file system's name limit.
std::filesystem::path temporaryPathBeside(const std::filesystem::path& path, std::string_view tail);

// The user's data is private: folders 0700, files 0600.
// Creates `folder` and any missing parents as private folders (existing ones
// are left as they are); throws nembit::Error with a sentence naming it.
void createPrivateFolders(const std::filesystem::path& folder);
// Takes the group's and others' rights from `root` and everything under it,
// links not followed; what cannot be changed is left as it is.
void makeTreePrivate(const std::filesystem::path& root);
// Removes the temporary files of interrupted saves under `root`; gives how
// many were removed. One named with its writer's pid (".<name>.tmp-<pid>-XXXXXX")
// goes at once unless that process is a live copy of this app or the file is
// locked; one without (".<name>.tmp-XXXXXX", from older versions) goes once it
// was last written more than `minutes` before `now` (seconds since the Unix epoch).
int removeStaleSaveTemporaries(const std::filesystem::path& root, double nowUnixSeconds, int minutes);

// The whole file, or nothing when it does not exist. Throws nembit::Error when
// it exists but cannot be read.
std::optional<std::string> readFileIfExists(const std::filesystem::path& path);

// The first free "<stem>.unreadable-<stamp><extension>" beside `path`, then
// "...-2<extension>", "...-3<extension>" and so on.
std::filesystem::path freeSetAsidePath(const std::filesystem::path& path, std::string_view stamp,
                                       std::string_view extension);

// Moves an unreadable file aside to `freeSetAsidePath` and returns the new
// path; nothing when it could not be moved. An existing file is never
// replaced, even one that appears while the name is chosen.
std::optional<std::filesystem::path> setFileAside(const std::filesystem::path& path, std::string_view stamp,
                                                  std::string_view extension);

// Renames `from` to `to` unless something lies at `to`, links included,
// even something that appears meanwhile; false with errno set otherwise.
bool moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);
// Whether `candidate`, with symlinks and ".." resolved, lies inside `folder`.
// Used before deleting, moving or repairing a path that came from outside.
bool isInsideFolder(const std::filesystem::path& candidate, const std::filesystem::path& folder);

} // namespace nembit
