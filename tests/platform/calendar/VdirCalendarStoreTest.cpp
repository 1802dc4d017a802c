#include "platform/calendar/VdirCalendarStore.h"
#include "base/Error.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

namespace nembit {
namespace {

namespace fs = std::filesystem;

// 2026-06-12 09:00:00 UTC, a Friday.
const Date kNow = Date::fromUnixSeconds(1781254800);

std::string event(const std::string& uid, const std::string& start, const std::string& end, const std::string& extra) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:" + uid +
           "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:" + start + "\r\nDTEND:" + end + "\r\nSUMMARY:" + uid + "\r\n" +
           extra + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

// A reminder as this app writes one.
NewReminder reminder(const std::string& uid, const std::string& title) {
    NewReminder made;
    made.uid = uid;
    made.title = title;
    made.modified = kNow;
    return made;
}

class VdirCalendarStoreTest : public ::testing::Test {
protected:
    test::TempDir dir;
    VdirCalendarStore store{dir.path()};

    void write(const std::string& uid, const std::string& start, const std::string& end, const std::string& extra) {
        test::writeFile(dir / "work" / (uid + ".ics"), event(uid, start, end, extra));
    }
    std::vector<CalendarEvent> around(double before, double after) {
        return store.events({(dir / "work").string()}, kNow.adding(-before), kNow.adding(after));
    }
};

TEST_F(VdirCalendarStoreTest, RulesAreExpandedOverTheWindowAskedFor) {
    // Every half hour since 2000: far more steps than the cap from its start,
    // so only a search that starts at the window finds today's times.
    write("half-hourly", "20000101T083000Z", "20000101T084500Z", "RRULE:FREQ=MINUTELY;INTERVAL=30\r\n");
    // Daily, counted from 2000: walked from its start, within the cap.
    write("counted", "20000101T090000Z", "20000101T091500Z", "RRULE:FREQ=DAILY;COUNT=100000\r\n");
    // Weekly with this week's time taken out and a one-off date added.
    write("weekly", "20260515T084000Z", "20260515T090000Z",
          "RRULE:FREQ=WEEKLY\r\nEXDATE:20260612T084000Z\r\nRDATE:20260612T093000Z\r\n");
    // Ended before the window.
    write("ended", "20260101T090000Z", "20260101T091500Z", "RRULE:FREQ=DAILY;UNTIL=20260301T000000Z\r\n");

    auto events = around(3600, 3600);
    std::vector<std::pair<std::string, Date>> found;
    for (const auto& e : events) found.emplace_back(e.identifier, e.start);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::pair<std::string, Date>>{
                         {"counted", kNow},
                         {"half-hourly", kNow.adding(-3600)},
                         {"half-hourly", kNow.adding(-1800)},
                         {"half-hourly", kNow},
                         {"half-hourly", kNow.adding(1800)},
                         {"weekly", kNow.adding(1800)},
                     }));
}

TEST_F(VdirCalendarStoreTest, DenseOrEndlesslySearchedRulesAreBounded) {
    // A rule libical would search for minutes gives no repeats; its own time still counts.
    write("last-sunday", "20260612T085000Z", "20260612T085500Z",
          "RRULE:FREQ=MINUTELY;INTERVAL=6;BYDAY=-1SU\r\n");
    write("leap-seconds", "20200101T000000Z", "20200101T000001Z", "RRULE:FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=29\r\n");
    // Every second: held to a fixed number of occurrences.
    write("every-second", "20200101T000000Z", "20200101T000100Z", "RRULE:FREQ=SECONDLY\r\n");

    std::size_t lastSunday = 0, leap = 0, everySecond = 0;
    for (const auto& e : around(1800, 7200)) {
        if (e.identifier == "last-sunday") ++lastSunday;
        if (e.identifier == "leap-seconds") ++leap;
        if (e.identifier == "every-second") {
            ++everySecond;
            EXPECT_EQ(e.end.secondsSince(e.start), 60.0);
        }
    }
    EXPECT_EQ(lastSunday, 1u);
    EXPECT_EQ(leap, 0u);
    // Thousands fall in the window; a thousand at most are read.
    EXPECT_GT(everySecond, 900u);
    EXPECT_LE(everySecond, 1000u);
}

