#include "platform/calendar/VdirCalendarStore.h"

#include "platform/calendar/IcsText.h"

#include "base/AppPaths.h"
#include "base/AtomicFile.h"
#include "base/Error.h"
#include "base/Log.h"
#include "base/Uuid.h"

#include <libical/ical.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace fs = std::filesystem;

namespace nembit {

namespace {

constexpr const char* kSaveFailed = "The event or reminder could not be saved.";

struct ComponentFree {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

// What one item may cost, however it was written: the bytes of its file, the
// bytes of its lines that are read, one content line, the events taken from
// it, the attendees kept for each of them, and the repeat rules expanded for
// it; and the occurrences one request gathers from all its items. An invite
// may carry an attachment inline, megabytes of folded base64: that line alone
// is left out and the rest is read. An item whose other lines pass
// kMaxKeptBytes is left out whole: many short lines would build a tree of
// hundreds of megabytes.
constexpr std::size_t kMaxItemBytes = std::size_t(64) << 20;
constexpr std::size_t kMaxKeptBytes = std::size_t(4) << 20;
constexpr std::size_t kMaxLineBytes = std::size_t(256) << 10;
constexpr std::size_t kMaxItemEvents = 1000;
// Far more than any meeting a recording names speakers from; an invite sent to a whole company may list more.
constexpr std::size_t kMaxEventAttendees = 1000;
constexpr int kMaxEventRules = 4;
constexpr int kMaxItemRules = 32;
constexpr std::size_t kMaxRequestOccurrences = 5000;
constexpr std::size_t kMaxTitleBytes = 1024;
constexpr std::size_t kReadBlockBytes = std::size_t(64) << 10;

// The file's first `limit` bytes, and whether there was more.
std::pair<std::string, bool> readAtMost(const fs::path& file, std::size_t limit) {
    std::ifstream in(file, std::ios::binary);
    // Sized to the file, not the limit: most items are a few kilobytes.
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    std::string out((ec ? limit : std::min<std::uintmax_t>(size, limit)) + 1, '\0');
    in.read(out.data(), static_cast<std::streamsize>(out.size()));
    out.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
    // A file that grew since its size was taken has more too.
    const bool more = out.size() > limit || (in && in.peek() != std::char_traits<char>::eof());
    if (out.size() > limit) out.resize(limit);
    return {std::move(out), more};
}

// Hands each block of the file to `block` while it answers true; false when it stopped.
template <typename Block>
bool forEachBlock(const fs::path& file, Block&& block) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> buffer(kReadBlockBytes);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount()));
        if (got == 0) break;
        if (!block(std::string_view(buffer.data(), got))) return false;
    }
    return true;
}

// A digest of the bytes read so far, block by block; `whole` once they were all of the file.
struct ContentHash {
    std::uint64_t value = 1469598103934665603ull;
    bool whole = false;
    void add(std::string_view block) { value = (value ^ std::hash<std::string_view>{}(block)) * 1099511628211ull; }
};

// The digest of the whole file, as a read of it to the end makes it.
std::uint64_t contentHashOf(const fs::path& file) {
    ContentHash hash;
    forEachBlock(file, [&](std::string_view block) {
        hash.add(block);
        return true;
    });
    return hash.value;
}

// Hands each physical line of the file (without its line break) to `line`,
// reading a block at a time, each added to `hash`: a line is kept up to
// `lineLimit` bytes and passed on with `cut` set when it was longer. `line`
// answers whether to go on. False, with nothing more passed on, when the file
// holds more than `limit` bytes or `line` asked to stop.
template <typename Line>
bool forEachPhysicalLine(const fs::path& file, std::size_t limit, std::size_t lineLimit, ContentHash& hash,
                         Line&& line) {
    std::string pending;
    bool cut = false;
    std::size_t total = 0;
    const auto take = [&](std::string_view part) {
        if (cut) return;
        if (pending.size() + part.size() > lineLimit) {
            pending.append(part.substr(0, lineLimit - pending.size()));
            cut = true;
        } else {
            pending.append(part);
        }
    };
    const bool whole = forEachBlock(file, [&](std::string_view rest) {
        hash.add(rest);
        total += rest.size();
        if (total > limit) return false;
        for (std::size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
            take(rest.substr(0, end));
            if (!line(std::string_view(pending), cut)) return false;
            pending.clear();
            cut = false;
            rest.remove_prefix(end + 1);
        }
        take(rest);
        return true;
    });
    if (!whole) return false;
    if (!pending.empty() || cut) return line(std::string_view(pending), cut);
    return true;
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
        auto name = readAtMost(folder / "displayname", kMaxTitleBytes).first;
        name.resize(std::min(name.size(), name.find_first_of("\r\n")));
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r' || name.back() == ' ')) name.pop_back();
        if (!name.empty()) return name;
    }
    return folder.filename().string();
}

struct ParserFree {
    void operator()(icalparser* p) const { icalparser_free(p); }
};

bool equalsWord(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != word[i]) return false;
    return true;
}

// The components an item is read for.
enum class Part { calendar, event, todo, zone, zoneRule, other };

Part partNamed(std::string_view name) {
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (equalsWord(name, "VCALENDAR")) return Part::calendar;
    if (equalsWord(name, "VEVENT")) return Part::event;
    if (equalsWord(name, "VTODO")) return Part::todo;
    if (equalsWord(name, "VTIMEZONE")) return Part::zone;
    if (equalsWord(name, "STANDARD") || equalsWord(name, "DAYLIGHT")) return Part::zoneRule;
    return Part::other;
}

// Whether `inner` is read where it stands: inside the innermost open component, or at the top.
bool readInside(const std::vector<Part>& open, Part inner) {
    if (open.empty()) return inner == Part::calendar || inner == Part::event || inner == Part::todo || inner == Part::zone;
    switch (open.back()) {
    case Part::calendar: return inner == Part::event || inner == Part::todo || inner == Part::zone;
    case Part::zone: return inner == Part::zoneRule;
    default: return false;
    }
}

