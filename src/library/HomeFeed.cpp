/*
 * Builds the home feed: it narrows recordings by folder, search text and category, groups them by
 * local day and words dates, lengths and empty states. HomeFeedModel::rebuild drives this and
 * stores pointers into the caller's vector, so that vector must stay put until the next rebuild.
 * Search answers come from the index once it follows the list; before that a direct search reads
 * texts in time slices and can hand unread transcripts to a scan on another executor. Work done
 * elsewhere returns through the main executor, and recordingsChanged must be called after edits so
 * that older answers are not taken as current.
 */
#include "library/HomeFeed.h"

#include "base/Executor.h"
#include "base/Json.h"
#include "base/Text.h"
#include "library/IndexFileMapping.h"
#include "library/LocaleSearch.h"
#include "library/RecordingIndexCodec.h"

#include <unicode/calendar.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <unordered_map>

namespace nembit {

namespace {

// Dates here count seconds while ICU counts milliseconds, so every instant is scaled on the way in
// and back.
constexpr double kMillis = 1000.0;
// Far beyond any recording; keeps rounding inside a 64-bit integer.
constexpr double kLongest = 1e12;

// A length that integer formatting can take: finite, not negative, bounded.
double sane(double seconds) {
    // NaN, infinities and negative lengths all become 0, because llround has no defined result for
    // values it cannot represent.
    if (!std::isfinite(seconds) || seconds < 0) return 0;
    return std::min(seconds, kLongest);
}

std::string utf8(const icu::UnicodeString& value) {
    std::string out;
    value.toUTF8String(out);
    return out;
}

} // namespace

// Const methods still move the one calendar and fill the mutable caches, so an instance must not
// be used from two threads at once.
struct HomeFeed::Days::Impl {
    std::unique_ptr<icu::TimeZone> zone;
    std::unique_ptr<icu::Calendar> calendar;
    std::unique_ptr<icu::SimpleDateFormat> sameYear;
    std::unique_ptr<icu::SimpleDateFormat> otherYear;
    std::unique_ptr<icu::SimpleDateFormat> clock;

    // A feed asks for the same days at every rebuild; the calendar's answer
    // for a given instant never changes for one zone, so each is kept.
    mutable std::unordered_map<double, double> dayStarts;
    // Titles of the days asked for, valid for the day `titlesToday` began.
    mutable std::unordered_map<double, std::string> titles;
    // NaN equals nothing, itself included, so the first title asked for always sets up the cache.
    mutable double titlesToday = std::nan("");

    double startOfDayMillis(double millis) const {
        if (const auto known = dayStarts.find(millis); known != dayStarts.end()) return known->second;
        // The key is the exact instant, so the map grows with each distinct recording time;
        // dropping it whole bounds memory and costs only recomputation.
        if (dayStarts.size() > 100000) dayStarts.clear();
        const double start = computeStartOfDay(millis);
        dayStarts.emplace(millis, start);
        return start;
    }
    double computeStartOfDay(double millis) const {
        UErrorCode status = U_ZERO_ERROR;
        calendar->setTime(millis, status);
        // Clearing the local clock fields gives midnight in the calendar's zone, which dividing
        // the instant by 24 hours would miss for any zone away from UTC.
        calendar->set(UCAL_HOUR_OF_DAY, 0);
        calendar->set(UCAL_MINUTE, 0);
        calendar->set(UCAL_SECOND, 0);
        calendar->set(UCAL_MILLISECOND, 0);
        const double start = calendar->getTime(status);
        // If ICU fails, the instant stands for its own day, so the recording still shows, though
        // likely in a group of its own.
        return U_SUCCESS(status) ? start : millis;
    }
    int yearOf(double millis) const {
        UErrorCode status = U_ZERO_ERROR;
        calendar->setTime(millis, status);
        return calendar->get(UCAL_YEAR, status);
    }
    double addDays(double millis, int days) const {
        UErrorCode status = U_ZERO_ERROR;
        calendar->setTime(millis, status);
        // Steps by calendar date, not by 24 hours, so a day of 23 or 25 hours around a clock
        // change still moves exactly one date.
        calendar->add(UCAL_DATE, days, status);
        return calendar->getTime(status);
    }
};

HomeFeed::Days::Days(const std::string& timeZoneId) : impl_(std::make_unique<Impl>()) {
    // An empty identifier means the system's current zone, read once here; a later change of the
    // system zone needs a new Days.
    impl_->zone.reset(timeZoneId.empty() ? icu::TimeZone::createDefault()
                                         : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneId)));
    const icu::Locale australian("en", "AU");
    UErrorCode status = U_ZERO_ERROR;
    // The calendar takes ownership of the zone it is given, so it gets a clone and the original
    // stays for the formatters.
    impl_->calendar.reset(icu::Calendar::createInstance(impl_->zone->clone(), australian, status));
    auto format = [&](const char* pattern) {
        UErrorCode formatStatus = U_ZERO_ERROR;
        auto made = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(pattern), australian, formatStatus);
        made->setTimeZone(*impl_->zone);
        return made;
    };
    // For 3 May 2024 the two day patterns give "Friday 3 May" and "Friday 3 May 2024".
    impl_->sameYear = format("EEEE d MMMM");
    impl_->otherYear = format("EEEE d MMMM yyyy");
    impl_->clock = format("HH:mm");
}

