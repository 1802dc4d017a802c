#include "platform/calendar/VdirCalendarStore.h"
#include "base/Error.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <tuple>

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

// Another app's file around one of our reminders, as vdirsyncer or a calendar program leaves it.
std::string theirs(const std::string& around, const std::string& inside, const std::string& after = "",
                   const std::string& summary = "SUMMARY:Send the budget") {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//App//EN\r\n" + around + "BEGIN:VTODO\r\nUID:A1B2\r\n" +
           "DTSTAMP:20260612T090000Z\r\nLAST-MODIFIED:20260612T090000Z\r\n" + summary + "\r\nSTATUS:NEEDS-ACTION\r\n" +
           inside + "END:VTODO\r\nEND:VCALENDAR\r\n" + after;
}

// A reminder written again into a file another app changed takes only its own lines there: every
// other line stays byte for byte, and the reminder reads back from it.
TEST_F(VdirCalendarStoreTest, ARewriteChangesOnlyTheLinesOfTheReminderItself) {
    const fs::path list = dir / "list";
    fs::create_directories(list);
    const std::string event = "BEGIN:VEVENT\r\nUID:E1\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:20260612T100000Z\r\n"
                              "SUMMARY:Standup\r\nEND:VEVENT\r\n";
    const struct {
        const char* what;
        std::string before;
    } cases[] = {
        {"a lower-case property", theirs("", "categories:Work\r\nx-other-sort:3\r\n")},
        {"an X- component inside the to-do", theirs("", "BEGIN:X-OTHER-NOTE\r\nX-TEXT:kept\r\nEND:X-OTHER-NOTE\r\n")},
        {"a value with leading spaces", theirs("", "LOCATION:   Room 4\r\nCOMMENT:\t tabbed\r\n")},
        {"an alarm and a folded line",
         theirs("", "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n"
                    "X-LONG:" + std::string(70, 'a') + "\r\n " + std::string(40, 'b') + "\r\n")},
        {"two calendars", theirs("", "", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + event + "END:VCALENDAR\r\n")},
        {"an event beside it", theirs(event, "")},
        {"its own lines in lower case", theirs("", "", "", "summary:Send the budget")},
        {"an inline attachment of megabytes", theirs("", [] {
             std::string attachment = "ATTACH;ENCODING=BASE64;VALUE=BINARY:";
             for (int i = 0; i < 80000; ++i) attachment += std::string(74, 'Q') + "\r\n ";
             return attachment + "QQ\r\n";
         }())},
    };
    for (const auto& c : cases) {
        for (const bool lf : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (lf ? ", lines ended by LF" : ""));
            std::string before;
            for (std::size_t i = 0; i < c.before.size(); ++i)
                if (!lf || c.before.compare(i, 2, "\r\n") != 0) before += c.before[i];
            const std::string lineEnd = lf ? "\n" : "\r\n";
            test::writeFile(list / "A1B2.ics", before);
            NewReminder ours = reminder("A1B2", "Send the new budget");
            store.saveReminder(ours, list.string());
            EXPECT_TRUE(store.commit().empty());

            std::string expected = before;
            const std::string summary = c.what == std::string("its own lines in lower case")
                                            ? "summary:Send the budget"
                                            : "SUMMARY:Send the budget";
            expected.replace(expected.find(summary), summary.size(), "SUMMARY:Send the new budget");
            // Compared whole, not shown: a diff of megabytes would take minutes.
            EXPECT_TRUE(test::readFile(list / "A1B2.ics") == expected);
            const auto held = store.reminders();
            ASSERT_EQ(held.size(), 1u);
            EXPECT_EQ(held[0].title, "Send the new budget");
        }
    }
}

// What the app writes reads back as it was, however long, and its lines fold without cutting a character.
TEST_F(VdirCalendarStoreTest, AReminderReadsBackAsWrittenAndFoldsBetweenCharacters) {
    const fs::path list = dir / "list";
    fs::create_directories(list);
    NewReminder ours = reminder("A1B2", "Café, \u00E9t\u00E9; back\\slash " + std::string(40, 'x') + " " +
                                            [] {
                                                std::string s;
                                                for (int i = 0; i < 60; ++i) s += "\u00E9\u20AC";
                                                return s;
                                            }());
    ours.notes = "Assigned to Ann.\nFrom nembit.";
    ours.due = DueComponents{2026, 6, 19, 0, 0};
    ours.dueWords = "by Friday, latest";
    ours.completed = true;
    store.saveReminder(ours, list.string());
    EXPECT_TRUE(store.commit().empty());
    const std::string text = test::readFile(list / "A1B2.ics");
    for (std::size_t at = 0, next; at < text.size(); at = next + 2) {
        next = text.find("\r\n", at);
        ASSERT_NE(next, std::string::npos) << "every line ends with CRLF";
        EXPECT_LE(next - at, 75u) << text.substr(at, next - at);
        const auto first = static_cast<unsigned char>(text[at == 0 ? 0 : (text[at] == ' ' ? at + 1 : at)]);
        EXPECT_NE(first & 0xC0, 0x80) << "a line starts inside a character";
    }
    const auto held = store.reminders();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].title, ours.title);
    EXPECT_EQ(held[0].notes, ours.notes);
    EXPECT_EQ(held[0].due, ours.due);
    EXPECT_EQ(held[0].dueWords, ours.dueWords);
    EXPECT_TRUE(held[0].completed);

    // Opened again: done in full goes, and so does the moment it was done.
    ours.completed = false;
    store.saveReminder(ours, list.string());
    EXPECT_TRUE(store.commit().empty());
    const std::string open = test::readFile(list / "A1B2.ics");
    EXPECT_NE(open.find("STATUS:NEEDS-ACTION\r\n"), std::string::npos);
    EXPECT_EQ(open.find("PERCENT-COMPLETE"), std::string::npos);
    EXPECT_EQ(open.find("\r\nCOMPLETED:"), std::string::npos);
}

