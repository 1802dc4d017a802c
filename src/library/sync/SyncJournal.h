#pragma once

#include "base/Date.h"
#include "base/SaveRetry.h"
#include "library/sync/SyncKind.h"
#include "library/sync/SyncLocalChange.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

// The local changes made while no sync engine listens, one file per library
// owner ("journal-<owner>.json" in the Sync folder), replayed into the
// engine's bookkeeping at its next scan. Every operation reads the file anew.
// Main thread.
class SyncJournal {
public:
    struct Entry {
        SyncKind kind = SyncKind::recording;
        std::map<std::string, Date> keys;
        std::map<std::string, std::map<std::string, Date>> removed;
        std::map<std::string, std::map<std::string, Date>> added;
        std::optional<Date> deletedAt;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    using Entries = std::map<std::string, Entry>;

    SyncJournal() = default;
    explicit SyncJournal(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}

    static constexpr std::string_view unownedName = "unowned";
    // The journal of an owner tag in `syncFolder`; a tag that is not a safe
    // file name gives a journal without a file.
    static SyncJournal forOwner(const std::filesystem::path& syncFolder, std::string_view ownerTag);

    const std::optional<std::filesystem::path>& file() const { return file_; }

    // Entry by entry: an entry that does not decode costs only itself. A file
    // with such an entry, or one that does not decode at all, is first copied
    // aside ("journal-<owner>.unreadable-<stamp>.json") and reported, so its
    // bytes are never lost; a file that cannot be read is left alone and
    // blocks writes.
    Entries load(Date now) const;
    // Writes the whole map atomically (0600); false, with a console line, on failure.
    bool write(const Entries& entries) const;
    void erase() const;
    // Adds the changes to the file; what went wrong when they are not in it.
    std::optional<SaveFailure> record(const std::vector<SyncLocalChange>& changes, Date now) const;
    void forget(const std::set<std::string>& keys, Date now) const;
    // The journals of other owners in the same folder, in listing order.
    std::vector<SyncJournal> others() const;
    // Moves the source's entries into the target, merging an item present in
    // both by the later time of each field, and erases the source once written.
    static void adopt(const SyncJournal& source, const SyncJournal& target, Date now);
    static Entries fold(const std::vector<SyncLocalChange>& changes, Entries entries);
    // Merges `from` into `into` per key, the later time of each field winning.
    static void mergeEntry(Entry& into, const Entry& from);

private:
    struct Loaded;
    Loaded read(Date now) const;
    std::optional<SaveFailure> save(const Entries& entries) const;

    std::optional<std::filesystem::path> file_;
};

} // namespace nembit