HomeFeed::Days::~Days() = default;

Date HomeFeed::Days::startOfDay(Date date) const {
    return Date::fromUnixSeconds(impl_->startOfDayMillis(date.unixSeconds() * kMillis) / kMillis);
}

// Both dates are reduced to their day's start before comparing, so any instant within a day gets
// the same title.
std::string HomeFeed::Days::title(Date day, Date now) const {
    const double dayStart = impl_->startOfDayMillis(day.unixSeconds() * kMillis);
    const double today = impl_->startOfDayMillis(now.unixSeconds() * kMillis);
    // Once a new day begins, a cached "Today" would belong to yesterday, so all titles are
    // dropped, not just that one.
    if (today != impl_->titlesToday) {
        impl_->titles.clear();
        impl_->titlesToday = today;
    }
    if (const auto known = impl_->titles.find(dayStart); known != impl_->titles.end()) return known->second;
    std::string title;
    // The day before is rounded to its own start again: where a clock change skips midnight, today
    // may start at 01:00, and one date back from that is 01:00 too, not the start of yesterday.
    if (dayStart == today) {
        title = "Today";
    } else if (dayStart == impl_->startOfDayMillis(impl_->addDays(today, -1))) {
        title = "Yesterday";
    } else {
        icu::UnicodeString out;
        // The year is compared with that of now, so on 2 January a recording from 30 December is
        // shown with its year.
        const bool thisYear = impl_->yearOf(dayStart) == impl_->yearOf(now.unixSeconds() * kMillis);
        (thisYear ? impl_->sameYear : impl_->otherYear)->format(dayStart, out);
        title = utf8(out);
    }
    impl_->titles.emplace(dayStart, title);
    return title;
}

std::string HomeFeed::Days::clockText(Date date) const {
    icu::UnicodeString out;
    impl_->clock->format(date.unixSeconds() * kMillis, out);
    return utf8(out);
}

int HomeFeed::Days::hour(Date date) const {
    UErrorCode status = U_ZERO_ERROR;
    impl_->calendar->setTime(date.unixSeconds() * kMillis, status);
    return impl_->calendar->get(UCAL_HOUR_OF_DAY, status);
}

// The rows point into the given vector, so they go stale when it is destroyed or reallocated.
// Without a folder every recording is in scope.
HomeFeed::Rows HomeFeed::scoped(const std::vector<AudioRecordingSession>& recordings,
                                const std::optional<Uuid>& folderId) {
    Rows rows;
    rows.reserve(recordings.size());
    for (const auto& recording : recordings)
        if (!folderId || recording.clientFolderId == folderId) rows.push_back(&recording);
    return rows;
}

void HomeFeed::sortNewestFirst(Rows& rows) {
    // The stable sort leaves recordings with equal dates in the order of the list, so rows do not
    // swap places between rebuilds.
    std::stable_sort(rows.begin(), rows.end(), [](const AudioRecordingSession* a, const AudioRecordingSession* b) {
        return a->createdAt.secondsSinceReferenceDate > b->createdAt.secondsSinceReferenceDate;
    });
}

