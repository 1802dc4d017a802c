#include "platform/calendar/VdirCalendarStore.h"

#include "base/AppPaths.h"
#include "base/AtomicFile.h"
#include "base/Error.h"
#include "base/Log.h"
#include "base/Uuid.h"

#include <libical/ical.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace nembit {

namespace {

constexpr const char* kSaveFailed = "The event or reminder could not be saved.";

struct ComponentFree {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool isItem(const fs::directory_entry& e) {
    std::error_code ec;
    return e.is_regular_file(ec) && e.path().extension() == ".ics";
}

std::vector<fs::path> sortedEntries(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

bool holdsItems(const fs::path& folder) {
    std::error_code ec;
    if (fs::exists(folder / "displayname", ec)) return true;
    for (const auto& p : sortedEntries(folder)) {
        if (isItem(fs::directory_entry(p))) return true;
    }
    return false;
}

std::string titleOf(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_regular_file(folder / "displayname", ec)) {
        auto name = readText(folder / "displayname");
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r' || name.back() == ' ')) name.pop_back();
        if (!name.empty()) return name;
    }
    return folder.filename().string();
}

Component parseFile(const fs::path& file) {
    const auto text = readText(file);
    return Component(icalparser_parse_string(text.c_str()));
}

// The components of one kind in a parsed file (itself, or inside its VCALENDAR).
std::vector<icalcomponent*> componentsOf(icalcomponent* root, icalcomponent_kind kind) {
    std::vector<icalcomponent*> out;
    if (!root) return out;
    if (icalcomponent_isa(root) == kind) {
        out.push_back(root);
        return out;
    }
    for (auto* c = icalcomponent_get_first_component(root, kind); c;
         c = icalcomponent_get_next_component(root, kind))
        out.push_back(c);
    return out;
}

// A time without a zone is the user's local time.
time_t localTimeT(const icaltimetype& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.is_date ? 0 : t.hour;
    tm.tm_min = t.is_date ? 0 : t.minute;
    tm.tm_sec = t.is_date ? 0 : t.second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

bool isFloating(const icaltimetype& t) { return !icaltime_is_utc(t) && t.zone == nullptr; }

// The start of a property's time, its TZID looked up among the system's zones
// when the file carries no definition of it.
icaltimetype resolvedTime(icalcomponent* event, icalproperty_kind kind) {
    auto* property = icalcomponent_get_first_property(event, kind);
    if (!property) return icaltime_null_time();
    auto t = icalproperty_get_datetime_with_component(property, event);
    if (t.zone == nullptr && !icaltime_is_utc(t)) {
        if (auto* param = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER)) {
            if (auto* zone = icaltimezone_get_builtin_timezone(icalparameter_get_tzid(param))) t.zone = zone;
        }
    }
    return t;
}

time_t toTimeT(const icaltimetype& t) {
    if (isFloating(t)) return localTimeT(t);
    return icaltime_as_timet_with_zone(t, t.zone ? t.zone : icaltimezone_get_utc_timezone());
}

std::vector<CalendarAttendee> attendeesOf(icalcomponent* event) {
    std::vector<CalendarAttendee> out;
    for (auto* p = icalcomponent_get_first_property(event, ICAL_ATTENDEE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_ATTENDEE_PROPERTY)) {
        CalendarAttendee attendee;
        if (const char* value = icalproperty_get_attendee(p)) {
            std::string address = value;
            if (address.size() > 7 && (address.compare(0, 7, "mailto:") == 0 || address.compare(0, 7, "MAILTO:") == 0))
                address = address.substr(7);
            attendee.address = address;
        }
        if (auto* cn = icalproperty_get_first_parameter(p, ICAL_CN_PARAMETER)) {
            if (const char* name = icalparameter_get_cn(cn); name && *name) attendee.name = name;
        }
        out.push_back(std::move(attendee));
    }
    return out;
}

icaltimetype utcTime(Date date) {
    return icaltime_from_timet_with_zone(static_cast<time_t>(date.unixSeconds()), 0, icaltimezone_get_utc_timezone());
}

// Bounds on one event's expansion: the steps its rules may take, and the
// occurrences it may give, however dense its rule.
constexpr int kMaxRuleSteps = 20000;
constexpr std::size_t kMaxOccurrences = 1000;

bool isSet(const short* values) { return values[0] != ICAL_RECURRENCE_ARRAY_MAX; }

// Whether libical finds each next time of `rule` quickly. It searches one
// frequency step at a time, so a seconds, minutes or hours rule held to
// certain days or months, or an ordinal weekday ("-1SU") where only monthly
// and yearly rules take one, can keep it searching for minutes.
// `t` as a time of `like`'s kind: in its zone, in UTC, or floating in local time.
icaltimetype timeLike(time_t t, const icaltimetype& like) {
    if (icaltime_is_utc(like) || like.zone) {
        return icaltime_from_timet_with_zone(t, like.is_date,
                                             like.zone ? like.zone : icaltimezone_get_utc_timezone());
    }
    std::tm local{};
    localtime_r(&t, &local);
    icaltimetype out = icaltime_null_time();
    out.year = local.tm_year + 1900;
    out.month = local.tm_mon + 1;
    out.day = local.tm_mday;
    out.is_date = like.is_date;
    if (!like.is_date) {
        out.hour = local.tm_hour;
        out.minute = local.tm_min;
        out.second = local.tm_sec;
    }
    return out;
}

// The seconds between a seconds, minutes or hours rule's steps; 0 for longer rules.
time_t subDailyStep(const icalrecurrencetype& rule) {
    const time_t interval = rule.interval > 0 ? rule.interval : 1;
    switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE: return interval;
    case ICAL_MINUTELY_RECURRENCE: return 60 * interval;
    case ICAL_HOURLY_RECURRENCE: return 3600 * interval;
    default: return 0;
    }
}

bool expandsQuickly(const icalrecurrencetype& rule) {
    const bool monthsOrYears = rule.freq == ICAL_MONTHLY_RECURRENCE || rule.freq == ICAL_YEARLY_RECURRENCE;
    for (int i = 0; i < ICAL_BY_DAY_SIZE && rule.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        if (icalrecurrencetype_day_position(rule.by_day[i]) != 0 && !monthsOrYears) return false;
    return !(subDailyStep(rule) > 0 && (isSet(rule.by_month_day) || isSet(rule.by_year_day) ||
                                        isSet(rule.by_week_no) || isSet(rule.by_month) || isSet(rule.by_set_pos)));
}

// An iterator over `rule` whose search begins just before `from` rather than
// at `start`, years back. A counted rule must be walked from its first time
// to keep count. libical's own way to move the start loses the step of a
// seconds, minutes or hours rule, so those start on their own grid instead,
// whole steps on from `start`.
icalrecur_iterator* iteratorFrom(const icalrecurrencetype& rule, icaltimetype start, time_t from) {
    const time_t first = toTimeT(start);
    const time_t step = subDailyStep(rule);
    if (rule.count != 0 || from <= first) return icalrecur_iterator_new(rule, start);
    if (step == 0) {
        icalrecur_iterator* iterator = icalrecur_iterator_new(rule, start);
        if (iterator) icalrecur_iterator_set_start(iterator, timeLike(from, start));
        return iterator;
    }
    // Strictly before `from`, so the grid's own first time, which the
    // iterator gives whether or not the rule holds there, is never counted.
    const long long ahead = (static_cast<long long>(from - first) - 1) / step * step;
    icaltimetype gridStart = start;
    icaltime_adjust(&gridStart, int(ahead / 86400), 0, 0, int(ahead % 86400));
    return icalrecur_iterator_new(rule, gridStart);
}

// The starts of `event`'s occurrences (its first at `start`) in [from, to]:
// its own start, its RDATEs and its RRULEs' times less its EXDATEs, in
// order. Each rule is searched from the window on, not from its first time
// years back, for at most kMaxRuleSteps steps.
std::vector<time_t> occurrenceStarts(icalcomponent* event, icaltimetype start, time_t from, time_t to) {
    std::vector<time_t> starts;
    auto consider = [&](icaltimetype t) {
        const time_t s = toTimeT(t);
        if (s < from || s > to || starts.size() >= kMaxOccurrences) return;
        if (!icalproperty_recurrence_is_excluded(event, &start, &t)) starts.push_back(s);
    };
    consider(start);
    // Gathered first: the component has one property cursor, which reading
    // its UID or EXDATEs moves.
    auto properties = [event](icalproperty_kind kind) {
        std::vector<icalproperty*> out;
        for (auto* p = icalcomponent_get_first_property(event, kind); p;
             p = icalcomponent_get_next_property(event, kind))
            out.push_back(p);
        return out;
    };
    for (auto* p : properties(ICAL_RDATE_PROPERTY)) {
        const icaldatetimeperiodtype rdate = icalproperty_get_rdate(p);
        icaltimetype t = icaltime_is_null_time(rdate.time) ? rdate.period.start : rdate.time;
        if (isFloating(t) && !isFloating(start)) t.zone = start.zone;
        if (!icaltime_is_null_time(t)) consider(t);
    }
    for (auto* p : properties(ICAL_RRULE_PROPERTY)) {
        const icalrecurrencetype rule = icalproperty_get_rrule(p);
        if (!expandsQuickly(rule)) {
            const char* uid = icalcomponent_get_uid(event);
            logLine("VdirCalendarStore", std::string("not expanding the repeat rule of ") + (uid ? uid : "an event") +
                                             ": it cannot be expanded in good time");
            continue;
        }
        icalrecur_iterator* iterator = iteratorFrom(rule, start, from);
        if (!iterator) continue;
        for (int step = 0; step < kMaxRuleSteps && starts.size() < kMaxOccurrences; ++step) {
            const icaltimetype t = icalrecur_iterator_next(iterator);
            if (icaltime_is_null_time(t) || toTimeT(t) > to) break;
            consider(t);
        }
        icalrecur_iterator_free(iterator);
    }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return starts;
}

std::string wrapped(icalcomponent* item) {
    Component calendar(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_prodid("-//nembit//nembit//EN"));
    icalcomponent_add_component(calendar.get(), item);
    char* text = icalcomponent_as_ical_string(calendar.get());
    return text ? std::string(text) : std::string();
}

} // namespace

VdirCalendarStore::VdirCalendarStore(fs::path root) : root_(std::move(root)) {}

fs::path VdirCalendarStore::defaultRoot() { return AppPaths::shared().dataRoot() / "Calendars"; }

fs::path VdirCalendarStore::root() const {
    std::lock_guard lock(mutex_);
    return root_;
}

void VdirCalendarStore::setRoot(fs::path root) {
    std::lock_guard lock(mutex_);
    root_ = std::move(root);
    pending_.clear();
}

bool VdirCalendarStore::requestAccess(CalendarEntity) { return true; }

std::vector<VdirCalendarStore::Scanned> VdirCalendarStore::scan(const fs::path& root) {
    std::vector<Scanned> out;
    auto add = [&](const fs::path& folder, const std::string& source) {
        Scanned s;
        s.collection = {folder.string(), titleOf(folder), source};
        for (const auto& p : sortedEntries(folder)) {
            if (!isItem(fs::directory_entry(p))) continue;
            auto parsed = parseFile(p);
            s.hasEvents |= !componentsOf(parsed.get(), ICAL_VEVENT_COMPONENT).empty();
            s.hasTodos |= !componentsOf(parsed.get(), ICAL_VTODO_COMPONENT).empty();
            if (s.hasEvents && s.hasTodos) break;
        }
        out.push_back(std::move(s));
    };
    for (const auto& folder : sortedEntries(root)) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec) || folder.filename().string().front() == '.') continue;
        // A folder of collections is an account; otherwise it is a collection itself.
        bool nested = false;
        for (const auto& inner : sortedEntries(folder)) {
            if (fs::is_directory(inner, ec) && inner.filename().string().front() != '.' && holdsItems(inner)) {
                add(inner, titleOf(folder));
                nested = true;
            }
        }
        if (!nested) add(folder, localSourceTitle);
    }
    return out;
}