// The due words a reminder of ours was written from.
constexpr const char* kDueWordsProperty = "X-NEMBIT-DUE-WORDS";

// Whether a property is read where it stands: an event's times, repeats, title
// and attendees, a to-do's UID, title, notes, state and due moment, and all of
// a time zone's definition.
bool readProperty(const std::vector<Part>& open, std::string_view name) {
    if (open.empty()) return false;
    if (open.back() == Part::zone || open.back() == Part::zoneRule) return true;
    const auto any = [&](const auto& words) {
        return std::any_of(std::begin(words), std::end(words), [&](std::string_view word) { return equalsWord(name, word); });
    };
    if (open.back() == Part::todo) {
        static constexpr std::string_view kTodo[] = {"UID",           "SUMMARY",        "DESCRIPTION", "STATUS", "DUE",
                                                     "LAST-MODIFIED", kDueWordsProperty};
        return any(kTodo);
    }
    if (open.back() != Part::event) return false;
    static constexpr std::string_view kRead[] = {"UID",    "SUMMARY", "DTSTART", "DTEND",  "DURATION",
                                                 "RRULE",  "RDATE",   "EXDATE",  "EXRULE", "ATTENDEE"};
    return any(kRead);
}

// Reads one item in one pass, in time that grows with its size: lines are
// unfolded here (libical's own reader takes time that grows with the square
// of a line's length), a line longer than anything the app reads is dropped,
// and events past kMaxItemEvents are skipped. Only what the app reads goes
// into the tree, so an item held between look-ups costs little. An item
// larger than kMaxItemBytes, or with more than kMaxKeptBytes in the lines
// kept, is not read at all.
Component parseFile(const fs::path& file, ContentHash& hash, std::vector<std::string>& todoUids) {
    const auto notRead = [&](const std::string& why) {
        logLine("VdirCalendarStore", "not reading " + file.filename().string() + ": " + why);
        return nullptr;
    };
    const std::string tooLarge = "it is larger than " + std::to_string(kMaxItemBytes >> 20) + " MB";
    std::error_code ec;
    if (const auto size = fs::file_size(file, ec); !ec && size > kMaxItemBytes) return notRead(tooLarge);
    // The lines to parse, each ended by a NUL; parsed only once the whole item is known to be within bounds.
    std::string toParse;
    std::vector<Part> open;
    std::size_t events = 0, dropped = 0, kept = 0, attendees = 0, attendeesLeftOut = 0;
    int skipping = 0;
    std::string line;
    bool started = false, tooLong = false, overKept = false;
    // One unfolded line; false once the item has more lines than are read.
    auto feed = [&] {
        if (!started) return true;
        if (tooLong) ++dropped;
        // libical reads a line as a C string: what follows a NUL is left out, never read as a line of its own.
        if (const auto nul = line.find('\0'); nul != std::string::npos) line.resize(nul);
        if (tooLong || line.empty()) return true;
        kept += line.size() + 2;
        if (kept > kMaxKeptBytes) {
            overKept = true;
            return false;
        }
        const std::string_view text(line);
        const std::string_view name = text.substr(0, text.find_first_of(";:"));
        const std::string_view value = text.substr(std::min(text.size(), name.size() + 1));
        const bool begin = equalsWord(name, "BEGIN"), end = equalsWord(name, "END");
        if (skipping > 0) {
            if (begin) ++skipping;
            else if (end) --skipping;
            return true;
        }
        if (begin) {
            const Part part = partNamed(value);
            if (!readInside(open, part) || (part == Part::event && ++events > kMaxItemEvents)) {
                skipping = 1;
                return true;
            }
            open.push_back(part);
            if (part == Part::event) attendees = 0;
        } else if (end) {
            if (open.empty() || partNamed(value) != open.back()) return true;
            open.pop_back();
        } else if (!readProperty(open, name)) {
            return true;
        } else if (open.back() == Part::todo && equalsWord(name, "UID")) {
            // Known even when what follows keeps libical from reading the to-do.
            todoUids.emplace_back(value);
        } else if (open.back() == Part::event && equalsWord(name, "ATTENDEE") && ++attendees > kMaxEventAttendees) {
            ++attendeesLeftOut;
            return true;
        }
        toParse.append(line);
        toParse.push_back('\0');
        return true;
    };
    const auto take = [&](std::string_view physical, bool cut) {
        if (!cut && !physical.empty() && physical.back() == '\r') physical.remove_suffix(1);
        // A line that starts with a space or a tab continues the one before.
        if (!physical.empty() && (physical.front() == ' ' || physical.front() == '\t') && started) {
            physical.remove_prefix(1);
            if (!tooLong && (cut || line.size() + physical.size() > kMaxLineBytes)) tooLong = true;
            if (!tooLong) line += physical;
            return true;
        }
        if (!feed()) return false;
        started = true;
        tooLong = cut || physical.size() > kMaxLineBytes;
        line.assign(tooLong ? std::string_view() : physical);
        return true;
    };
    // Room for a continuation's leading space and the carriage return.
    if (!forEachPhysicalLine(file, kMaxItemBytes, kMaxLineBytes + 2, hash, take) || !feed()) {
        return notRead(overKept ? "its lines hold more than " + std::to_string(kMaxKeptBytes >> 20) + " MB" : tooLarge);
    }
    hash.whole = true;
    line = std::string();
    if (dropped > 0 || events > kMaxItemEvents || attendeesLeftOut > 0)
        logLine("VdirCalendarStore", "read " + file.filename().string() + " in part: " + std::to_string(dropped) +
                                         " overlong lines left out, " +
                                         std::to_string(events > kMaxItemEvents ? events - kMaxItemEvents : 0) +
                                         " events past the first " + std::to_string(kMaxItemEvents) + " left out, " +
                                         std::to_string(attendeesLeftOut) + " attendees past the first " +
                                         std::to_string(kMaxEventAttendees) + " of an event left out");
    std::unique_ptr<icalparser, ParserFree> parser(icalparser_new());
    std::vector<icalcomponent*> roots;
    for (std::size_t at = 0; at < toParse.size(); at = toParse.find('\0', at) + 1) {
        if (icalcomponent* done = icalparser_add_line(parser.get(), toParse.data() + at)) roots.push_back(done);
    }
    if (roots.empty()) return nullptr;
    if (roots.size() == 1) return Component(roots.front());
    // Several top-level components, held together as libical's own reader does.
    Component root(icalcomponent_new(ICAL_XROOT_COMPONENT));
    for (auto* c : roots) icalcomponent_add_component(root.get(), c);
    return root;
}