// Days without a recording get no group. The map orders the days and sortNewestFirst the rows
// within each, so the input may come in any order.
std::vector<HomeFeed::DayGroup> HomeFeed::dayGroups(const Rows& filtered, const Days& days, Date now, bool titled) {
    // Keyed by the day's start; iterated latest first.
    std::map<double, Rows, std::greater<>> byDay;
    for (const AudioRecordingSession* recording : filtered)
        byDay[days.startOfDay(recording->createdAt).secondsSinceReferenceDate].push_back(recording);
    std::vector<DayGroup> groups;
    groups.reserve(byDay.size());
    for (auto& [start, items] : byDay) {
        const Date day{start};
        sortNewestFirst(items);
        // With titled false the title stays empty and no date is formatted;
        // HomeFeedModel::dayTitle then makes it when a group is asked for.
        groups.push_back({day, titled ? days.title(day, now) : std::string(), std::move(items)});
    }
    return groups;
}

std::string HomeFeed::rowDuration(double seconds) {
    // Rounding to whole seconds comes before the unit is chosen, so 59.6 becomes 60 and reads "1
    // min". After that minutes are cut, not rounded: 119 is "1 min" and 3725 is "1 hr 2 min".
    // Anything shorter than a second shows as 1.
    const long long whole = std::llround(sane(seconds));
    if (whole <= 59) return std::to_string(std::max(whole, 1LL)) + " secs";
    if (whole < 3600) return std::to_string(whole / 60) + " min";
    const long long hours = whole / 3600;
    const long long minutes = (whole / 60) % 60;
    if (minutes == 0) return std::to_string(hours) + " hr";
    return std::to_string(hours) + " hr " + std::to_string(minutes) + " min";
}

// Here the unit is chosen from the unrounded length and the figure rounded afterwards: 90 seconds
// gives "2m" and 5400 gives "1.5h".
std::string HomeFeed::compactDuration(double seconds) {
    const double length = sane(seconds);
    if (length < 60) return std::to_string(std::llround(length)) + "s";
    if (length < 3600) return std::to_string(std::llround(length / 60)) + "m";
    // The cap in sane keeps the hours below 278 million, so the text fits this buffer with room to
    // spare.
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.1fh", length / 3600);
    return buffer;
}

double HomeFeed::totalDuration(const Rows& rows) {
    double total = 0;
    // Each length is cleaned before it is added, since a single NaN would turn the whole total
    // into NaN.
    for (const AudioRecordingSession* recording : rows) total += sane(recording->duration);
    return total;
}

std::string HomeFeed::noteCount(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " note" : " notes");
}

// The scope is what the folder holds before search and category apply. If it is empty, the search
// text plays no part, and the advice depends only on whether a client was found.
HomeFeed::EmptyState HomeFeed::emptyState(std::size_t scopeCount, bool clientFound, std::string_view searchText) {
    // A query of only spaces and tabs counts as no search.
    const auto first = searchText.find_first_not_of(" \t");
    const bool searching = first != std::string_view::npos;
    if (scopeCount > 0 && searching)
        return {"Nothing matches that", "Try a different search, or switch to another category.",
                EmptyState::Actions::none, "magnifyingglass"};
    if (scopeCount > 0)
        return {"Nothing in this category", "Recordings made with a matching template show up here.",
                EmptyState::Actions::none, "magnifyingglass"};
    if (!clientFound)
        return {"No recordings yet",
                "Record Zoom, Teams or Meet audio, import an audio file, or dictate a quick note.",
                EmptyState::Actions::library, "waveform"};
    return {"Nothing filed here yet",
            "Add recordings from your notes, or import or record while this client is open and they are filed here.",
            EmptyState::Actions::client, "waveform"};
}

std::string HomeFeed::categoryItemText(NotesCategory category, std::size_t count) {
    return std::string(category.title()) + " (" + std::to_string(count) + ")";
}

std::string HomeFeed::filterAccessibilityLabel(NotesCategory category) {
    if (category == NotesCategory::all) return "Filter";
    return "Filter: " + std::string(category.title());
}

std::string HomeFeed::filterLabel(NotesCategory category) {
    return category == NotesCategory::all ? "Filter" : std::string(category.title());
}