std::vector<CalendarCollection> VdirCalendarStore::eventCalendars() {
    std::vector<CalendarCollection> out;
    for (auto& s : scan(root())) {
        if (s.hasEvents || !s.hasTodos) out.push_back(std::move(s.collection));
    }
    return out;
}

std::vector<CalendarCollection> VdirCalendarStore::reminderLists() {
    std::vector<CalendarCollection> out;
    for (auto& s : scan(root())) {
        if (!s.hasEvents) out.push_back(std::move(s.collection));
    }
    return out;
}

std::vector<CalendarEvent> VdirCalendarStore::events(const std::vector<std::string>& calendarIds, Date from,
                                                     Date to) {
    std::vector<CalendarEvent> out;
    const auto fromT = static_cast<time_t>(from.unixSeconds());
    const auto toT = static_cast<time_t>(to.unixSeconds());
    for (const auto& id : calendarIds) {
        for (const auto& file : sortedEntries(id)) {
            if (!isItem(fs::directory_entry(file))) continue;
            auto parsed = parseFile(file);
            for (auto* event : componentsOf(parsed.get(), ICAL_VEVENT_COMPONENT)) {
                const auto start = resolvedTime(event, ICAL_DTSTART_PROPERTY);
                if (icaltime_is_null_time(start)) continue;
                auto end = resolvedTime(event, ICAL_DTEND_PROPERTY);
                time_t length = 0;
                if (!icaltime_is_null_time(end)) {
                    length = toTimeT(end) - toTimeT(start);
                } else if (auto* d = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
                    length = icaldurationtype_as_int(icalproperty_get_duration(d));
                } else if (start.is_date) {
                    length = 86400;
                }
                if (length < 0) length = 0;

                // Occurrences that start up to its length before the window still overlap it.
                const std::vector<time_t> starts = occurrenceStarts(event, start, fromT - length, toT);
                const char* summary = icalcomponent_get_summary(event);
                const char* uid = icalcomponent_get_uid(event);
                for (const time_t s : starts) {
                    const time_t e = s + length;
                    const bool overlaps = length > 0 ? (s < toT && e > fromT) : (s >= fromT && s < toT);
                    if (!overlaps) continue;
                    CalendarEvent found;
                    found.identifier = uid ? uid : file.stem().string();
                    found.calendarId = id;
                    found.title = summary ? summary : "";
                    found.start = Date::fromUnixSeconds(static_cast<double>(s));
                    found.end = Date::fromUnixSeconds(static_cast<double>(e));
                    found.allDay = start.is_date;
                    found.attendees = attendeesOf(event);
                    out.push_back(std::move(found));
                }
            }
        }
    }
    return out;
}