// Items written to hurt: each is read in time that grows with its size, and
// what it may add is bounded, as one dense rule's expansion is.
TEST_F(VdirCalendarStoreTest, HostileItemsAreReadWithinBounds) {
    // A description line of megabytes, folded as a writer would, and one a
    // single physical line; the events around them still count.
    std::string folded = "DESCRIPTION:";
    for (int i = 0; i < 40000; ++i) folded += std::string(74, 'x') + "\r\n ";
    folded += "end\r\n";
    write("long-folded", "20260612T083000Z", "20260612T093000Z", folded);
    write("long-line", "20260612T084000Z", "20260612T094000Z", "DESCRIPTION:" + std::string(3'500'000, 'y') + "\r\n");
    // An item too large to read at all: past 64 MB, far beyond any invite.
    write("huge", "20260612T085000Z", "20260612T095000Z", "");
    fs::resize_file(dir / "work" / "huge.ics", (std::uintmax_t(64) << 20) + 1);
    // Hundreds of rules that libical would search for a second each, or that never match.
    std::string rules;
    for (int i = 0; i < 200; ++i) rules += "RRULE:FREQ=SECONDLY;BYDAY=MO\r\n";
    for (int i = 0; i < 50; ++i)
        rules += "RRULE:FREQ=MONTHLY;BYDAY=MO;BYSETPOS=10\r\nRRULE:FREQ=DAILY;BYMONTHDAY=-31;BYMONTH=4\r\n";
    write("many-rules", "20260612T085500Z", "20260612T090000Z", rules);

    std::map<std::string, int> found;
    for (const auto& e : around(1800, 7200)) ++found[e.identifier];
    EXPECT_EQ(found, (std::map<std::string, int>{{"long-folded", 1}, {"long-line", 1}, {"many-rules", 1}}));
}

// The most this process holds in memory from its making on: the kernel's
// high-water mark, set back to what is resident now.
class PeakMemory {
public:
    PeakMemory() {
        std::ofstream("/proc/self/clear_refs") << "5";
        start_ = field("VmRSS:");
        available_ = start_ >= 0 && field("VmHWM:") - start_ < 1024;
    }
    bool available() const { return available_; }
    long grownKB() const { return field("VmHWM:") - start_; }

private:
    static long field(const std::string& name) {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind(name, 0) == 0) return std::stol(line.substr(name.size()));
        return -1;
    }
    long start_ = -1;
    bool available_ = false;
};

// Items of tens of megabytes of short lines, as a broken export or a file
// written to hurt holds: each is left out whole, after reading at most a few
// megabytes of it, and the meeting beside it still counts.
TEST_F(VdirCalendarStoreTest, AnItemOfManyShortLinesIsLeftOutInBoundedMemory) {
    write("beside", "20260612T084000Z", "20260612T094000Z", "");
    for (const std::string shortLine : {"X-N:1\r\n", "ATTENDEE:mailto:p@x.test\r\n", "DESCRIPTION:a\r\n"}) {
        SCOPED_TRACE(shortLine);
        const fs::path file = dir / "work" / "short-lines.ics";
        {
            std::ofstream out(file, std::ios::binary);
            out << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:short-lines\r\n"
                   "DTSTART:20260612T085000Z\r\nDTEND:20260612T095000Z\r\nSUMMARY:short-lines\r\n";
            std::string block;
            while (block.size() < (std::size_t(64) << 10)) block += shortLine;
            for (std::size_t written = 0; written < std::size_t(63'000'000); written += block.size()) out << block;
            out << "END:VEVENT\r\nEND:VCALENDAR\r\n";
        }
        ASSERT_GT(fs::file_size(file), std::uintmax_t(63'000'000));
        const PeakMemory peak;
        if (!peak.available()) GTEST_SKIP() << "this kernel does not let a process reset its peak memory";
        std::map<std::string, int> found;
        for (const auto& e : around(1800, 7200)) ++found[e.identifier];
        EXPECT_EQ(found, (std::map<std::string, int>{{"beside", 1}}));
        EXPECT_LT(peak.grownKB(), 100 * 1024) << "kB grown while reading the calendar";
        fs::remove(file);
    }
}