// Per recording of a list: whether its texts hold the query, whether the index answers for it instead, or
// whether its transcript can't be searched before its details come.
struct HomeFeedModel::Direct {
    // The rows marked found, notFound or inIndex are settled for this query. A waiting row has a
    // transcript that could not be read, and a scanning row has one whose answer a scan task still
    // owes.
    enum : std::uint8_t { unsearched, found, notFound, inIndex, waiting, scanning };
    std::string needle;
    // Compared as an address to recognise the same list, never followed, so it may outlive the
    // vector.
    const std::vector<AudioRecordingSession>* list = nullptr;
    std::size_t count = 0;
    std::uint64_t changes = 0;
    std::vector<std::uint8_t> state;
    // The first row not yet visited; searchSome picks up here at the next slice.
    std::size_t next = 0;
    // Stays set for the life of this object, so the feed goes on reporting an unfinished search
    // while a transcript is unreadable.
    bool waits = false;
    // The recordings whose transcript's answer the scan elsewhere is still to tell.
    std::vector<std::size_t> scanned;
};

namespace {

// Compares where the bytes lie, not what they say, so the check costs the same for a transcript of
// any length.
bool sameText(const WrittenText& a, const WrittenText& b) {
    return a.inside.data() == b.inside.data() && a.inside.size() == b.inside.size() && a.escaped == b.escaped;
}

} // namespace

// Shared by the model and the tasks that run it; the tasks write only the answers.
struct HomeFeedModel::Scan {
    std::string needle;
    // A copy of its own, so tasks still running after the model is gone have a search to use.
    LocaleSearch search;
    std::vector<WrittenText> texts;
    std::unordered_map<Uuid, std::size_t> at;
    // Per text, a Found: `scanning` until it is read.
    std::unique_ptr<std::atomic<Found>[]> answers;
    // The texts to read, by their place in `texts`.
    std::vector<std::size_t> todo;
    std::atomic<std::size_t> next{0};
    // Texts without an answer yet. It differs from `next`, which counts texts started: the task
    // that brings this from 1 to 0 knows the others have stored theirs.
    std::atomic<std::size_t> left{0};
    std::atomic<bool> stop{false};

    // Whether a transcript as written holds `needle`, read from its file when it lies in one.
    static Found holds(const WrittenText& written, std::string_view needle, const LocaleSearch& search,
                       std::string& read) {
        std::string_view bytes = written.inside;
        if (bytes.empty()) return Found::no;
        if (written.file) {
            // A failed read is reported as later, not no, since a no would be carried over to
            // longer queries.
            if (!written.file->read(written.inside, read)) return Found::later;
            bytes = read;
        }
        // Text without escapes is searched as it lies; text with them must be decoded first, or a
        // word containing an escape would be missed.
        if (!written.escaped) return search.foldedContains(bytes, needle) ? Found::yes : Found::no;
        try {
            return search.foldedContains(RecordingIndexCodec::stringText(bytes), needle) ? Found::yes : Found::no;
        } catch (const json::DecodeError&) {
            return Found::later;
        }
    }

    // Reads texts until none is left or the scan is stopped; true on the task that read the last.
    bool work() {
        // One buffer serves all the texts a task reads, so its memory is reused.
        std::string read;
        while (!stop.load(std::memory_order_relaxed)) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            // Tasks that find the list used up return false, so one task at most reports the end.
            if (i >= todo.size()) return false;
            const std::size_t text = todo[i];
            // The release store pairs with the acquire loads on the reading side.
            answers[text].store(holds(texts[text], needle, search, read), std::memory_order_release);
            if (left.fetch_sub(1, std::memory_order_acq_rel) == 1) return true;
        }
        return false;
    }
};

// The flag is shared with the posted tasks because they can outlive the model and must be able to
// ask whether it still exists.
HomeFeedModel::HomeFeedModel(const LocaleSearch* search, Executor* folding)
    : search_(search), folding_(folding), index_(search), gone_(std::make_shared<std::atomic<bool>>(false)) {}

HomeFeedModel::~HomeFeedModel() {
    // Tasks on the main executor test this flag and then touch the model, which holds only if the
    // model is destroyed on that same thread.
    gone_->store(true);
    if (scan_) scan_->stop.store(true);
}

