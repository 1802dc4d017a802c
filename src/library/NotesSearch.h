#pragma once

#include "base/Uuid.h"
#include "library/AudioRecordingSession.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nembit {

class LocaleSearch;

// The library's text search: the trimmed query, as one piece, inside the title,
// summary, transcript, calendar title or a to-do's task or owner; ignoring case
// under the user's locale but not accents.
class NotesSearch {
public:
    static constexpr std::string_view placeholder = "Search notes, transcripts, to-dos and meetings";

    static bool matches(const AudioRecordingSession& recording, std::string_view query);
    static bool matches(const AudioRecordingSession& recording, std::string_view query, const LocaleSearch& search);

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
public:
    explicit NotesSearchIndex(const LocaleSearch* search = nullptr);

    void refresh(const std::vector<AudioRecordingSession>& recordings);
    // Part of a refresh, for doing it between frames: reads the texts of
    // recordings until about `bytes` of them were read; true once the index
    // follows `recordings` whole. The next call with the same list goes on
    // where this one stopped; abandonRefresh() starts over, for a list that
    // changed meanwhile. Until the refresh ends, queries answer as before it.
    bool refreshSome(const std::vector<AudioRecordingSession>& recordings, std::size_t bytes);
    void abandonRefresh() { next_.reset(); }

    // One flag per recording of the last refresh, in its order.
    std::vector<bool> matching(std::string_view query) const;
    // The ids of the matching recordings, in the order of the last refresh.
    std::vector<Uuid> matchingIds(std::string_view query) const;
    // Whether each recording of the last refresh matches, by id.
    std::unordered_map<Uuid, bool> matchingById(std::string_view query) const;
    bool empty() const { return entries_.empty(); }

private:
    struct Entry {
        Uuid id;
        // A hash of the texts as last folded, to tell which recordings changed.
        std::uint64_t hash = 0;
        // The folded texts, each followed by a byte a query cannot hold, so
        // one scan serves a query.
        std::string folded;
        // Where each folded text ends in `folded`.
        std::vector<std::uint32_t> ends;
    };
    // A refresh under way: for each recording looked at so far, its new entry
    // or the place of its unchanged one in `entries_`.
    struct Refresh {
        const std::vector<AudioRecordingSession>* list = nullptr;
        std::size_t size = 0;
        std::unordered_map<Uuid, std::size_t> previous;
        std::vector<Entry> fresh;
        // Non-negative: a place in `entries_`; negative: -1 - a place in `fresh`.
        std::vector<std::ptrdiff_t> sources;
        bool changed = false;
    };
    std::vector<bool> scan(const std::string& needle, const std::vector<bool>* among) const;

    const LocaleSearch& search_;
    std::vector<Entry> entries_;
    std::optional<Refresh> next_;
    // Folded queries and their answers, newest last.
    mutable std::vector<std::pair<std::string, std::vector<bool>>> answers_;
};

} // namespace nembit