CalendarCollection VdirCalendarStore::ensureCollection(const fs::path& root, const std::string& folder,
                                                       const std::string& title) {
    const auto path = root / folder;
    try {
        createPrivateFolders(path);
        if (!fs::exists(path / "displayname")) writeFileAtomically(path / "displayname", title);
    } catch (const std::exception&) {
        throw Error(kSaveFailed);
    }
    return {path.string(), title, localSourceTitle};
}

std::string VdirCalendarStore::writeItem(const fs::path& folder, const std::string& firstUid,
                                         const std::string& ics) {
    std::string uid = firstUid;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const auto target = folder / (uid + ".ics");
        const auto temporary = folder / ("." + uid + ".ics.tmp");
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) throw Error(kSaveFailed);
        std::size_t written = 0;
        bool ok = true;
        while (written < ics.size()) {
            const auto n = ::write(fd, ics.data() + written, ics.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            written += static_cast<std::size_t>(n);
        }
        ok = ok && ::fsync(fd) == 0;
        ::close(fd);
        // link() refuses an existing name, so another item is never replaced.
        const bool linked = ok && ::link(temporary.c_str(), target.c_str()) == 0;
        const int linkError = errno;
        ::unlink(temporary.c_str());
        if (linked) return uid;
        if (!ok || linkError != EEXIST) throw Error(kSaveFailed);
        uid = Uuid::random().toString();
    }
    throw Error(kSaveFailed);
}