// An invite is written by someone else: a NUL inside one of its lines cuts
// that line there, as libical reads it, and never starts a line of its own
// that closes the event or opens another calendar.
TEST_F(VdirCalendarStoreTest, ALineHoldingANulIsCutThereAndNeverSplit) {
    struct Case {
        const char* name;
        std::string line;
        std::string title;
    };
    using namespace std::string_literals;
    const std::vector<Case> cases = {
        {"end of the event", "SUMMARY:a\0END:VEVENT"s, "a"},
        {"a calendar begun", "SUMMARY:a\0BEGIN:VCALENDAR"s, "a"},
        {"after a fold", "SUMMARY:a\r\n b\0END:VEVENT"s, "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:nul\r\n"
                                 "DTSTART:20260612T084000Z\r\nDTEND:20260612T094000Z\r\n" +
                                 c.line +
                                 "\r\nATTENDEE;CN=Ann Lee:mailto:ann@example.test\r\n"
                                 "END:VEVENT\r\nEND:VCALENDAR\r\n";
        test::writeFile(dir / "work" / "nul.ics", body);
        const auto events = around(1800, 7200);
        ASSERT_EQ(events.size(), 1u) << "the item was read as something else";
        EXPECT_EQ(events[0].title, c.title);
        ASSERT_EQ(events[0].attendees.size(), 1u) << "the attendee left the event";
        EXPECT_EQ(events[0].attendees[0].name, "Ann Lee");
        fs::remove(dir / "work" / "nul.ics");
    }
}

// An invite to a whole company that repeats daily: each occurrence shares its
// event's attendees, at most a thousand of them, read once until the file
// changes; the meeting beside it still counts.
TEST_F(VdirCalendarStoreTest, AnInviteOfManyAttendeesAndOccurrencesCostsItsAttendeesOnce) {
    write("beside", "20260612T084000Z", "20260612T094000Z", "");
    std::string attendees;
    for (int i = 0; i < 150000; ++i) attendees += "ATTENDEE:mailto:p" + std::to_string(i) + "\r\n";
    // Daily for 200 days up to today.
    write("company", "20251125T090000Z", "20251125T093000Z", "RRULE:FREQ=DAILY;COUNT=200\r\n" + attendees);
    ASSERT_GT(fs::file_size(dir / "work" / "company.ics"), std::uintmax_t(3'500'000));

    const PeakMemory peak;
    const auto days = [](int n) { return 86400.0 * n; };
    const auto events = around(days(201), days(1));
    std::vector<const CalendarEvent*> company;
    std::size_t beside = 0;
    for (const auto& e : events) {
        if (e.identifier == "company") company.push_back(&e);
        if (e.identifier == "beside") ++beside;
    }
    EXPECT_EQ(beside, 1u);
    ASSERT_EQ(company.size(), 200u);
    const auto& first = company.front()->attendees;
    ASSERT_EQ(first.size(), 1000u) << "attendees kept of one event";
    EXPECT_EQ(first[0].address, "p0");
    EXPECT_EQ(first[999].address, "p999");
    for (const auto* e : company) EXPECT_EQ(&e->attendees.list(), &first.list()) << "an occurrence has a copy";
    if (peak.available()) {
        EXPECT_LT(peak.grownKB(), 100 * 1024) << "kB grown while reading the calendar";
    }

    // Nothing changed: the events as read are used again.
    const auto again = around(1800, 7200);
    const auto it = std::find_if(again.begin(), again.end(), [](const auto& e) { return e.identifier == "company"; });
    ASSERT_NE(it, again.end());
    EXPECT_EQ(&it->attendees.list(), &first.list()) << "the item was read again";
}

// A file rewritten in place with its size kept and its modification time set
// back, as some synchronisers and editors leave it, is read again.
TEST_F(VdirCalendarStoreTest, AnItemRewrittenInPlaceWithItsTimeSetBackIsReadAgain) {
    const fs::path file = dir / "work" / "moved.ics";
    write("moved", "20260612T084000Z", "20260612T094000Z", "");
    // Long settled, so no look at its bytes is owed.
    const auto hourAgo = fs::last_write_time(file) - std::chrono::hours(1);
    fs::last_write_time(file, hourAgo);
    const auto before = around(1800, 7200);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].title, "moved");

    {
        std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(out)), {});
        text.replace(text.find("SUMMARY:moved"), 13, "SUMMARY:MOVED");
        out.seekp(0);
        out << text;
    }
    fs::last_write_time(file, hourAgo);
    const auto after = around(1800, 7200);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].title, "MOVED");
}

TEST_F(VdirCalendarStoreTest, ManyEventsGiveABoundedNumberOfOccurrences) {
    // Twenty thousand events repeating every minute, in one item...
    std::string many = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    for (int i = 0; i < 20000; ++i)
        many += "BEGIN:VEVENT\r\nUID:e" + std::to_string(i) +
                "\r\nDTSTART:20260612T080000Z\r\nDTEND:20260612T080100Z\r\nRRULE:FREQ=MINUTELY\r\nEND:VEVENT\r\n";
    many += "END:VCALENDAR\r\n";
    test::writeFile(dir / "work" / "many.ics", many);
    EXPECT_LE(around(1800, 7200).size(), 1000u) << "one item gives at most a thousand";

    // ...and in items of their own: the whole request is bounded too.
    for (int i = 0; i < 20; ++i)
        write("dense-" + std::to_string(i), "20260612T080000Z", "20260612T080100Z", "RRULE:FREQ=SECONDLY\r\n");
    EXPECT_EQ(around(1800, 7200).size(), 5000u);
}

