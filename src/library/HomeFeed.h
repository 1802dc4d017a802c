#pragma once

#include "base/Date.h"
#include "base/Uuid.h"
#include "library/AudioRecordingSession.h"
#include "library/NotesCategory.h"
#include "library/NotesSearch.h"
#include "library/RecordingIndexCodec.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace nembit {

class Executor;
class LocaleSearch;

// The home feed's rules: which recordings a feed lists, how they are grouped
// by day and ordered, and how lengths and counts read. Keeps no state.
class HomeFeed {
public:
    using Rows = std::vector<const AudioRecordingSession*>;

    // The local calendar the feed groups days in: the system's time zone, or
    // a named one for tests. Day titles always use the "en_AU" forms.
    class Days {
    public:
        explicit Days(const std::string& timeZoneId = {});
        ~Days();
        Days(const Days&) = delete;
        Days& operator=(const Days&) = delete;

        Date startOfDay(Date date) const;
        // "Today", "Yesterday", "Friday 27 December" or, for an earlier or later
        // year, "Friday 27 December 2024".
        std::string title(Date day, Date now) const;
        // The local time on a 24-hour clock, "09:05".
        std::string clockText(Date date) const;
        // The local hour, 0 to 23.
        int hour(Date date) const;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl_;
    };

    struct DayGroup {
        Date day;
        std::string title;
        Rows items;
    };

    struct EmptyState {
        enum class Actions { none, library, client };
        std::string title;
        std::string message;
        Actions actions = Actions::none;
        std::string symbol;
        friend bool operator==(const EmptyState&, const EmptyState&) = default;
    };

    // Without a folder every recording, else those filed under it; store order kept.
    static Rows scoped(const std::vector<AudioRecordingSession>& recordings, const std::optional<Uuid>& folderId);
    // Latest `createdAt` first; equal times keep their order.
    static void sortNewestFirst(Rows& rows);
    // Without `titled`, the groups' titles are left empty: a long list shows a few of them at a time.
    static std::vector<DayGroup> dayGroups(const Rows& filtered, const Days& days, Date now, bool titled = true);

    // A row's length: "1 secs" up to "59 secs", "12 min", "1 hr", "1 hr 2 min".
    // A negative or non-finite length reads as the shortest one.
    static std::string rowDuration(double seconds);
    // The header's short length: "42s", "2m", "1.5h". A negative or non-finite
    // length counts as none.
    static std::string compactDuration(double seconds);
    // The sum of the lengths that can be summed: negative and non-finite ones are left out.
    static double totalDuration(const Rows& rows);

    // "0 notes", "1 note", "12 notes".
    static std::string noteCount(std::size_t count);
    // What shows in place of an empty list.
    static EmptyState emptyState(std::size_t scopeCount, bool clientFound, std::string_view searchText);
    // "Meetings (3)".
    static std::string categoryItemText(NotesCategory category, std::size_t count);
    static std::string filterAccessibilityLabel(NotesCategory category);
    // The filter menu's caption: "Filter" for every note, else the category's title.
    static std::string filterLabel(NotesCategory category);
};

// One feed's lists, rebuilt from the store's recordings whenever they, the
// scope, the search or the category change. The search runs over texts folded
// once per recording, so a rebuild after one edit re-folds only that recording.
// Main thread.
class HomeFeedModel {
public:
    // With `folding`, the texts are folded there, from copies made here; the
    // answer comes back through the main executor (see setOnProgress).
    explicit HomeFeedModel(const LocaleSearch* search = nullptr, Executor* folding = nullptr);
    // A fold under way elsewhere stops, and its answer is dropped.
    ~HomeFeedModel();
    HomeFeedModel(const HomeFeedModel&) = delete;
    HomeFeedModel& operator=(const HomeFeedModel&) = delete;