std::string VdirCalendarStore::saveEvent(const NewCalendarEvent& event) {
    const auto base = root();
    CalendarCollection target;
    const auto calendars = eventCalendars();
    target = calendars.empty() ? ensureCollection(base, "calendar", "Calendar") : calendars.front();

    const auto uid = Uuid::random().toString();
    auto* item = icalcomponent_new(ICAL_VEVENT_COMPONENT);
    icalcomponent_set_uid(item, uid.c_str());
    icalcomponent_add_property(item, icalproperty_new_dtstamp(utcTime(Date::fromUnixSeconds(std::time(nullptr)))));
    icalcomponent_set_dtstart(item, utcTime(event.start));
    icalcomponent_set_dtend(item, utcTime(event.end));
    icalcomponent_set_summary(item, event.title.c_str());
    if (!event.notes.empty()) icalcomponent_set_description(item, event.notes.c_str());
    const auto ics = wrapped(item);
    if (ics.empty()) throw Error(kSaveFailed);
    return writeItem(target.id, uid, ics);
}

CalendarCollection VdirCalendarStore::defaultReminderList() {
    for (auto& s : scan(root())) {
        if (s.hasTodos && !s.hasEvents) return s.collection;
    }
    return ensureCollection(root(), "reminders", "Reminders");
}