// Needed after an edit in place, which alters neither the address nor the size that indexFollows
// compares. The raised count also retires the direct search and marks a fold under way as out of
// date.
void HomeFeedModel::recordingsChanged() {
    indexCurrent_ = false;
    ++changes_;
    index_.abandonRefresh();
}

bool HomeFeedModel::indexFollows(const std::vector<AudioRecordingSession>& recordings) const {
    return indexCurrent_ && indexedList_ == &recordings && indexedCount_ == recordings.size();
}

// Records what the index was folded from. The recordings without details are noted because the
// index lacks their transcripts, and directSearch must not trust it for them.
void HomeFeedModel::markIndexed(const std::vector<AudioRecordingSession>& recordings) {
    indexCurrent_ = true;
    indexedList_ = &recordings;
    indexedCount_ = recordings.size();
    foldedWithoutDetails_ = withoutDetails(recordings);
    foldedAt_ = changeCount();
}

std::unordered_set<Uuid> HomeFeedModel::withoutDetails(const std::vector<AudioRecordingSession>& recordings) {
    std::unordered_set<Uuid> ids;
    for (const auto& recording : recordings)
        if (recording.detailsPending) ids.insert(recording.id);
    return ids;
}

// Folds everything before returning, on the calling thread; prepareSearchSome is the way to spread
// the work.
void HomeFeedModel::prepareSearch(const std::vector<AudioRecordingSession>& recordings) {
    index_.refresh(recordings);
    markIndexed(recordings);
}

// Meant to be called again while it answers reading. Without a folding executor each call folds a
// slice in place; with one, slices go into a snapshot that is folded elsewhere, and onProgress_
// tells when to go on.
HomeFeedModel::Preparation HomeFeedModel::prepareSearchSome(const std::vector<AudioRecordingSession>& recordings,
                                                            std::size_t bytes) {
    if (indexFollows(recordings)) return Preparation::ready;
    // One piece of work at a time: a second snapshot is not begun until the first has come back.
    if (waiting_) return Preparation::folding;
    if (!folding_) {
        if (!index_.refreshSome(recordings, bytes)) return Preparation::reading;
        markIndexed(recordings);
        return Preparation::ready;
    }
    switch (index_.snapshotSome(recordings, bytes)) {
    case NotesSearchIndex::Reading::reading:
        return Preparation::reading;
    case NotesSearchIndex::Reading::needsRoom:
        // Allocating a large room can be slow, so that happens on the folding executor and reading
        // resumes in a later call.
        makeRoomElsewhere(index_.roomNeeded());
        return Preparation::folding;
    case NotesSearchIndex::Reading::whole:
        break;
    }
    foldElsewhere(recordings);
    return Preparation::folding;
}

void HomeFeedModel::makeRoomElsewhere(std::size_t bytes) {
    waiting_ = true;
    folding_->post([this, gone = gone_, bytes] {
        if (gone->load()) return;
        auto room = std::make_shared<NotesSearchIndex::Room>(bytes);
        Executor::main().post([this, gone, room] {
            if (gone->load()) return;
            waiting_ = false;
            index_.giveRoom(*room);
            // Not taken (the recordings changed meanwhile): it goes where it was made.
            if (room->size()) folding_->post([room] {});
            // The false says that only room has arrived and no fold has finished, so preparation
            // has to be called again.
            if (onProgress_) onProgress_(false);
        });
    });
}

// The count of changes, the pending ids and the read point are captured now, because they must
// describe the recordings as the snapshot saw them, not as they are when the fold returns.
void HomeFeedModel::foldElsewhere(const std::vector<AudioRecordingSession>& recordings) {
    waiting_ = true;
    auto snapshot = std::make_shared<NotesSearchIndex::Snapshot>(index_.takeSnapshot(searchText_));
    folding_->post([this, snapshot, gone = gone_, changes = changes_, list = &recordings, count = recordings.size(),
                    withoutDetails = withoutDetails(recordings), readAt = changeCount()]() mutable {
        if (!snapshot->fold(gone.get())) return;
        Executor::main().post([this, snapshot, gone, changes, list, count, withoutDetails = std::move(withoutDetails),
                               readAt]() mutable {
            if (gone->load()) return;
            waiting_ = false;
            // Taken in even when the recordings changed meanwhile: it is nearer them than the index was.
            const bool adopted = index_.adopt(*snapshot);
            if (adopted) {
                foldedWithoutDetails_ = std::move(withoutDetails);
                foldedAt_ = readAt;
            }
            // If the recordings changed during the fold, the index is used but not marked current,
            // so the next prepareSearchSome starts another round.
            if (adopted && changes == changes_) {
                indexCurrent_ = true;
                indexedList_ = list;
                indexedCount_ = count;
            }
            // What the index held before is let go of there too.
            folding_->post([released = snapshot->takeReleased()] {});
            if (onProgress_) onProgress_(true);
        });
    });
}

