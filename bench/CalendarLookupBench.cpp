// Looking up the meeting under way, as the capture screen and the feed do: a
// calendar of 400 invites (time zone, HTML and plain descriptions, attendees,
// an alarm, some weekly), read afresh (every item changed) and again (nothing
// changed), against reading the same files with no work; a calendar whose
// one item is 63 MB of short lines, which is left out (within a second); and
// one whose invite lists 150,000 attendees and repeats daily 200 times, beside
// the meeting under way: found, and all 200 occurrences read, within a second
// each and 100 MB of growth.
#include "BenchFolder.h"

#include "account/CalendarManager.h"
#include "account/ConnectedCalendar.h"
#include "base/AtomicFile.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/Log.h"
#include "platform/calendar/VdirCalendarStore.h"

#include <benchmark/benchmark.h>

#include <fstream>

namespace nembit {
namespace {

namespace fs = std::filesystem;

constexpr int kInvites = 400;
// 2026-06-12 09:00:00 UTC.
const Date kNow = Date::fromUnixSeconds(1781254800);

std::string invite(int i) {
    std::string html = "X-ALT-DESC;FMTTYPE=text/html:<html><body>";
    for (int p = 0; p < 40; ++p) html += "<p>Agenda point " + std::to_string(p) + " for the review</p>";
    html += "</body></html>";
    std::string folded;
    for (std::size_t at = 0; at < html.size(); at += 74) folded += (at ? "\r\n " : "") + html.substr(at, 74);
    std::string attendees;
    for (int a = 0; a < 8; ++a)
        attendees += "ATTENDEE;CN=Person " + std::to_string(a) + ";ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION:mailto:p" +
                     std::to_string(a) + "@example.test\r\n";
    // Spread over the weeks around now; every tenth repeats weekly.
    const int day = 1 + i % 28, hour = 8 + i % 9;
    char start[32], end[32];
    std::snprintf(start, sizeof start, "202606%02dT%02d0000", day, hour);
    std::snprintf(end, sizeof end, "202606%02dT%02d3000", day, hour);
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nMETHOD:REQUEST\r\n"
           "BEGIN:VTIMEZONE\r\nTZID:W. Europe Standard Time\r\nBEGIN:STANDARD\r\nDTSTART:16010101T030000\r\n"
           "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nRRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=10\r\n"
           "END:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
           "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=3\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
           "BEGIN:VEVENT\r\nUID:invite-" + std::to_string(i) + "@example.test\r\nDTSTAMP:20260601T000000Z\r\n"
           "ORGANIZER;CN=Organiser:mailto:organiser@example.test\r\n" + attendees +
           "DTSTART;TZID=W. Europe Standard Time:" + start + "\r\nDTEND;TZID=W. Europe Standard Time:" + end + "\r\n" +
           (i % 10 == 0 ? "RRULE:FREQ=WEEKLY\r\n" : "") + "SUMMARY:Review " + std::to_string(i) + "\r\n"
           "DESCRIPTION:Quarterly review of the budget and the hiring plan\\, with the numbers from finance.\r\n" +
           folded + "\r\nLOCATION:Room 4\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n"
           "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

const fs::path& invites() {
    static const fs::path root = [] {
        const fs::path folder = bench::workFolder() / "invites";
        createPrivateFolders(folder / "work");
        for (int i = 0; i < kInvites; ++i) writeFileAtomically(folder / "work" / ("i" + std::to_string(i) + ".ics"), invite(i));
        return folder;
    }();
    return root;
}

const fs::path& shortLines() {
    static const fs::path root = [] {
        const fs::path folder = bench::workFolder() / "short-lines";
        createPrivateFolders(folder / "work");
        // Under way now: 11:00 in the invite's zone, 09:00 UTC.
        writeFileAtomically(folder / "work" / "meeting.ics", invite(39));
        std::ofstream out(folder / "work" / "short-lines.ics", std::ios::binary);
        out << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:short\r\nDTSTART:20260612T085000Z\r\n"
               "DTEND:20260612T095000Z\r\nSUMMARY:short\r\n";
        std::string block;
        while (block.size() < (std::size_t(64) << 10)) block += "ATTENDEE:mailto:p@x.test\r\n";
        for (std::size_t written = 0; written < std::size_t(63'000'000); written += block.size()) out << block;
        out << "END:VEVENT\r\nEND:VCALENDAR\r\n";
        return folder;
    }();
    return root;
}

const fs::path& bigInvite() {
    static const fs::path root = [] {
        const fs::path folder = bench::workFolder() / "big-invite";
        createPrivateFolders(folder / "work");
        writeFileAtomically(folder / "work" / "meeting.ics", invite(39));
        std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:company\r\n"
                          "DTSTART:20251125T090000Z\r\nDTEND:20251125T093000Z\r\nRRULE:FREQ=DAILY;COUNT=200\r\n"
                          "SUMMARY:All hands\r\n";
        for (int i = 0; i < 150000; ++i) ics += "ATTENDEE:mailto:p" + std::to_string(i) + "\r\n";
        ics += "END:VEVENT\r\nEND:VCALENDAR\r\n";
        writeFileAtomically(folder / "work" / "company.ics", ics);
        return folder;
    }();
    return root;
}

// One look-up through the manager, as the app makes it; the store is the app's own kind.
struct Lookup {
    ManualExecutor main, work;
    FakeClock clock{kNow};
    VdirCalendarStore store;
    CalendarManager calendar;
    explicit Lookup(const fs::path& root)
        : store(root), calendar({store, [] { return std::vector<ConnectedCalendar>{}; }, clock, work, "UTC"}) {
        Executor::setMain(&main);
    }
    bool find() {
        std::optional<CalendarManager::Meeting> found;
        calendar.findCurrentMeeting([&](std::optional<CalendarManager::Meeting> m) { found = std::move(m); });
        work.drain();
        main.drain();
        return found.has_value();
    }
};

void quiet() { setLogSink([](const std::string&) {}); }

void BM_LookupAfterEveryItemChanged(benchmark::State& state) {
    quiet();
    for (auto _ : state) {
        Lookup lookup(invites());
        if (!lookup.find()) state.SkipWithError("no meeting found");
    }
}
BENCHMARK(BM_LookupAfterEveryItemChanged)->Unit(benchmark::kMillisecond);

void BM_LookupWithNothingChanged(benchmark::State& state) {
    quiet();
    Lookup lookup(invites());
    lookup.find();
    for (auto _ : state)
        if (!lookup.find()) state.SkipWithError("no meeting found");
}
BENCHMARK(BM_LookupWithNothingChanged)->Unit(benchmark::kMillisecond);

// The floor: the same files read, with no work on them.
void BM_ReadTheInvitesFloor(benchmark::State& state) {
    const fs::path folder = invites() / "work";
    std::string buffer;
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            buffer.assign(std::istreambuf_iterator<char>(in), {});
            bytes += buffer.size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_ReadTheInvitesFloor)->Unit(benchmark::kMillisecond);

void BM_ShortLinesItemLeftOut(benchmark::State& state) {
    quiet();
    for (auto _ : state) {
        Lookup lookup(shortLines());
        if (!lookup.find()) state.SkipWithError("the meeting beside it was not found");
    }
}
BENCHMARK(BM_ShortLinesItemLeftOut)->Unit(benchmark::kMillisecond);

long residentKB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// The meeting under way found beside the big invite, read afresh each time.
void BM_BigInviteLeftBesideTheMeeting(benchmark::State& state) {
    quiet();
    const long before = residentKB();
    for (auto _ : state) {
        Lookup lookup(bigInvite());
        if (!lookup.find()) state.SkipWithError("the meeting beside it was not found");
    }
    state.counters["grown_MB"] = double(residentKB() - before) / 1024;
}
BENCHMARK(BM_BigInviteLeftBesideTheMeeting)->Unit(benchmark::kMillisecond);

// Every one of its 200 occurrences, as a look over its whole run asks, the item read once.
void BM_BigInviteEveryOccurrence(benchmark::State& state) {
    quiet();
    VdirCalendarStore store(bigInvite());
    const std::vector<std::string> calendars{(bigInvite() / "work").string()};
    const long before = residentKB();
    std::size_t found = 0;
    for (auto _ : state) found = store.events(calendars, kNow.adding(-201 * 86400.0), kNow.adding(86400)).size();
    if (found != 201) state.SkipWithError("not every occurrence was found");
    state.counters["grown_MB"] = double(residentKB() - before) / 1024;
}
BENCHMARK(BM_BigInviteEveryOccurrence)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace nembit

BENCHMARK_MAIN();