void VdirCalendarStore::saveReminder(const NewReminder& reminder, const std::string& listId) {
    std::lock_guard lock(mutex_);
    pending_.push_back({listId, reminder});
}

void VdirCalendarStore::commit() {
    std::vector<Pending> pending;
    {
        std::lock_guard lock(mutex_);
        pending.swap(pending_);
    }
    std::vector<fs::path> written;
    try {
        for (const auto& p : pending) {
            const auto uid = Uuid::random().toString();
            auto* item = icalcomponent_new(ICAL_VTODO_COMPONENT);
            icalcomponent_set_uid(item, uid.c_str());
            icalcomponent_add_property(item,
                                       icalproperty_new_dtstamp(utcTime(Date::fromUnixSeconds(std::time(nullptr)))));
            icalcomponent_set_summary(item, p.reminder.title.c_str());
            icalcomponent_add_property(item, icalproperty_new_status(ICAL_STATUS_NEEDSACTION));
            if (p.reminder.notes) icalcomponent_set_description(item, p.reminder.notes->c_str());
            if (const auto& due = p.reminder.due) {
                icaltimetype t = icaltime_null_time();
                t.year = due->year;
                t.month = due->month;
                t.day = due->day;
                t.hour = due->hour;
                t.minute = due->minute;
                icalcomponent_add_property(item, icalproperty_new_due(t));
            }
            const auto ics = wrapped(item);
            if (ics.empty()) throw Error(kSaveFailed);
            std::error_code ec;
            if (!fs::is_directory(p.listId, ec)) throw Error(kSaveFailed);
            const auto saved = writeItem(p.listId, uid, ics);
            written.push_back(fs::path(p.listId) / (saved + ".ics"));
        }
    } catch (...) {
        // All or nothing: what this commit wrote goes again.
        for (const auto& file : written) {
            std::error_code ec;
            fs::remove(file, ec);
        }
        throw;
    }
}

} // namespace nembit