// Returns the running search if list and query are unchanged, so progress survives a rebuild;
// otherwise it replaces it, which ends the life of any reference returned earlier.
HomeFeedModel::Direct& HomeFeedModel::directSearch(const std::vector<AudioRecordingSession>& recordings,
                                                   std::string_view searchText) {
    const LocaleSearch& search = search_ ? *search_ : LocaleSearch::current();
    // The query is folded the same way as the texts, and the folded form is what gets compared, so
    // a change that folding removes does not restart the search.
    std::string needle = search.fold(text::trimmed(searchText));
    const bool sameList = direct_ && direct_->list == &recordings && direct_->count == recordings.size() &&
                          direct_->changes == changes_;
    if (sameList && direct_->needle == needle) return *direct_;
    auto next = std::make_unique<Direct>();
    next->list = &recordings;
    next->count = recordings.size();
    next->changes = changes_;
    // Only misses and rows left to the index are carried over below. Going from "bud" to "budget",
    // a row found for "bud" may lack "budget" and is searched again.
    next->state.assign(recordings.size(), Direct::unsearched);
    // A query typed on from the last one can only match what that one did.
    if (sameList && LocaleSearch::narrows(needle, direct_->needle))
        for (std::size_t i = 0; i < recordings.size(); ++i)
            if (direct_->state[i] == Direct::notFound || direct_->state[i] == Direct::inIndex)
                next->state[i] = direct_->state[i];
    next->needle = std::move(needle);
    if (scanning_) startScan(recordings, next->needle);
    // What the index holds it answers, but for recordings whose texts it has not folded as they are: those
    // still without their details, those that were when it was folded, and those changed since. The rest is
    // searched here.
    const auto held = index_.matchingById(next->needle);
    for (std::size_t i = 0; i < recordings.size(); ++i)
        if (next->state[i] == Direct::unsearched && !recordings[i].detailsPending && held.count(recordings[i].id) &&
            !foldedWithoutDetails_.count(recordings[i].id) && !changedSinceFold(recordings[i].id))
            next->state[i] = Direct::inIndex;
    direct_ = std::move(next);
    return *direct_;
}

void HomeFeedModel::startScan(const std::vector<AudioRecordingSession>& recordings, const std::string& needle) {
    // A scan for the same query goes on even if the list has changed; scanned checks each text
    // before using its answer.
    if (scan_ && scan_->needle == needle) return;
    auto scan = std::make_shared<Scan>();
    scan->needle = needle;
    scan->search = search_ ? *search_ : LocaleSearch::current();
    for (const auto& recording : recordings) {
        if (!recording.detailsPending || !pendingTranscript_) continue;
        auto written = pendingTranscript_(recording.id);
        if (!written) continue;
        scan->at.emplace(recording.id, scan->texts.size());
        scan->texts.push_back(std::move(*written));
    }
    // Sized once, since atomics cannot be moved, and filled before any task is posted.
    scan->answers = std::make_unique<std::atomic<Found>[]>(scan->texts.size());
    // A query typed on from the last one can't be in a text that one was not found in.
    const Scan* before = scan_ && LocaleSearch::narrows(needle, scan_->needle) ? scan_.get() : nullptr;
    for (const auto& [id, i] : scan->at) {
        Found answer = Found::scanning;
        if (before)
            if (const auto old = before->at.find(id);
                old != before->at.end() && sameText(before->texts[old->second], scan->texts[i]))
                if (before->answers[old->second].load(std::memory_order_acquire) == Found::no) answer = Found::no;
        scan->answers[i].store(answer, std::memory_order_relaxed);
        if (answer == Found::scanning) scan->todo.push_back(i);
    }
    // The map yields ids in no useful order. Sorting by place restores the order of the
    // recordings, so the scan advances through the list as the direct search does.
    std::sort(scan->todo.begin(), scan->todo.end());
    scan->left.store(scan->todo.size());
    // Tasks of the old scan hold their own reference, so it stays alive until they notice the
    // stop.
    if (scan_) scan_->stop.store(true);
    scan_ = scan;
    // With two texts to read, at most two tasks are posted however many are allowed, and with
    // none, none.
    const std::size_t tasks = std::min(scanTasks_, scan->todo.size());
    for (std::size_t t = 0; t < tasks; ++t)
        scanning_->post([this, scan, gone = gone_] {
            if (!scan->work()) return;
            Executor::main().post([this, scan, gone] {
                // A scan replaced meanwhile says nothing, as its answers belong to an earlier
                // query.
                if (gone->load() || scan != scan_) return;
                if (onSearchProgress_) onSearchProgress_();
            });
        });
}