// A file that cannot be read whole is left as it is, to be written again or removed, and the reminder
// is said as not written; the rest of the commit goes ahead.
TEST_F(VdirCalendarStoreTest, AFileThatCannotBeReadWholeIsLeftAsItIs) {
    using namespace std::string_literals;
    const fs::path list = dir / "list";
    fs::create_directories(list);
    const std::string event = "BEGIN:VEVENT\r\nUID:E1\r\nDTSTART:20260612T100000Z\r\nSUMMARY:Standup\r\nEND:VEVENT\r\n";
    const struct {
        const char* what;
        std::string file;
        std::string why;
        bool huge = false;
    } cases[] = {
        {"a NUL after the to-do",
         theirs("", "", "X-AFTER:a\0b\r\n"s + "BEGIN:VCALENDAR\r\n" + event + "END:VCALENDAR\r\n"),
         "its file could not be read whole: it holds a NUL character"},
        {"an alarm never closed", theirs("", "BEGIN:VALARM\r\nACTION:DISPLAY\r\n"),
         "its file could not be read whole: its components are not nested properly"},
        {"a component never closed", theirs("", "", "BEGIN:VCALENDAR\r\n" + event),
         "its file could not be read whole: a component in it is not closed"},
        {"an alarm closed after its to-do",
         "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:A1B2\r\nSUMMARY:Send the budget\r\nBEGIN:VALARM\r\n"
         "ACTION:DISPLAY\r\nEND:VTODO\r\nEND:VALARM\r\nEND:VCALENDAR\r\n" + event,
         "its file could not be read whole: its components are not nested properly"},
        {"a file past 64 MB", theirs("", ""), "its file is larger than 64 MB", true},
    };
    for (const auto& c : cases) {
        for (const bool removing : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (removing ? ", removed" : ", written again"));
            const fs::path file = list / "A1B2.ics";
            test::writeFile(file, c.file);
            if (c.huge) fs::resize_file(file, (std::uintmax_t(64) << 20) + 1);
            const std::string before = test::readFile(file);
            if (!c.huge) {
                ASSERT_EQ(store.reminders().size(), 1u) << "the reader finds the reminder";
            }
            NewReminder ours = reminder("A1B2", "Send the new budget");
            if (removing) store.removeReminder("A1B2", list.string());
            else store.saveReminder(ours, list.string());
            store.saveReminder(reminder("C3D4", "Book the room"), list.string());
            EXPECT_EQ(store.commit(), (std::vector<ReminderNotWritten>{{"A1B2", c.why}}));
            EXPECT_EQ(test::readFile(file), before);
            EXPECT_TRUE(fs::exists(list / "C3D4.ics")) << "the rest of the commit went ahead";
            fs::remove(list / "C3D4.ics");
        }
    }
}