// The components of one kind in a parsed file: itself, or inside its VCALENDAR, or inside each of
// the calendars of a file that holds several.
std::vector<icalcomponent*> componentsOf(icalcomponent* root, icalcomponent_kind kind) {
    std::vector<icalcomponent*> out;
    if (!root) return out;
    if (icalcomponent_isa(root) == kind) {
        out.push_back(root);
        return out;
    }
    if (icalcomponent_isa(root) == ICAL_XROOT_COMPONENT) {
        for (auto* c = icalcomponent_get_first_component(root, ICAL_ANY_COMPONENT); c;
             c = icalcomponent_get_next_component(root, ICAL_ANY_COMPONENT)) {
            const auto inner = componentsOf(c, kind);
            out.insert(out.end(), inner.begin(), inner.end());
        }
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

std::shared_ptr<const std::vector<CalendarAttendee>> attendeesOf(icalcomponent* event) {
    auto out = std::make_shared<std::vector<CalendarAttendee>>();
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
        out->push_back(std::move(attendee));
    }
    return out;
}

icaltimetype utcTime(Date date) {
    return icaltime_from_timet_with_zone(static_cast<time_t>(date.unixSeconds()), 0, icaltimezone_get_utc_timezone());
}

// Bounds on one rule's expansion: the steps it may take, and the occurrences
// an item may give, however dense its rules.
constexpr int kMaxRuleSteps = 20000;
constexpr std::size_t kMaxOccurrences = 1000;
// The most steps libical may search between two times of one rule.
constexpr long long kMaxSearchSteps = 20000;

bool isSet(const short* values) { return values[0] != ICAL_RECURRENCE_ARRAY_MAX; }

int countOf(const short* values, int size) {
    int n = 0;
    while (n < size && values[n] != ICAL_RECURRENCE_ARRAY_MAX) ++n;
    return n;
}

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

// The most steps a seconds, minutes or hours rule leaves between two of its
// times: the longest stretch its day, hour, minute or second lists can skip.
long long widestGap(const icalrecurrencetype& rule) {
    const time_t step = subDailyStep(rule);
    if (step == 0) return 1;
    long long gap = step;
    if (isSet(rule.by_second)) gap = 60;
    if (isSet(rule.by_minute)) gap = 3600;
    if (isSet(rule.by_hour)) gap = 86400;
    if (isSet(rule.by_day)) gap = 7 * 86400;
    return gap / step;
}

// Whether one of the month days the rule names exists in one of its months.
bool someMonthHasItsDay(const icalrecurrencetype& rule) {
    if (!isSet(rule.by_month_day) || !isSet(rule.by_month)) return true;
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int m = 0; m < ICAL_BY_MONTH_SIZE && rule.by_month[m] != ICAL_RECURRENCE_ARRAY_MAX; ++m) {
        const int month = icalrecurrencetype_month_month(rule.by_month[m]);
        if (month < 1 || month > 12) continue;
        for (int d = 0; d < ICAL_BY_MONTHDAY_SIZE && rule.by_month_day[d] != ICAL_RECURRENCE_ARRAY_MAX; ++d)
            if (std::abs(rule.by_month_day[d]) <= kDays[month - 1]) return true;
    }
    return false;
}

// The most times one period of a day or longer rule can hold, as far as its
// lists tell; a BYSETPOS beyond it never matches.
long long mostTimesInAPeriod(const icalrecurrencetype& rule) {
    const bool yearly = rule.freq == ICAL_YEARLY_RECURRENCE, monthly = rule.freq == ICAL_MONTHLY_RECURRENCE;
    long long days = yearly ? 366 : monthly ? 31 : rule.freq == ICAL_WEEKLY_RECURRENCE ? 7 : 1;
    const int months = isSet(rule.by_month) ? countOf(rule.by_month, ICAL_BY_MONTH_SIZE) : 12;
    if (isSet(rule.by_year_day)) days = std::min<long long>(days, countOf(rule.by_year_day, ICAL_BY_YEARDAY_SIZE));
    if (isSet(rule.by_month_day))
        days = std::min<long long>(days, countOf(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE) * (yearly ? months : 1));
    if (isSet(rule.by_day))
        days = std::min<long long>(days, countOf(rule.by_day, ICAL_BY_DAY_SIZE) * (yearly ? 53 : monthly ? 5 : 1));
    long long times = days;
    if (isSet(rule.by_hour)) times *= countOf(rule.by_hour, ICAL_BY_HOUR_SIZE);
    if (isSet(rule.by_minute)) times *= countOf(rule.by_minute, ICAL_BY_MINUTE_SIZE);
    if (isSet(rule.by_second)) times *= countOf(rule.by_second, ICAL_BY_SECOND_SIZE);
    return times;
}