// A reminder that takes the place of one before it is written all or nothing with the others.
TEST_F(VdirCalendarStoreTest, ACommitThatFailsPutsBackTheRemindersItReplaced) {
    const fs::path list = dir / "list";
    fs::create_directories(list);
    NewReminder first = reminder("A1B2", "Send the budget");
    store.saveReminder(first, list.string());
    store.commit();
    const std::string before = test::readFile(list / "A1B2.ics");

    first.title = "Send the new budget";
    first.completed = true;
    store.saveReminder(first, list.string());
    NewReminder other = reminder("C3D4", "Book the room");
    store.saveReminder(other, (dir / "gone").string());
    EXPECT_THROW(store.commit(), Error);
    EXPECT_EQ(test::readFile(list / "A1B2.ics"), before);
    const auto held = store.reminders();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].uid, "A1B2");
    EXPECT_FALSE(held[0].completed);
}

// A reminder removed takes its file when it held nothing else; what else a file holds stays, and a
// commit that fails brings the removed one back.
TEST_F(VdirCalendarStoreTest, ARemovedReminderLeavesWhatElseItsFileHeld) {
    const fs::path list = dir / "list";
    fs::create_directories(list);
    NewReminder ours = reminder("A1B2", "Send the budget");
    store.saveReminder(ours, list.string());
    store.commit();
    test::writeFile(list / "shared.ics",
                    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VTODO\r\nUID:E5F6\r\n"
                    "DTSTAMP:20260101T000000Z\r\nSUMMARY:Ours too\r\nEND:VTODO\r\nBEGIN:VTODO\r\nUID:G7H8\r\n"
                    "DTSTAMP:20260101T000000Z\r\nSUMMARY:Water plants\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");

    store.removeReminder("A1B2", list.string());
    store.removeReminder("nowhere", list.string());
    store.saveReminder(ours, (dir / "gone").string());
    EXPECT_THROW(store.commit(), Error);
    EXPECT_TRUE(fs::exists(list / "A1B2.ics")) << "put back with the rest of the failed commit";

    store.removeReminder("A1B2", list.string());
    store.removeReminder("E5F6", list.string());
    store.commit();
    EXPECT_FALSE(fs::exists(list / "A1B2.ics"));
    const std::string shared = test::readFile(list / "shared.ics");
    EXPECT_EQ(shared.find("Ours too"), std::string::npos);
    EXPECT_NE(shared.find("Water plants"), std::string::npos);
    const auto held = store.reminders();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].uid, "G7H8");
    EXPECT_EQ(held[0].title, "Water plants");
}

// A reminder whose file another app made too large to be written back whole (here an inline attachment)
// is left as it is rather than replaced by the to-do alone, and the rest of the commit goes ahead.
TEST_F(VdirCalendarStoreTest, AReminderInAFileTooLargeToWriteBackWholeIsLeftAsItIs) {
    const fs::path list = dir / "list";
    fs::create_directories(list);
    std::string attachment = "ATTACH;ENCODING=BASE64;VALUE=BINARY:";
    for (int i = 0; i < 80000; ++i) attachment += std::string(74, 'Q') + "\r\n ";
    attachment += "QQ\r\n";
    const std::string theirs = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VTODO\r\nUID:A1B2\r\n"
                               "DTSTAMP:20260101T000000Z\r\nSUMMARY:Send the budget\r\n" +
                               attachment + "END:VTODO\r\nEND:VCALENDAR\r\n";
    ASSERT_GT(theirs.size(), std::size_t(5) << 20);
    test::writeFile(list / "A1B2.ics", theirs);
    ASSERT_EQ(store.reminders().size(), 1u) << "the reader finds the reminder past its attachment";

    NewReminder ours = reminder("A1B2", "Send the new budget");
    store.saveReminder(ours, list.string());
    NewReminder other = reminder("C3D4", "Book the room");
    store.saveReminder(other, list.string());
    store.commit();
    EXPECT_EQ(test::readFile(list / "A1B2.ics"), theirs) << "the attachment and all else are kept";
    EXPECT_TRUE(fs::exists(list / "C3D4.ics"));
}

} // namespace
} // namespace nembit