// Gives nothing when the scan does not cover this recording, or when its transcript now lies
// elsewhere than the text that was scanned.
std::optional<HomeFeedModel::Found> HomeFeedModel::scanned(const Uuid& id, const WrittenText& written) const {
    if (!scan_) return std::nullopt;
    const auto at = scan_->at.find(id);
    if (at == scan_->at.end() || !sameText(scan_->texts[at->second], written)) return std::nullopt;
    return scan_->answers[at->second].load(std::memory_order_acquire);
}

HomeFeedModel::Found HomeFeedModel::matchesDirectly(const AudioRecordingSession& recording, std::string_view needle) const {
    const LocaleSearch& search = search_ ? *search_ : LocaleSearch::current();
    // The texts already loaded come first: a match there settles the row without reading the
    // transcript.
    if (NotesSearch::matchesFolded(recording, needle, search)) return Found::yes;
    if (!recording.detailsPending) return Found::no;
    // The transcript is still in the index file as written.
    const auto written = pendingTranscript_ ? pendingTranscript_(recording.id) : std::nullopt;
    if (!written) return Found::later;
    if (scanning_ && scan_ && scan_->needle == needle)
        if (const auto told = scanned(recording.id, *written)) return *told;
    // No scan can answer for this text, so it is read here on the calling thread.
    std::string read;
    return Scan::holds(*written, needle, search, read);
}

// Returns true when nothing is left to do, which includes a search begun for another list or
// before a change: that one is not continued.
bool HomeFeedModel::searchSome(const std::vector<AudioRecordingSession>& recordings, std::chrono::nanoseconds budget) {
    if (!direct_ || direct_->list != &recordings || direct_->count != recordings.size() || direct_->changes != changes_)
        return true;
    Direct& direct = *direct_;
    const auto take = [&direct](std::size_t i, Found found) {
        switch (found) {
        case Found::yes:
            direct.state[i] = Direct::found;
            break;
        case Found::no:
            direct.state[i] = Direct::notFound;
            break;
        case Found::later:
            direct.state[i] = Direct::waiting;
            direct.waits = true;
            break;
        case Found::scanning:
            direct.state[i] = Direct::scanning;
            break;
        }
    };
    const auto start = std::chrono::steady_clock::now();
    while (direct.next < recordings.size()) {
        const std::size_t i = direct.next++;
        if (direct.state[i] != Direct::unsearched) continue;
        const Found found = matchesDirectly(recordings[i], direct.needle);
        take(i, found);
        // Set aside so that `next` can move on; the row is asked about again at the end of each
        // call.
        if (found == Found::scanning) direct.scanned.push_back(i);
        // The clock is read after a text, so even a zero budget settles one row per call and the
        // search cannot stall.
        if (std::chrono::steady_clock::now() - start >= budget) break;
    }
    while (direct.next < recordings.size() && direct.state[direct.next] != Direct::unsearched) ++direct.next;
    // What the scan elsewhere has told since.
    std::erase_if(direct.scanned, [&](std::size_t i) {
        const auto written = pendingTranscript_ ? pendingTranscript_(recordings[i].id) : std::nullopt;
        // If the transcript or its scan has gone since, the row becomes waiting instead of holding
        // the search open for an answer that will not come.
        const Found found = written ? scanned(recordings[i].id, *written).value_or(Found::later) : Found::later;
        if (found == Found::scanning) return false;
        take(i, found);
        return true;
    });
    return direct.next >= recordings.size() && direct.scanned.empty();
}