// A removal takes the reminder's own component out and leaves every other line of its file as it was;
// a calendar it leaves with only time zones goes with it, and a file with nothing else goes.
TEST_F(VdirCalendarStoreTest, ARemovalTakesOnlyTheRemindersOwnComponent) {
    const fs::path list = dir / "list";
    fs::create_directories(list);
    const std::string zone =
        "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:STANDARD\r\nDTSTART:19701025T030000\r\n"
        "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    const std::string event =
        "BEGIN:VEVENT\r\nUID:E1\r\nDTSTART:20260612T100000Z\r\nsummary:  Standup\r\nEND:VEVENT\r\n";
    const std::string other =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//App//EN\r\n" + event + "END:VCALENDAR\r\n";
    const std::string ours = "BEGIN:VTODO\r\nUID:A1B2\r\nSUMMARY:Send the budget\r\nEND:VTODO\r\n";
    const std::string theirTodo = "BEGIN:VTODO\r\nUID:G7H8\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Water plants\r\n"
                                  "END:VTODO\r\n";
    const std::string head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//App//EN\r\n";
    const struct {
        const char* what;
        std::string before;
        std::optional<std::string> after;
    } cases[] = {
        {"an event beside it", head + zone + ours + event + "END:VCALENDAR\r\n",
         head + zone + event + "END:VCALENDAR\r\n"},
        {"another app's to-do beside it", head + ours + theirTodo + "END:VCALENDAR\r\n",
         head + theirTodo + "END:VCALENDAR\r\n"},
        {"a calendar of its own beside another", head + zone + ours + "END:VCALENDAR\r\n" + other, other},
        {"a calendar of its own before another", other + head + ours + "END:VCALENDAR\r\n", other},
        {"nothing but a time zone", head + zone + ours + "END:VCALENDAR\r\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = list / "mixed.ics";
        test::writeFile(file, c.before);
        store.removeReminder("A1B2", list.string());
        EXPECT_TRUE(store.commit().empty());
        ASSERT_EQ(fs::exists(file), c.after.has_value());
        if (c.after) {
            EXPECT_EQ(test::readFile(file), *c.after);
        }
        for (const auto& left : store.reminders()) EXPECT_NE(left.uid, "A1B2");
        fs::remove(file);
    }
}

// One reminder whose file cannot be written fails alone: the others of the commit are written.
TEST_F(VdirCalendarStoreTest, AReminderThatCannotBeWrittenFailsAlone) {
    const fs::path list = dir / "list";
    fs::create_directories(list);
    // Kept read-only by the app that keeps it.
    test::writeFile(list / "theirs.ics", theirs("", "CATEGORIES:Work\r\n"));
    fs::permissions(list / "theirs.ics", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string readOnly = test::readFile(list / "theirs.ics");
    // Another app's event under the id a new reminder would take.
    test::writeFile(list / "E5F6.ics", event("E5F6", "20260612T100000Z", "20260612T110000Z", ""));

    store.saveReminder(reminder("A1B2", "Send the new budget"), list.string());
    store.saveReminder(reminder("E5F6", "Water the plants"), list.string());
    store.saveReminder(reminder("C3D4", "Book the room"), list.string());
    store.saveReminder(reminder("G7H8", "Call Ann"), (dir / "gone").string());
    store.saveReminder(reminder("J9K0", "Print the slides"), list.string());
    EXPECT_EQ(store.commit(), (std::vector<ReminderNotWritten>{{"A1B2", "its file is read-only"},
                                                               {"E5F6", "another item in its list has the same id"},
                                                               {"G7H8", "its list's folder is not there"}}));
    EXPECT_EQ(test::readFile(list / "theirs.ics"), readOnly);
    EXPECT_TRUE(fs::exists(list / "C3D4.ics"));
    EXPECT_TRUE(fs::exists(list / "J9K0.ics"));
    EXPECT_EQ(test::readFile(list / "E5F6.ics"), event("E5F6", "20260612T100000Z", "20260612T110000Z", ""));

    // Nor is it removed.
    store.removeReminder("A1B2", list.string());
    EXPECT_EQ(store.commit(), (std::vector<ReminderNotWritten>{{"A1B2", "its file is read-only"}}));
    EXPECT_EQ(test::readFile(list / "theirs.ics"), readOnly);
}

// A file changed through a mapping keeps its time stamps until the kernel writes it out: while its
// last change is recent, its bytes are looked at again rather than its stamps trusted.
TEST_F(VdirCalendarStoreTest, AnItemChangedRecentlyIsLookedAtAgainThoughItsStampsStayTheSame) {
    const fs::path file = dir / "work" / "mapped.ics";
    write("mapped", "20260612T084000Z", "20260612T094000Z", "");
    // Its modification time long past, so only its change time says it changed just now.
    const auto hourAgo = fs::last_write_time(file) - std::chrono::hours(1);
    const int fd = ::open(file.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const std::size_t size = fs::file_size(file);
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    char* bytes = static_cast<char*>(mapped);
    const std::string text(bytes, size);
    const std::size_t title = text.find("SUMMARY:mapped") + 8;
    // The first write through the mapping takes the page; later ones change no stamp.
    bytes[title] = 'M';
    fs::last_write_time(file, hourAgo);
    const auto stampOf = [&] {
        struct stat st {};
        ::stat(file.c_str(), &st);
        return std::tuple(st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    };
    const auto before = around(1800, 7200);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].title, "Mapped");
    const auto stamp = stampOf();
    bytes[title + 1] = 'A';
    if (stampOf() != stamp) {
        ::munmap(mapped, size);
        ::close(fd);
        GTEST_SKIP() << "the kernel stamped the second write through the mapping too";
    }
    const auto after = around(1800, 7200);
    ::munmap(mapped, size);
    ::close(fd);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].title, "MApped");
}

} // namespace
} // namespace nembit