    // `recordings` must outlive the lists until the next rebuild. Without
    // `waitForIndex`, a search while the index is behind the recordings is
    // answered from it as it stands, by id; recordings it does not hold yet
    // have their texts searched as they are, for up to the search slice (see
    // setSearchSlice()). Those left for later make the search unfinished: see
    // searching().
    void rebuild(const std::vector<AudioRecordingSession>& recordings, const std::optional<Uuid>& folderId,
                 std::string_view searchText, NotesCategory category, const HomeFeed::Days& days, Date now,
                 bool waitForIndex = true);
    // Whether the last rebuild's search was answered from an index behind the
    // recordings: asked again once the index has caught up, it may find more.
    bool answeredEarly() const { return answeredEarly_; }
    // Whether the last rebuild's search left texts unsearched: its lists hold
    // what was found so far, not the answer.
    bool searching() const { return searching_; }
    // Searches more of those texts, for about `budget` and at least one
    // recording; true once none that can be searched now is left, when a
    // rebuild gives the answer (whole, unless a transcript waits for its
    // recording's details).
    bool searchSome(const std::vector<AudioRecordingSession>& recordings, std::chrono::nanoseconds budget);
    // Whether searchSome() has texts left to search now.
    bool canSearchMore() const;
    // How long a rebuild searches texts the index does not hold before it
    // leaves the rest to searchSome(); zero searches one recording. By
    // default a rebuild searches them all.
    void setSearchSlice(std::chrono::nanoseconds slice) { searchSlice_ = slice; }
    // Where the transcript of a recording whose details are still to come is
    // found as the index writes it (RecordingStore::pendingTranscript); without
    // it, or when it has none, a search waits for the details.
    void setPendingTranscripts(std::function<std::optional<WrittenText>(const Uuid&)> source) {
        pendingTranscript_ = std::move(source);
    }
    // With `scanning`, those transcripts are searched there, in up to `tasks` tasks at once, each read from
    // its file: this thread neither reads them nor waits for a fault on their pages, which a thread of
    // lower priority may hold up. Until the answer comes back (see setOnSearchProgress) they keep the
    // search unfinished. A search for the same query after the recordings changed takes the answer over.
    void setScanning(Executor* scanning, std::size_t tasks = 1) {
        scanning_ = scanning;
        scanTasks_ = std::max<std::size_t>(1, tasks);
    }
    // The library's count of saves and, per recording, the count at its last change (RecordingStore's
    // changeCount() and changedAt()): a recording changed after the index folded its texts is searched as
    // it is, not answered by what they held. Without them the index answers for every recording it holds.
    void setChanges(std::function<std::uint64_t()> count, std::function<std::uint64_t(const Uuid&)> changedAt) {
        changeCount_ = std::move(count);
        changedAt_ = std::move(changedAt);
    }
    // Runs on the main thread when a scan elsewhere has come back: searchSome() then takes its answer in.
    void setOnSearchProgress(std::function<void()> action) { onSearchProgress_ = std::move(action); }

    const HomeFeed::Rows& scoped() const { return scoped_; }
    const HomeFeed::Rows& searched() const { return searched_; }
    const HomeFeed::Rows& filtered() const { return filtered_; }
    // Their titles are empty: see dayTitle().
    const std::vector<HomeFeed::DayGroup>& dayGroups() const { return groups_; }
    // The title of the last rebuild's day group at `group`, worked out when first asked for.
    std::string dayTitle(std::size_t group) const;
    // Per category, in menu order: how many searched recordings belong to it.
    const std::array<std::size_t, 4>& categoryCounts() const { return counts_; }

