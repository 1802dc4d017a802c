#pragma once

#include "base/Uuid.h"
#include "library/AudioRecordingSession.h"
#include "library/LocaleSearch.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nembit {

// The library's text search: the trimmed query, as one piece, inside the title,
// summary, transcript, calendar title or a to-do's task or owner; ignoring case
// under the user's locale but not accents.
class NotesSearch {
public:
    static constexpr std::string_view placeholder = "Search notes, transcripts, to-dos and meetings";

    static bool matches(const AudioRecordingSession& recording, std::string_view query);
    static bool matches(const AudioRecordingSession& recording, std::string_view query, const LocaleSearch& search);
    // The same for a query trimmed and folded by `search` already.
    static bool matchesFolded(const AudioRecordingSession& recording, std::string_view needle, const LocaleSearch& search);

    // The category of the built-in template with that name (after an old name
    // is renamed to its current one); nothing for any other name.
    static std::optional<std::string> templateCategory(std::string_view templateName);
};

// The searched texts of a whole library, folded once per recording so that a
// keystroke only scans: refresh it when the recordings change, then ask for
// each query. Main thread; a refresh re-folds only the recordings that changed.
// The answers to the last few queries are kept until a refresh changes
// anything: a query typed on looks only among the recordings its start found,
// and one taken back is answered at once.
class NotesSearchIndex {
    struct Entry;
    using Entries = std::vector<std::shared_ptr<const Entry>>;

public:
    // Room for the texts a snapshot copies, made on a thread where faulting
    // in its pages holds up no frame: the thread that fills it then only copies.
    class Room {
    public:
        Room() = default;
        explicit Room(std::size_t size);
        Room(Room&& other) noexcept;
        Room& operator=(Room&& other) noexcept;
        std::size_t size() const { return size_; }

    private:
        friend class NotesSearchIndex;
        std::unique_ptr<char[]> bytes_;
        std::size_t size_ = 0;
    };

    // A refresh whose folding is done on another thread: the texts that
    // changed, copied on the recordings' own thread, and the entries that stay.
    class Snapshot {
    public:
        Snapshot();
        ~Snapshot();
        Snapshot(Snapshot&&) noexcept;
        Snapshot& operator=(Snapshot&&) noexcept;
        // Folds the copied texts, on any thread, and lets their room go there;
        // answers the query it was taken with there too. False when `stop` came first.
        bool fold(const std::atomic<bool>* stop = nullptr);
        // What the index held before it took this in, to be let go of where the caller likes.
        Entries takeReleased() { return std::move(released_); }

    private:
        friend class NotesSearchIndex;
        struct Item;
        std::vector<Item> items_;
        Room room_;
        // Where each copied text ends in `room_`.
        std::vector<std::size_t> ends_;
        LocaleSearch search_;
        std::uint64_t generation_ = 0;
        bool changed_ = false;
        Entries released_;
        // The query to answer once folded (folded itself then), and its answer.
        std::string query_;
        std::optional<std::vector<bool>> answer_;
    };

    explicit NotesSearchIndex(const LocaleSearch* search = nullptr);
    ~NotesSearchIndex();
    NotesSearchIndex(NotesSearchIndex&&) noexcept;
    NotesSearchIndex& operator=(NotesSearchIndex&&) noexcept;

    void refresh(const std::vector<AudioRecordingSession>& recordings);
    // Part of a refresh, for doing it between frames: reads the texts of
    // recordings until about `bytes` of them were read; true once the index
    // follows `recordings` whole. The next call with the same list goes on
    // where this one stopped; abandonRefresh() starts over, for a list that
    // changed meanwhile. Until the refresh ends, queries answer as before it.
    bool refreshSome(const std::vector<AudioRecordingSession>& recordings, std::size_t bytes);
    // The same reading for a snapshot to be folded elsewhere: every text is
    // read to tell what changed, then what changed is copied, not folded. Once
    // the snapshot covers `recordings` whole, takeSnapshot() hands it over.
    enum class Reading {
        reading,
        // Room for roomNeeded() bytes is wanted first: see giveRoom().
        needsRoom,
        whole,
    };
    Reading snapshotSome(const std::vector<AudioRecordingSession>& recordings, std::size_t bytes);
    std::size_t roomNeeded() const;
    // Takes `room` for the snapshot under way when it is large enough for it;
    // otherwise leaves it with the caller.
    void giveRoom(Room& room);
    // With `query`, the fold answers it too, so the index taking the snapshot
    // in has the answer without a scan of its own.
    Snapshot takeSnapshot(std::string_view query = {});
    // Takes a folded snapshot in; false, and the index as it was, when the
    // index changed since the snapshot was begun.
    bool adopt(Snapshot& snapshot);
    void abandonRefresh();

    // One flag per recording of the last refresh, in its order.
    std::vector<bool> matching(std::string_view query) const;
    // The ids of the matching recordings, in the order of the last refresh.
    std::vector<Uuid> matchingIds(std::string_view query) const;
    // Whether each recording of the last refresh matches, by id.
    std::unordered_map<Uuid, bool> matchingById(std::string_view query) const;
    bool empty() const { return entries_.empty(); }

private:
    // A refresh under way.
    struct Refresh;
    Reading readSome(const std::vector<AudioRecordingSession>& recordings, std::size_t bytes, bool copy);
    static std::vector<bool> scan(const Entries& entries, const std::string& needle, const std::vector<bool>* among);

    LocaleSearch search_;
    // Shared with the snapshots that keep them, and never changed: another thread may hold them.
    Entries entries_;
    // Counts the changes of `entries_`: a snapshot begun before one is out of date.
    std::uint64_t generation_ = 0;
    std::unique_ptr<Refresh> next_;
    // Folded queries and their answers, newest last.
    mutable std::vector<std::pair<std::string, std::vector<bool>>> answers_;
};

} // namespace nembit