// Rows that only await the scan do not count here, since another slice could not hurry them.
bool HomeFeedModel::canSearchMore() const { return searching_ && direct_ && direct_->next < direct_->count; }

// Gives the best answer available now, one slice further than the last call. Rows not settled yet
// count as not matching, so the feed gains rows as later rebuilds fill them in.
std::vector<bool> HomeFeedModel::matchingEarly(const std::vector<AudioRecordingSession>& recordings,
                                               std::string_view searchText) {
    Direct& direct = directSearch(recordings, searchText);
    searching_ = !searchSome(recordings, searchSlice_) || direct.waits;
    const auto byId = index_.matchingById(direct.needle);
    std::vector<bool> matching(recordings.size());
    for (std::size_t i = 0; i < recordings.size(); ++i) {
        if (direct.state[i] == Direct::inIndex) {
            const auto known = byId.find(recordings[i].id);
            matching[i] = known != byId.end() && known->second;
        } else {
            matching[i] = direct.state[i] == Direct::found;
        }
    }
    return matching;
}

// Recomputes the whole feed from its arguments. Unless waitForIndex is set, a search the index
// cannot fully answer is answered early and may be partial, which searching_ then shows.
void HomeFeedModel::rebuild(const std::vector<AudioRecordingSession>& recordings, const std::optional<Uuid>& folderId,
                            std::string_view searchText, NotesCategory category, const HomeFeed::Days& days,
                            Date now, bool waitForIndex) {
    // Without a query every recording matches, and the texts need no folding yet.
    const bool searching = !text::trimmed(searchText).empty();
    searchText_ = searchText;
    // A recording still without its details has no transcript in the index yet.
    const bool ready = indexFollows(recordings) &&
                       std::none_of(recordings.begin(), recordings.end(),
                                    [](const AudioRecordingSession& r) { return r.detailsPending; });
    answeredEarly_ = searching && !ready && !waitForIndex;
    searching_ = false;
    // Every transcript is in the index now: a scan elsewhere has nothing left to tell, and lets its file go.
    if (ready && scan_) {
        scan_->stop.store(true);
        scan_.reset();
    }
    // Only the waiting path folds here, and it blocks until the index is complete.
    if (searching && !ready && !answeredEarly_) prepareSearch(recordings);
    const std::vector<bool> matching = !searching      ? std::vector<bool>(recordings.size(), true)
                                       : answeredEarly_ ? matchingEarly(recordings, searchText)
                                                        : index_.matching(searchText);
    scoped_.clear();
    searched_.clear();
    filtered_.clear();
    counts_ = {};
    for (std::size_t i = 0; i < recordings.size(); ++i) {
        const AudioRecordingSession& recording = recordings[i];
        // Folder, search and category apply in that order, and each list stored is a subset of the
        // one before.
        if (folderId && recording.clientFolderId != folderId) continue;
        scoped_.push_back(&recording);
        if (!matching[i]) continue;
        searched_.push_back(&recording);
        // Counted before the category filter, so each figure tells what choosing that category
        // would show for this folder and query. One recording may count in several.
        for (std::size_t c = 0; c < counts_.size(); ++c)
            if (NotesCategory(NotesCategory::allCases[c]).includes(recording)) ++counts_[c];
        if (category.includes(recording)) filtered_.push_back(&recording);
    }
    groups_ = HomeFeed::dayGroups(filtered_, days, now, false);
    // Kept as a pointer for dayTitle, so the Days object must live until the next rebuild or the
    // last title.
    days_ = &days;
    now_ = now;
}

// Uses the now of the last rebuild, so titles agree with the groups even if midnight has passed
// since. Before any rebuild, or past the last group, the title is empty.
std::string HomeFeedModel::dayTitle(std::size_t group) const {
    return days_ && group < groups_.size() ? days_->title(groups_[group].day, now_) : std::string();
}

} // namespace nembit