    // Folds what changed into the search index ahead of the first query, here
    // and at once; a rebuild without a query leaves the index as it is.
    void prepareSearch(const std::vector<AudioRecordingSession>& recordings);
    enum class Preparation {
        // Texts remain to be read: call again.
        reading,
        // Waiting for work elsewhere: setOnProgress's action says when it comes back.
        folding,
        // The index follows the recordings.
        ready,
    };
    // Part of that, for doing it between frames: about `bytes` of texts read
    // (and folded here, without a folding executor).
    Preparation prepareSearchSome(const std::vector<AudioRecordingSession>& recordings, std::size_t bytes);
    // Runs on the main thread each time work done elsewhere comes back, to go
    // on with prepareSearchSome(): `folded` when folded texts were taken in
    // (a search answered early may find more), else room for copying them.
    void setOnProgress(std::function<void(bool folded)> action) { onProgress_ = std::move(action); }
    // The recordings changed: the next query looks for what changed in them.
    // Until then a query reuses the index, so a keystroke does not compare
    // every text of the library with its last copy.
    void recordingsChanged();

private:
    bool indexFollows(const std::vector<AudioRecordingSession>& recordings) const;
    void markIndexed(const std::vector<AudioRecordingSession>& recordings);
    static std::unordered_set<Uuid> withoutDetails(const std::vector<AudioRecordingSession>& recordings);
    std::uint64_t changeCount() const { return changeCount_ ? changeCount_() : 0; }
    // Whether the index may hold texts of the recording that it no longer has.
    bool changedSinceFold(const Uuid& id) const { return changedAt_ && changedAt_(id) > foldedAt_; }
    void foldElsewhere(const std::vector<AudioRecordingSession>& recordings);
    void makeRoomElsewhere(std::size_t bytes);
    // The matching recordings by the index as it stands, and by the texts it does not hold as far as they
    // were searched; sets searching_.
    std::vector<bool> matchingEarly(const std::vector<AudioRecordingSession>& recordings, std::string_view searchText);
    // A search of the texts the index does not hold, as they are.
    struct Direct;
    Direct& directSearch(const std::vector<AudioRecordingSession>& recordings, std::string_view searchText);
    // Whether the recording's texts hold `needle` (folded), or why that can't be told yet.
    enum class Found : std::uint8_t { yes, no, later, scanning };
    Found matchesDirectly(const AudioRecordingSession& recording, std::string_view needle) const;
    // What the scan elsewhere tells of the transcript `written` of the recording `id`; nothing when it was
    // not given that text.
    std::optional<Found> scanned(const Uuid& id, const WrittenText& written) const;
    // A scan elsewhere of the pending transcripts for the search `needle` (folded), unless one runs for it.
    struct Scan;
    void startScan(const std::vector<AudioRecordingSession>& recordings, const std::string& needle);

    const LocaleSearch* search_;
    Executor* folding_;
    NotesSearchIndex index_;
    std::function<void(bool)> onProgress_;
    // Set when the model goes: a fold elsewhere stops, and what it posts back is dropped.
    std::shared_ptr<std::atomic<bool>> gone_;
    // Work elsewhere the model waits for.
    bool waiting_ = false;
    // Counts recordingsChanged(): a fold begun before the last one is behind.
    std::uint64_t changes_ = 0;
    bool answeredEarly_ = false;
    bool searching_ = false;
    std::chrono::nanoseconds searchSlice_ = std::chrono::nanoseconds::max();
    std::unique_ptr<Direct> direct_;
    std::function<std::optional<WrittenText>(const Uuid&)> pendingTranscript_;
    Executor* scanning_ = nullptr;
    std::size_t scanTasks_ = 1;
    std::function<void()> onSearchProgress_;
    // The last scan begun; shared with the tasks that run it.
    std::shared_ptr<Scan> scan_;
    // The recordings the index folded while their details were still to come, without their transcript.
    std::unordered_set<Uuid> foldedWithoutDetails_;
    std::function<std::uint64_t()> changeCount_;
    std::function<std::uint64_t(const Uuid&)> changedAt_;
    // The library's count of saves when the texts the index holds were read.
    std::uint64_t foldedAt_ = 0;
    // The last rebuild's search, which a fold elsewhere answers too.
    std::string searchText_;
    // Of the list the index was last refreshed from.
    bool indexCurrent_ = false;
    const std::vector<AudioRecordingSession>* indexedList_ = nullptr;
    std::size_t indexedCount_ = 0;
    HomeFeed::Rows scoped_;
    HomeFeed::Rows searched_;
    HomeFeed::Rows filtered_;
    std::vector<HomeFeed::DayGroup> groups_;
    // What the groups' titles are worked out with.
    const HomeFeed::Days* days_ = nullptr;
    Date now_;
    std::array<std::size_t, 4> counts_{};
};

} // namespace nembit