// Whether libical finds each next time of `rule` quickly. It searches one
// frequency step at a time: a seconds, minutes or hours rule held to certain
// days or months, an ordinal weekday ("-1SU") where only monthly and yearly
// rules take one, or a rule that never matches (February 30th, the tenth
// Monday of a month) can keep it searching for seconds or minutes.
bool expandsQuickly(const icalrecurrencetype& rule) {
    const bool monthsOrYears = rule.freq == ICAL_MONTHLY_RECURRENCE || rule.freq == ICAL_YEARLY_RECURRENCE;
    for (int i = 0; i < ICAL_BY_DAY_SIZE && rule.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        if (icalrecurrencetype_day_position(rule.by_day[i]) != 0 && !monthsOrYears) return false;
    if (subDailyStep(rule) > 0 && (isSet(rule.by_month_day) || isSet(rule.by_year_day) || isSet(rule.by_week_no) ||
                                   isSet(rule.by_month) || isSet(rule.by_set_pos)))
        return false;
    if (widestGap(rule) > kMaxSearchSteps || !someMonthHasItsDay(rule)) return false;
    const long long most = mostTimesInAPeriod(rule);
    for (int i = 0; i < ICAL_BY_SETPOS_SIZE && rule.by_set_pos[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        if (std::abs(rule.by_set_pos[i]) > most) return false;
    return true;
}

// An iterator over `rule` whose search begins just before `from` rather than
// at `start`, years back, and ends at `to`. A counted rule must be walked from
// its first time to keep count. libical's own way to move the start loses the
// step of a seconds, minutes or hours rule, so those start on their own grid
// instead, whole steps on from `start`.
icalrecur_iterator* iteratorFrom(icalrecurrencetype rule, icaltimetype start, time_t from, time_t to) {
    const time_t first = toTimeT(start);
    const time_t step = subDailyStep(rule);
    if (rule.count != 0) return icalrecur_iterator_new(rule, start);
    // Its search stops at the window's end, however rarely the rule matches.
    const icaltimetype end = timeLike(to, start);
    if (icaltime_is_null_time(rule.until) || icaltime_compare(end, rule.until) < 0) rule.until = end;
    if (from <= first) return icalrecur_iterator_new(rule, start);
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

// What expanding the events of one item may still take: the repeat rules
// expanded and the occurrences given, whatever the item holds.
struct ItemBudget {
    int rules = kMaxItemRules;
    std::size_t occurrences = kMaxOccurrences;
};

// The starts of `event`'s occurrences (its first at `start`) in [from, to]:
// its own start, its RDATEs and its RRULEs' times less its EXDATEs, in
// order. Each rule is searched from the window on, not from its first time
// years back, for at most kMaxRuleSteps steps; an event expands at most
// kMaxEventRules rules, and all of them within the item's budget.
std::vector<time_t> occurrenceStarts(icalcomponent* event, icaltimetype start, time_t from, time_t to,
                                     ItemBudget& budget) {
    std::vector<time_t> starts;
    auto consider = [&](icaltimetype t) {
        const time_t s = toTimeT(t);
        if (s < from || s > to || starts.size() >= budget.occurrences) return;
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
    int expanded = 0, slow = 0, beyond = 0;
    for (auto* p : properties(ICAL_RRULE_PROPERTY)) {
        if (expanded == kMaxEventRules || budget.rules == 0) {
            ++beyond;
            continue;
        }
        const icalrecurrencetype rule = icalproperty_get_rrule(p);
        if (!expandsQuickly(rule)) {
            ++slow;
            continue;
        }
        ++expanded;
        --budget.rules;
        icalrecur_iterator* iterator = iteratorFrom(rule, start, from, to);
        if (!iterator) continue;
        for (int step = 0; step < kMaxRuleSteps && starts.size() < budget.occurrences; ++step) {
            const icaltimetype t = icalrecur_iterator_next(iterator);
            if (icaltime_is_null_time(t) || toTimeT(t) > to) break;
            consider(t);
        }
        icalrecur_iterator_free(iterator);
    }
    if (slow > 0 || beyond > 0) {
        const char* uid = icalcomponent_get_uid(event);
        logLine("VdirCalendarStore", std::string("not expanding ") + std::to_string(slow + beyond) +
                                         " repeat rules of " + (uid ? uid : "an event") + ": " + std::to_string(slow) +
                                         " cannot be expanded in good time, " + std::to_string(beyond) +
                                         " are more than are read");
    }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    budget.occurrences -= starts.size();
    return starts;
}

icalproperty* dueWordsOf(icalcomponent* todo) {
    for (auto* p = icalcomponent_get_first_property(todo, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(todo, ICAL_X_PROPERTY)) {
        const char* name = icalproperty_get_x_name(p);
        if (name && equalsWord(name, kDueWordsProperty)) return p;
    }
    return nullptr;
}

StoredReminder storedReminder(icalcomponent* todo, const std::string& listId) {
    StoredReminder out;
    out.uid = icalcomponent_get_uid(todo) ? icalcomponent_get_uid(todo) : "";
    out.listId = listId;
    if (const char* title = icalcomponent_get_summary(todo)) out.title = title;
    if (icalcomponent_get_first_property(todo, ICAL_DESCRIPTION_PROPERTY))
        if (const char* notes = icalcomponent_get_description(todo)) out.notes = notes;
    out.completed = icalcomponent_get_status(todo) == ICAL_STATUS_COMPLETED;
    if (auto* p = icalcomponent_get_first_property(todo, ICAL_LASTMODIFIED_PROPERTY)) {
        const icaltimetype t = icalproperty_get_lastmodified(p);
        if (!icaltime_is_null_time(t)) out.modified = Date::fromUnixSeconds(static_cast<double>(toTimeT(t)));
    }
    if (icalcomponent_get_first_property(todo, ICAL_DUE_PROPERTY)) {
        const icaltimetype t = icalcomponent_get_due(todo);
        if (!icaltime_is_null_time(t)) out.due = DueComponents{t.year, t.month, t.day, t.hour, t.minute};
    }
    if (auto* p = dueWordsOf(todo))
        if (const char* words = icalproperty_get_x(p)) out.dueWords = words;
    return out;
}

// Why one reminder was left as it was: a phrase ("its file is read-only") for the sentence that names it.
class NotWritten : public Error {
public:
    using Error::Error;
};

struct PropertyFree {
    void operator()(icalproperty* p) const { icalproperty_free(p); }
};
using Property = std::unique_ptr<icalproperty, PropertyFree>;

// One content line read as libical reads it, its name in capitals: names are the same in any case.
Property parsedProperty(const IcsText::Line& line) {
    const std::string content = line.name + line.unfolded.substr(std::min(line.name.size(), line.unfolded.size()));
    return Property(icalproperty_new_from_string(content.c_str()));
}

std::string utcText(Date date) {
    const auto t = static_cast<time_t>(std::floor(date.unixSeconds()));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char out[64];
    std::snprintf(out, sizeof out, "%04d%02d%02dT%02d%02d%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return out;
}

// A due moment in the user's own time, as the reminder names it: without a zone.
std::string floatingText(const DueComponents& due) {
    char out[64];
    std::snprintf(out, sizeof out, "%04d%02d%02dT%02d%02d00", due.year, due.month, due.day, due.hour, due.minute);
    return out;
}

// Makes the lines of `todo`, a VTODO of `ics`, that this app writes say what the reminder says. Only
// those change, and of them only the ones that said something else: every other line of the file
// (alarms, categories, components another app added, and the way it wrote them) stays as it was.
void fillTodo(IcsText& ics, std::size_t todo, const NewReminder& reminder) {
    const IcsText::Component& component = ics.components()[todo];
    // New lines go after the to-do's own properties, before any component inside it.
    const std::size_t end =
        component.children.empty() ? component.last : ics.components()[component.children.front()].first;
    using Says = std::function<bool(icalproperty*)>;
    // The property `name` made to say `content` (none: taken out), keeping a line that already `says` it.
    const auto set = [&](std::string_view name, std::optional<std::string> content, const Says& says) {
        std::vector<std::size_t> lines;
        for (const std::size_t line : component.properties)
            if (ics.lines()[line].name == name) lines.push_back(line);
        std::size_t kept = lines.size();
        if (content) {
            for (std::size_t i = 0; i < lines.size() && kept == lines.size() && says; ++i) {
                const Property read = parsedProperty(ics.lines()[lines[i]]);
                if (read && says(read.get())) kept = i;
            }
            if (kept == lines.size() && lines.empty()) ics.insertBefore(end, std::move(*content));
            else if (kept == lines.size()) ics.replace(lines[kept = 0], std::move(*content));
        }
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (i != kept) ics.remove(lines[i]);
    };
    const std::string now = utcText(reminder.modified);
    set("DTSTAMP", "DTSTAMP:" + now, {});
    set("LAST-MODIFIED", "LAST-MODIFIED:" + now, {});
    set("SUMMARY", "SUMMARY:" + IcsText::escaped(reminder.title), [&](icalproperty* p) {
        const char* title = icalproperty_get_summary(p);
        return title && reminder.title == title;
    });
    set("STATUS", std::string("STATUS:") + (reminder.completed ? "COMPLETED" : "NEEDS-ACTION"), [&](icalproperty* p) {
        return (icalproperty_get_status(p) == ICAL_STATUS_COMPLETED) == reminder.completed;
    });
    set("COMPLETED", reminder.completed ? std::optional("COMPLETED:" + now) : std::nullopt,
        [](icalproperty*) { return true; });
    if (reminder.completed) {
        set("PERCENT-COMPLETE", "PERCENT-COMPLETE:100",
            [](icalproperty* p) { return icalproperty_get_percentcomplete(p) == 100; });
    } else {
        // Done in full says done: it goes when the reminder is open again. Part done stays.
        for (const std::size_t line : component.properties) {
            if (ics.lines()[line].name != "PERCENT-COMPLETE") continue;
            const Property read = parsedProperty(ics.lines()[line]);
            if (!read || icalproperty_get_percentcomplete(read.get()) >= 100) ics.remove(line);
        }
    }
    const auto& notes = reminder.notes;
    set("DESCRIPTION", notes ? std::optional("DESCRIPTION:" + IcsText::escaped(*notes)) : std::nullopt,
        [&](icalproperty* p) {
            const char* notes = icalproperty_get_description(p);
            return notes && *reminder.notes == notes;
        });
    const auto& due = reminder.due;
    set("DUE", due ? std::optional("DUE:" + floatingText(*due)) : std::nullopt, [&](icalproperty* p) {
        const icaltimetype t = icalproperty_get_due(p);
        return !icaltime_is_null_time(t) && DueComponents{t.year, t.month, t.day, t.hour, t.minute} == *due;
    });
    const auto& words = reminder.dueWords;
    set(kDueWordsProperty,
        due && words ? std::optional(std::string(kDueWordsProperty) + ":" + IcsText::escaped(*words)) : std::nullopt,
        [&](icalproperty* p) {
            const char* said = icalproperty_get_x(p);
            return said && *words == said;
        });
}

// The VTODOs with this UID that the app may write: at the top of the file or directly in a calendar.
std::vector<std::size_t> todosWithUid(const IcsText& ics, const std::string& uid) {
    std::vector<std::size_t> out;
    const auto& components = ics.components();
    for (std::size_t c = 0; c < components.size(); ++c) {
        const auto& parent = components[c].parent;
        if (components[c].name != "VTODO" ||
            (parent && (components[*parent].name != "VCALENDAR" || components[*parent].parent)))
            continue;
        const auto line = ics.property(c, "UID");
        const Property read = line ? parsedProperty(ics.lines()[*line]) : nullptr;
        const char* its = read ? icalproperty_get_uid(read.get()) : nullptr;
        if (its && uid == its) out.push_back(c);
    }
    return out;
}

// Of them, the one a reminder is written into: the to-do itself rather than one occurrence of it.
std::optional<std::size_t> todoToWrite(const IcsText& ics, const std::string& uid) {
    const auto todos = todosWithUid(ics, uid);
    for (const std::size_t c : todos)
        if (!ics.property(c, "RECURRENCE-ID")) return c;
    if (todos.empty()) return std::nullopt;
    return todos.front();
}

// The file without the to-dos `doomed`, and without a calendar they leave holding only time zones;
// nothing when the file then holds nothing else, and goes.
std::optional<std::string> withoutTodos(IcsText& ics, const std::vector<std::size_t>& doomed) {
    const auto& components = ics.components();
    const auto isDoomed = [&](std::size_t c) { return std::find(doomed.begin(), doomed.end(), c) != doomed.end(); };
    // Whether a calendar holds anything but these to-dos and time zones.
    const auto holdsOthers = [&](std::size_t calendar) {
        const auto& children = components[calendar].children;
        return std::any_of(children.begin(), children.end(),
                           [&](std::size_t c) { return !isDoomed(c) && components[c].name != "VTIMEZONE"; });
    };
    bool others = ics.holdsLinesOutsideComponents();
    for (const std::size_t top : ics.topComponents()) {
        if (components[top].name == "VCALENDAR") others |= holdsOthers(top);
        else others |= !isDoomed(top);
    }
    if (!others) return std::nullopt;
    for (const std::size_t top : ics.topComponents()) {
        if (components[top].name == "VCALENDAR" && !holdsOthers(top) &&
            std::any_of(components[top].children.begin(), components[top].children.end(), isDoomed))
            ics.removeComponent(top);
    }
    for (const std::size_t c : doomed) ics.removeComponent(c);
    return ics.text();
}

// The whole file, taken apart; throws NotWritten saying why when it cannot be read whole.
IcsText readWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw NotWritten("its file could not be read");
    auto [bytes, more] = readAtMost(file, kMaxItemBytes);
    if (more) throw NotWritten("its file is larger than " + std::to_string(kMaxItemBytes >> 20) + " MB");
    std::string why;
    auto ics = IcsText::read(std::move(bytes), &why);
    if (!ics) throw NotWritten("its file could not be read whole: " + why);
    return std::move(*ics);
}

// Another app's file it keeps read-only is not ours to change.
void refuseReadOnly(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && ((st.st_mode & 0222) == 0 || ::access(file.c_str(), W_OK) != 0))
        throw NotWritten("its file is read-only");
}

void writeBack(const fs::path& file, const std::string& text) {
    try {
        writeFileAtomically(file, text);
    } catch (const SaveError& e) {
        throw NotWritten("its file could not be written: " + e.reason());
    }
}

// A new item holding the reminder alone.
std::string newTodoFile(const std::string& uid, const NewReminder& reminder) {
    auto ics =
        IcsText::read("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//nembit//nembit//EN\r\nBEGIN:VTODO\r\n" +
                      IcsText::folded("UID:" + IcsText::escaped(uid), "\r\n") + "END:VTODO\r\nEND:VCALENDAR\r\n");
    fillTodo(*ics, 1, reminder);
    return ics->text();
}

// A UID that can name its file as it stands.
bool safeFileName(const std::string& uid) {
    return !uid.empty() && uid.size() <= 200 && uid.front() != '.' &&
           std::all_of(uid.begin(), uid.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '@';
           });
}

std::string wrapped(icalcomponent* item) {
    Component calendar(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_prodid("-//nembit//nembit//EN"));
    icalcomponent_add_component(calendar.get(), item);
    char* text = icalcomponent_as_ical_string(calendar.get());
    return text ? std::string(text) : std::string();
}

// What tells that a file changed: a rewrite in place moves its change time (its modification
// time may be set back to what it was), a replacement changes its inode.
struct FileStamp {
    std::uintmax_t size = 0;
    std::int64_t modifiedNs = 0, changedNs = 0;
    std::uintmax_t inode = 0, device = 0;
    bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stampOf(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    return FileStamp{static_cast<std::uintmax_t>(st.st_size),
                     std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                     std::int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec,
                     static_cast<std::uintmax_t>(st.st_ino), static_cast<std::uintmax_t>(st.st_dev)};
}

// A file changed this recently may change again within its time stamp's tick
// without its stamp showing it, so its bytes are looked at again next time.
constexpr std::int64_t kSettledNs = std::int64_t(3) * 1'000'000'000;

std::int64_t nowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// An event of an item as read, kept until its file changes, so a look-up only expands its rules.
struct ReadEvent {
    icalcomponent* component = nullptr; // inside the item's tree
    icaltimetype start{};
    time_t length = 0;
    std::string identifier;
    std::string title;
    CalendarAttendees attendees;
};

std::vector<ReadEvent> readEvents(icalcomponent* root, const fs::path& file) {
    std::vector<ReadEvent> out;
    for (auto* component : componentsOf(root, ICAL_VEVENT_COMPONENT)) {
        ReadEvent event;
        event.component = component;
        event.start = resolvedTime(component, ICAL_DTSTART_PROPERTY);
        if (icaltime_is_null_time(event.start)) continue;
        const auto end = resolvedTime(component, ICAL_DTEND_PROPERTY);
        if (!icaltime_is_null_time(end)) {
            event.length = toTimeT(end) - toTimeT(event.start);
        } else if (auto* d = icalcomponent_get_first_property(component, ICAL_DURATION_PROPERTY)) {
            event.length = icaldurationtype_as_int(icalproperty_get_duration(d));
        } else if (event.start.is_date) {
            event.length = 86400;
        }
        if (event.length < 0) event.length = 0;
        const char* uid = icalcomponent_get_uid(component);
        event.identifier = uid ? uid : file.stem().string();
        const char* summary = icalcomponent_get_summary(component);
        event.title = summary ? summary : "";
        event.attendees = CalendarAttendees(attendeesOf(component));
        out.push_back(std::move(event));
    }
    return out;
}

} // namespace

struct VdirCalendarStore::ReadItem {
    std::optional<FileStamp> stamp;
    bool settled = false;
    // Of all the bytes of the file, when they were all read.
    std::optional<std::uint64_t> hash;
    Component root;
    std::vector<ReadEvent> events;
    // The UID of every to-do begun in the file, read whole or not.
    std::vector<std::string> todoUids;
    // Too large to be read at all: one of ours named by its UID is still there.
    bool unread = false;
    bool hasEvents = false;
    bool hasTodos = false;
};

struct VdirCalendarStore::ReadItems {
    std::unordered_map<std::string, ReadItem> byPath;
};

VdirCalendarStore::VdirCalendarStore(fs::path root) : root_(std::move(root)), items_(std::make_unique<ReadItems>()) {}

VdirCalendarStore::~VdirCalendarStore() = default;

const VdirCalendarStore::ReadItem& VdirCalendarStore::item(const fs::path& file) {
    ReadItem& held = items_->byPath[file.string()];
    // Taken before the read: a change during it shows next time.
    const auto stamp = stampOf(file);
    const auto settled = [&] {
        return stamp && nowNs() - std::max(stamp->modifiedNs, stamp->changedNs) >= kSettledNs;
    };
    if (stamp && held.stamp == stamp) {
        if (held.settled) return held;
        if (held.hash && contentHashOf(file) == *held.hash) {
            held.settled = settled();
            return held;
        }
    }
    held = ReadItem{};
    held.stamp = stamp;
    held.settled = settled();
    ContentHash hash;
    held.root = parseFile(file, hash, held.todoUids);
    if (hash.whole) held.hash = hash.value;
    held.unread = !hash.whole;
    held.events = readEvents(held.root.get(), file);
    held.hasEvents = !componentsOf(held.root.get(), ICAL_VEVENT_COMPONENT).empty();
    held.hasTodos = !held.todoUids.empty() || !componentsOf(held.root.get(), ICAL_VTODO_COMPONENT).empty();
    return held;
}

fs::path VdirCalendarStore::defaultRoot() { return AppPaths::shared().dataRoot() / "Calendars"; }

fs::path VdirCalendarStore::root() const {
    std::lock_guard lock(mutex_);
    return root_;
}

void VdirCalendarStore::setRoot(fs::path root) {
    {
        std::lock_guard lock(mutex_);
        root_ = std::move(root);
        pending_.clear();
    }
    std::lock_guard items(itemsMutex_);
    items_->byPath.clear();
}

bool VdirCalendarStore::requestAccess(CalendarEntity) { return true; }

bool VdirCalendarStore::reachable() {
    std::error_code ec;
    fs::directory_iterator it(root(), ec);
    return !ec;
}

std::vector<VdirCalendarStore::Scanned> VdirCalendarStore::scan(const fs::path& root) {
    std::lock_guard lock(itemsMutex_);
    std::vector<Scanned> out;
    std::unordered_set<std::string> listed;
    auto add = [&](const fs::path& folder, const std::string& source) {
        Scanned s;
        s.collection = {folder.string(), titleOf(folder), source};
        for (const auto& p : sortedEntries(folder)) {
            if (!isItem(fs::directory_entry(p))) continue;
            listed.insert(p.string());
            if (s.hasEvents && s.hasTodos) continue;
            const ReadItem& read = item(p);
            s.hasEvents |= read.hasEvents;
            s.hasTodos |= read.hasTodos;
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
    // Items gone from the calendars are let go.
    std::erase_if(items_->byPath, [&](const auto& entry) { return !listed.contains(entry.first); });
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
    std::lock_guard lock(itemsMutex_);
    std::vector<CalendarEvent> out;
    const auto fromT = static_cast<time_t>(from.unixSeconds());
    const auto toT = static_cast<time_t>(to.unixSeconds());
    for (const auto& id : calendarIds) {
        for (const auto& file : sortedEntries(id)) {
            if (out.size() >= kMaxRequestOccurrences) {
                logLine("VdirCalendarStore", "stopped reading the calendar at " +
                                                 std::to_string(kMaxRequestOccurrences) + " occurrences");
                return out;
            }
            if (!isItem(fs::directory_entry(file))) continue;
            ItemBudget budget;
            for (const ReadEvent& event : item(file).events) {
                const time_t length = event.length;
                // Occurrences that start up to its length before the window still overlap it.
                const std::vector<time_t> starts =
                    occurrenceStarts(event.component, event.start, fromT - length, toT, budget);
                for (const time_t s : starts) {
                    const time_t e = s + length;
                    const bool overlaps = length > 0 ? (s < toT && e > fromT) : (s >= fromT && s < toT);
                    if (!overlaps || out.size() >= kMaxRequestOccurrences) continue;
                    CalendarEvent found;
                    found.identifier = event.identifier;
                    found.calendarId = id;
                    found.title = event.title;
                    found.start = Date::fromUnixSeconds(static_cast<double>(s));
                    found.end = Date::fromUnixSeconds(static_cast<double>(e));
                    found.allDay = event.start.is_date;
                    found.attendees = event.attendees;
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
        if (fd < 0) {
            const int err = errno;
            const std::string why = "it could not be made (" + std::string(std::strerror(err)) + ")";
            throw SaveError(target.filename().string(), why, err);
        }
        std::size_t written = 0;
        int failure = 0;
        while (written < ics.size()) {
            const auto n = ::write(fd, ics.data() + written, ics.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failure = n < 0 ? errno : ENOSPC;
                break;
            }
            written += static_cast<std::size_t>(n);
        }
        if (failure == 0 && ::fsync(fd) != 0) failure = errno;
        ::close(fd);
        // link() refuses an existing name, so another item is never replaced.
        const bool linked = failure == 0 && ::link(temporary.c_str(), target.c_str()) == 0;
        const int linkError = failure != 0 ? failure : errno;
        ::unlink(temporary.c_str());
        if (linked) return uid;
        if (failure != 0 || linkError != EEXIST) {
            const bool full = isDiskFull(folder, linkError);
            throw SaveError(target.filename().string(),
                            full ? std::string(SaveError::kDiskFull)
                                 : "it could not be written (" + std::string(std::strerror(linkError)) + ")",
                            linkError);
        }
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

std::vector<StoredReminder> VdirCalendarStore::reminders() {
    std::vector<StoredReminder> out;
    const auto collections = scan(root());
    std::lock_guard lock(itemsMutex_);
    for (const auto& s : collections) {
        if (!s.hasTodos) continue;
        for (const auto& file : sortedEntries(s.collection.id)) {
            if (!isItem(fs::directory_entry(file))) continue;
            const ReadItem& read = item(file);
            std::unordered_set<std::string> seen;
            for (auto* todo : componentsOf(read.root.get(), ICAL_VTODO_COMPONENT)) {
                out.push_back(storedReminder(todo, s.collection.id));
                seen.insert(out.back().uid);
            }
            // One whose file is broken past it, or too large to read, is still there: it is not taken for gone.
            std::vector<std::string> unknown = read.todoUids;
            if (read.unread) unknown.push_back(file.stem().string());
            for (const auto& uid : unknown) {
                if (!seen.insert(uid).second) continue;
                StoredReminder broken;
                broken.uid = uid;
                broken.listId = s.collection.id;
                broken.readWhole = false;
                out.push_back(std::move(broken));
            }
        }
    }
    return out;
}

struct VdirCalendarStore::FolderIndex {
    std::unordered_map<std::string, fs::path> todos;
    std::unordered_set<std::string> others;
};

VdirCalendarStore::FolderIndex VdirCalendarStore::indexOf(const fs::path& folder) {
    std::lock_guard lock(itemsMutex_);
    FolderIndex index;
    for (const auto& file : sortedEntries(folder)) {
        if (!isItem(fs::directory_entry(file))) continue;
        const ReadItem& read = item(file);
        const auto take = [&](const std::string& uid) {
            // Ours are named by their UID; another app may have named it otherwise.
            const auto [at, fresh] = index.todos.try_emplace(uid, file);
            if (!fresh && file.stem() == uid) at->second = file;
        };
        for (const auto& uid : read.todoUids) take(uid);
        for (auto* todo : componentsOf(read.root.get(), ICAL_VTODO_COMPONENT))
            if (const char* uid = icalcomponent_get_uid(todo)) take(uid);
        // Too large to read: the app's own is named by its UID.
        if (read.unread) take(file.stem().string());
        for (auto* event : componentsOf(read.root.get(), ICAL_VEVENT_COMPONENT))
            if (const char* uid = icalcomponent_get_uid(event)) index.others.insert(uid);
    }
    return index;
}

void VdirCalendarStore::saveReminder(const NewReminder& reminder, const std::string& listId) {
    std::lock_guard lock(mutex_);
    pending_.push_back({listId, reminder});
}

void VdirCalendarStore::removeReminder(const std::string& uid, const std::string& listId) {
    std::lock_guard lock(mutex_);
    NewReminder gone;
    gone.uid = uid;
    pending_.push_back({listId, std::move(gone), true});
}

void VdirCalendarStore::commitOne(const Pending& p, FolderIndex& index) {
    std::error_code ec;
    if (!fs::is_directory(p.listId, ec)) throw NotWritten("its list's folder is not there");
    const auto held = p.reminder.uid.empty() ? index.todos.end() : index.todos.find(p.reminder.uid);
    const fs::path file = held == index.todos.end() ? fs::path() : held->second;
    if (p.remove) {
        if (file.empty()) return; // gone already
        IcsText ics = readWhole(file);
        const auto doomed = todosWithUid(ics, p.reminder.uid);
        if (doomed.empty()) throw NotWritten("its file could not be read whole");
        refuseReadOnly(file);
        if (const auto rest = withoutTodos(ics, doomed)) writeBack(file, *rest);
        else if (!fs::remove(file, ec) && ec) throw NotWritten("its file could not be removed (" + ec.message() + ")");
        index.todos.erase(held);
        return;
    }
    if (!file.empty()) {
        IcsText ics = readWhole(file);
        const auto todo = todoToWrite(ics, p.reminder.uid);
        if (!todo) throw NotWritten("its file could not be read whole");
        refuseReadOnly(file);
        fillTodo(ics, *todo, p.reminder);
        return writeBack(file, ics.text());
    }
    // Two items of one list with one UID would be one too many for the calendar that keeps the list.
    if (index.others.count(p.reminder.uid)) throw NotWritten("another item in its list has the same id");
    const auto uid = p.reminder.uid.empty() ? Uuid::random().toString() : p.reminder.uid;
    try {
        const auto name =
            writeItem(p.listId, safeFileName(uid) ? uid : Uuid::random().toString(), newTodoFile(uid, p.reminder));
        index.todos.emplace(uid, fs::path(p.listId) / (name + ".ics"));
    } catch (const SaveError& e) {
        throw NotWritten("its file could not be written: " + e.reason());
    }
}

std::vector<ReminderNotWritten> VdirCalendarStore::commit() {
    std::vector<Pending> pending;
    {
        std::lock_guard lock(mutex_);
        pending.swap(pending_);
    }
    std::vector<ReminderNotWritten> left;
    std::unordered_map<std::string, FolderIndex> indexes;
    // Each on its own: one file that cannot be written keeps none of the others from theirs.
    for (const auto& p : pending) {
        try {
            auto index = indexes.find(p.listId);
            if (index == indexes.end()) index = indexes.emplace(p.listId, indexOf(p.listId)).first;
            commitOne(p, index->second);
        } catch (const std::exception& e) {
            const std::string why = dynamic_cast<const NotWritten*>(&e) ? e.what() : "it could not be written";
            logLine("VdirCalendarStore", std::string("left the reminder ") + p.reminder.uid + " as it was: " + why);
            left.push_back({p.reminder.uid, why});
        }
    }
    return left;
}

} // namespace nembit
