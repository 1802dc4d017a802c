#pragma once

#include "base/Uuid.h"
#include "library/AudioRecordingSession.h"

#include <optional>
#include <string>
#include <string_view>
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
class NotesSearchIndex {
public:
    explicit NotesSearchIndex(const LocaleSearch* search = nullptr);

    void refresh(const std::vector<AudioRecordingSession>& recordings);

    // One flag per recording of the last refresh, in its order.
    std::vector<bool> matching(std::string_view query) const;
    // The ids of the matching recordings, in the order of the last refresh.
    std::vector<Uuid> matchingIds(std::string_view query) const;

private:
    struct Entry {
        Uuid id;
        // The texts as last folded, to tell which recordings changed.
        std::vector<std::string> raw;
        // The folded texts, each followed by a byte a query cannot hold, so
        // one scan serves a query.
        std::string folded;
    };
    const LocaleSearch& search_;
    std::vector<Entry> entries_;
};

} // namespace nembit
