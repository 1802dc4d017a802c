/*
 * Runs the calendar manager against real iCalendar files in a temporary folder, with a fake clock
 * fixed on a Friday morning. The fixture lays out two event calendars and a to-do list, and the
 * tests then edit files, the connected calendars or the clock and look at the answers and at what
 * was written to disk. Each request answers through a callback, so a test drains the main executor
 * until that callback has run before it reads the result. Libical reads written reminders back,
 * which keeps those checks independent of the code that wrote them.
 */
#include "account/CalendarError.h"
#include "account/CalendarManager.h"
#include "account/ConnectedCalendar.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "library/ActionItem.h"
#include "platform/calendar/VdirCalendarStore.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <libical/ical.h>

#include <chrono>
#include <ctime>

namespace nembit {
namespace {

namespace fs = std::filesystem;
using test::writeFile;

// 2026-06-12 09:00:00 UTC, a Friday.
const Date kNow = Date::fromUnixSeconds(1781254800);

// Gives the UTC form iCalendar uses, with fractions of a second dropped: kNow becomes
// 20260612T090000Z.
std::string icalUtc(Date date) {
    const auto t = static_cast<time_t>(date.unixSeconds());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &tm);
    return buffer;
}

// Builds a calendar file with a single event. The extra text goes in unchanged just before
// END:VEVENT, so it must be whole lines, each with its own CRLF, or it would run into the closing
// line.
std::string event(const std::string& uid, const std::string& title, Date start, int minutes,
                  const std::string& extra = "") {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:" + uid +
           "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:" + icalUtc(start) + "\r\nDTEND:" +
           icalUtc(start.adding(minutes * 60.0)) + "\r\nSUMMARY:" + title + "\r\n" + extra +
           "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

// The order of the members matters: the store needs the folder's path, and the manager is built
// from the store, clock and worker declared above it. Being declared after them, it is also
// destroyed before them.
class CalendarManagerTest : public ::testing::Test {
protected:
    // Callbacks are run from here by draining the executor, so a test decides when an answer
    // arrives.
    test::ManualMain main;
    test::TempDir dir;
    FakeClock clock{kNow};
    ThreadPoolExecutor work{1, "calendar-test"};
    VdirCalendarStore store{dir.path()};
    // Read anew through the lambda below at each request, so a test can change it between
    // look-ups. Left empty, it filters nothing and all event calendars are searched.
    std::vector<ConnectedCalendar> connected;
    CalendarManager calendar{{store, [this] { return connected; }, clock, work, "Europe/Berlin"}};
    // What the last addReminders reported saved.
    int added = -1;
    // The full answer of the last addReminders: how many were added, updated and already up to
    // date, then a line for each one that could not be written.
    CalendarManager::RemindersSent sent;

    void SetUp() override {
        // The line break that ends this file is not part of the name; the tests expect plain
        // "Work".
        writeFile(dir / "work/displayname", "Work\n");
        writeFile(dir / "work/a.ics",
                  event("a", "Weekly sync", kNow.adding(-25 * 60), 60,
                        "ATTENDEE;CN=Ann Lee:mailto:ann@example.test\r\nATTENDEE:mailto:bo@example.test\r\n"));
        writeFile(dir / "work/b.ics", event("b", "Planning", kNow.adding(40 * 60), 30));
        writeFile(dir / "work/c.ics", event("c", "Too late", kNow.adding(130 * 60), 30));
        // This folder holds a calendar folder instead of items, so its display name is the
        // account's, and the calendar inside reports it as its source.
        writeFile(dir / "google/displayname", "ann@gmail.example");
        writeFile(dir / "google/personal/displayname", "Personal");
        // The series began a week and five minutes ago, so only expanding the weekly rule gives
        // today's occurrence at 08:55 UTC. Reading DTSTART alone would put it far outside the
        // window.
        writeFile(dir / "google/personal/p.ics", event("p", "Dentist", kNow.adding(-5 * 60 - 7 * 86400), 45,
                                                       "RRULE:FREQ=WEEKLY\r\n"));
        // A folder whose only item is a VTODO is a to-do list. It is where reminders go by default
        // and is left out of the event calendars.
        writeFile(dir / "todos/t.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VTODO\r\nUID:t\r\n"
                                       "DTSTAMP:20260101T000000Z\r\nSUMMARY:Old\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
        writeFile(dir / "todos/displayname", "nembit to-dos");
    }

    // Asks for the meeting and waits for the answer. An empty answer is a valid one, so a separate
    // flag tells that the callback has run; the callback also writes to locals, which must still
    // exist when it does.
    std::optional<CalendarManager::Meeting> current() {
        bool done = false;
        std::optional<CalendarManager::Meeting> answer;
        calendar.findCurrentMeeting([&](std::optional<CalendarManager::Meeting> m) {
            answer = std::move(m);
            done = true;
        });
        main.executor().drainUntil([&] { return done; });
        return answer;
    }
    // Sends the to-dos and waits. Returns the failure of the whole send, null when there was none;
    // a single reminder that could not be written shows up in sent instead. Each call overwrites
    // sent and added.
    std::exception_ptr addReminders(std::vector<ActionItem> items, std::string list) {
        bool done = false;
        std::exception_ptr failure;
        calendar.addReminders(std::move(items), std::move(list), [&](CalendarManager::RemindersSent what, std::exception_ptr e) {
            sent = what;
            added = what.added;
            failure = e;
            done = true;
        });
        main.executor().drainUntil([&] { return done; });
        return failure;
    }
    // Calendars are matched by name and not by id, so a random id is enough here.
    ConnectedCalendar named(const std::string& name, bool enabled) {
        ConnectedCalendar c;
        c.id = Uuid::random();
        c.name = name;
        c.isSyncEnabled = enabled;
        return c;
    }
};

TEST_F(CalendarManagerTest, TheNearestMeetingInTheWindowGivesTitleAndAttendees) {
    auto meeting = current();
    ASSERT_TRUE(meeting);
    EXPECT_EQ(meeting->title, "Dentist") << "the weekly occurrence five minutes ago is the nearest";

    // With Personal switched off the Dentist no longer counts, which leaves Work's events at 08:35
    // and 09:40 UTC. Distance is measured in both directions from now.
    connected = {named("Work", true), named("Personal", false)};
    meeting = current();
    ASSERT_TRUE(meeting);
    EXPECT_EQ(meeting->title, "Weekly sync") << "25 minutes ago beats 40 minutes ahead";
    // An attendee without a CN is listed by the address, with "mailto:" taken off.
    EXPECT_EQ(meeting->attendees, (std::vector<std::string>{"Ann Lee", "bo@example.test"}));
    EXPECT_EQ(meeting->startDate, kNow.adding(-25 * 60));

    connected = {named("Work", false)};
    EXPECT_FALSE(current()) << "connected calendars that all sit out match nothing";
    connected = {named("work", true)};
    EXPECT_FALSE(current()) << "names match exactly";

    // An empty list opens all calendars again, so the items that could match are removed and only
    // "Too late" is left.
    connected.clear();
    for (const auto& f : {"a.ics", "b.ics"}) fs::remove(dir / "work" / f);
    fs::remove(dir / "google/personal/p.ics");
    EXPECT_FALSE(current()) << "an event 2 h 10 min ahead is outside the window";
}

// An invite that carries its attachment inline, megabytes of base64 folded
// into short lines as mail programs write it, still gives its meeting.
TEST_F(CalendarManagerTest, AnInviteWithALargeAttachmentStillGivesItsMeeting) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string attachment = "ATTACH;FMTTYPE=application/pdf;ENCODING=BASE64;VALUE=BINARY;X-FILENAME=deck.pdf:";
    for (std::size_t i = 0; i < 6'000'000; ++i) {
        // A fold is a line break and one space. With 74 letters after it a line is 75 bytes long,
        // the most iCalendar recommends. The test on i also folds right after the property's
        // opening text.
        if (i % 74 == 0) attachment += "\r\n ";
        // Seven shares no factor with 64, so the steps pass through the whole alphabet before
        // repeating. Six million letters divide by four, which makes valid base64 without padding.
        attachment += alphabet[(i * 7) % alphabet.size()];
    }
    attachment += "\r\n";
    // The attachment stands before the attendees, so a reader that gave up on it would lose them.
    writeFile(dir / "work/a.ics",
              event("a", "Weekly sync", kNow.adding(-25 * 60), 60,
                    attachment + "ATTENDEE;CN=Ann Lee:mailto:ann@example.test\r\nATTENDEE:mailto:bo@example.test\r\n"));
    // Makes sure the file really is large, or the checks below would prove little.
    ASSERT_GT(fs::file_size(dir / "work/a.ics"), std::uintmax_t(6'000'000));

    connected = {named("Work", true)};
    const auto meeting = current();
    ASSERT_TRUE(meeting);
    EXPECT_EQ(meeting->title, "Weekly sync");
    EXPECT_EQ(meeting->attendees, (std::vector<std::string>{"Ann Lee", "bo@example.test"}));
    EXPECT_EQ(meeting->startDate, kNow.adding(-25 * 60));
}

// Items are held between look-ups; one that changed in any way is read again.
TEST_F(CalendarManagerTest, AnItemChangedSinceTheLastLookUpIsReadAgain) {
    connected = {named("Work", true)};
    const fs::path item = dir / "work/a.ics";
    writeFile(item, event("a", "Weekly sync", kNow.adding(-25 * 60), 60));
    // A time well in the past keeps the first steps clear of the case at the end, where the file
    // was written only a moment before the look-up.
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(item, hourAgo);
    // The first look-up reads the file; the one on the next line may use what was held.
    ASSERT_TRUE(current());
    EXPECT_EQ(current()->title, "Weekly sync");

    // Rewritten in place to the same size: only its time tells.
    writeFile(item, event("a", "Weekly sink", kNow.adding(-25 * 60), 60));
    fs::last_write_time(item, hourAgo + std::chrono::minutes(1));
    EXPECT_EQ(current()->title, "Weekly sink");

    // Replaced by another file of the same size and time.
    const fs::path other = dir / "elsewhere.ics";
    // Written outside the calendar folder and then renamed over the item. Path, size and time stay
    // as they were, but another file now stands there.
    writeFile(other, event("a", "Weekly sank", kNow.adding(-25 * 60), 60));
    fs::last_write_time(other, hourAgo + std::chrono::minutes(1));
    fs::rename(other, item);
    EXPECT_EQ(current()->title, "Weekly sank");

    // Just written, within the tick of the time it had: read again all the same.
    writeFile(item, event("a", "Weekly sunk", kNow.adding(-25 * 60), 60));
    // Taken from the file itself, so that setting it again after the next write gives exactly the
    // time the previous look-up saw. Size and time then match, and neither can show that the words
    // changed.
    const auto justNow = fs::last_write_time(item);
    EXPECT_EQ(current()->title, "Weekly sunk");
    writeFile(item, event("a", "Weekly sonk", kNow.adding(-25 * 60), 60));
    fs::last_write_time(item, justNow);
    EXPECT_EQ(current()->title, "Weekly sonk");
}

TEST_F(CalendarManagerTest, SystemCalendarsNameTheirAccountsAndGetNewIdsEachTime) {
    std::vector<ConnectedCalendar> first, second;
    bool done = false;
    calendar.systemCalendars([&](std::vector<ConnectedCalendar> c) {
        first = std::move(c);
        done = true;
    });
    main.executor().drainUntil([&] { return done; });
    // Without this reset the second wait would end at once and second would still be empty.
    done = false;
    calendar.systemCalendars([&](std::vector<ConnectedCalendar> c) {
        second = std::move(c);
        done = true;
    });
    main.executor().drainUntil([&] { return done; });
    ASSERT_EQ(first.size(), 2u) << "the to-do list is not an event calendar";
    EXPECT_EQ(first[0].name, "Personal");
    EXPECT_EQ(first[0].source, "ann@gmail.example");
    EXPECT_EQ(first[0].accountEmail, "ann@gmail.example");
    EXPECT_EQ(first[1].name, "Work");
    // A calendar that lies directly in the store has no account folder above it, so it gets this
    // fixed source.
    EXPECT_EQ(first[1].source, "On this computer");
    EXPECT_TRUE(first[1].isSyncEnabled && first[1].isNotifyEnabled);
    EXPECT_EQ(second[0].name, first[0].name);
    // The ids are made anew at each listing, so they cannot be used to recognise a calendar from
    // one call to the next.
    EXPECT_NE(second[0].id, first[0].id);
}

TEST_F(CalendarManagerTest, AFollowUpEventIsWrittenAsItsOwnFileAndReadsBack) {
    std::optional<std::string> id;
    bool done = false;
    calendar.addEvent("Follow-up: budget", "From nembit", kNow.adding(86400), 45,
                      [&](std::optional<std::string> identifier, std::exception_ptr e) {
                          EXPECT_FALSE(e);
                          id = identifier;
                          done = true;
                      });
    main.executor().drainUntil([&] { return done; });
    ASSERT_TRUE(id);
    // The identifier handed back is also the name of the file, which is how the new event is found
    // here.
    const auto file = dir / "google/personal" / (*id + ".ics");
    ASSERT_TRUE(fs::exists(file)) << "the first calendar is the default";
    // Only the owner may read or write the file. The mask drops special bits so that just the
    // ordinary permissions are compared.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // The window runs from 400 seconds before the start to 900 seconds after the end, since 45
    // minutes from 86400 ends at 89100. The next Dentist is almost a week ahead and stays out, so
    // one event is expected.
    const auto events = store.events({(dir / "google/personal").string()}, kNow.adding(86000), kNow.adding(90000));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].title, "Follow-up: budget");
    EXPECT_EQ(events[0].end.secondsSince(events[0].start), 45 * 60);
    EXPECT_EQ(test::readFile(dir / "work/a.ics").find("Weekly sync") != std::string::npos, true);
    // No temporary file may stay behind in any folder once the event is saved.
    std::size_t temporaries = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        temporaries += e.path().filename().string().ends_with(".tmp");
    EXPECT_EQ(temporaries, 0u);
}

// Returns the first VTODO of each item file and adds the file texts to what the caller passed, so
// a second call needs texts cleared first. Each pointer belongs to its parsed tree, which must
// stay alive while the pointer is used.
std::vector<icalcomponent*> todosIn(const fs::path& folder, std::vector<std::string>& texts) {
    std::vector<icalcomponent*> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path().extension() != ".ics") continue;
        texts.push_back(test::readFile(e.path()));
        auto* root = icalparser_parse_string(texts.back().c_str());
        if (auto* todo = icalcomponent_get_first_component(root, ICAL_VTODO_COMPONENT)) out.push_back(todo);
    }
    return out;
}

TEST_F(CalendarManagerTest, OpenToDosBecomeRemindersInTheNamedList) {
    ActionItem send{Uuid::random(), "Send the budget", std::string("Ann"), std::string("Friday EOD"), false,
                    std::nullopt, std::nullopt, std::nullopt};
    ActionItem done{Uuid::random(), "Already done", std::nullopt, std::nullopt, true,
                    std::nullopt, std::nullopt, std::nullopt};
    ActionItem book{Uuid::random(), "Book the room", std::nullopt, std::nullopt, false,
                    std::nullopt, std::nullopt, std::nullopt};
    // A null failure is success, so ASSERT_FALSE passes when nothing went wrong.
    ASSERT_FALSE(addReminders({send, done, book}, "nembit to-dos"));
    EXPECT_EQ(added, 2) << "the count is of reminders saved, the completed one left out";
    std::vector<std::string> texts;
    const auto todos = todosIn(dir / "todos", texts);
    ASSERT_EQ(todos.size(), 3u) << "two new beside the old one";
    int found = 0;
    for (auto* todo : todos) {
        const std::string title = icalcomponent_get_summary(todo);
        const char* notes = icalcomponent_get_description(todo);
        if (title == "Send the budget") {
            ++found;
            EXPECT_STREQ(notes, "Assigned to Ann.\nFrom nembit.");
            const auto due = icalcomponent_get_due(todo);
            EXPECT_EQ(due.year, 2026);
            EXPECT_EQ(due.month, 6);
            EXPECT_EQ(due.day, 19) << "Friday on a Friday is a week later";
            // "EOD" moves neither the day nor the hour; only the weekday is read.
            EXPECT_EQ(due.hour, 0);
        } else if (title == "Book the room") {
            ++found;
            // With nobody assigned the reminder has no description at all, not even the line that
            // names nembit.
            EXPECT_EQ(notes, nullptr);
            EXPECT_TRUE(icaltime_is_null_time(icalcomponent_get_due(todo)));
        }
        EXPECT_NE(title, "Already done");
    }
    EXPECT_EQ(found, 2);

    ActionItem call{Uuid::random(), "Call the printer", std::nullopt, std::nullopt, false,
                    std::nullopt, std::nullopt, std::nullopt};
    ASSERT_FALSE(addReminders({call}, "No such list"));
    texts.clear();
    EXPECT_EQ(todosIn(dir / "todos", texts).size(), 4u) << "the default list is the one holding to-dos";
    ASSERT_FALSE(addReminders({done}, "nembit to-dos")) << "only completed ones: nothing to add, no failure";
    EXPECT_EQ(added, 0);
}

// The toasts of a send say where its reminders went: the list of that title, else the default list.
TEST_F(CalendarManagerTest, TheListRemindersGoToIsNamedWithItsFolder) {
    // Asks for the list and waits, as the fixture's helpers do for their own requests.
    const auto listFor = [&](const std::string& title) {
        bool done = false;
        std::optional<CalendarManager::ReminderList> list;
        calendar.reminderList(title, [&](std::optional<CalendarManager::ReminderList> found) {
            list = std::move(found);
            done = true;
        });
        main.executor().drainUntil([&] { return done; });
        return list;
    };
    writeFile(dir / "home/displayname", "Home");
    writeFile(dir / "home/h.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VTODO\r\nUID:h\r\n"
                                  "DTSTAMP:20260101T000000Z\r\nSUMMARY:Water plants\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
    const struct {
        const char* asked;
        const char* title;
        const char* folder;
    } cases[] = {
        {"Home", "Home", "home"},
        {"nembit to-dos", "nembit to-dos", "todos"},
        {"No such list", "Home", "home"}, // the default list: the first that holds only to-dos
    };
    for (const auto& c : cases) {
        const auto list = listFor(c.asked);
        ASSERT_TRUE(list.has_value()) << c.asked;
        EXPECT_EQ(list->title, c.title) << c.asked;
        // The title comes from the display name, but the folder is the full path on disk, so the
        // two can differ as "Home" and "home" do.
        EXPECT_EQ(fs::path(list->folder), dir / c.folder) << c.asked;
    }
}

// What a to-do's reminder says, read back from the file named by the to-do's id.
struct WrittenReminder {
    // These fields keep their defaults when the file holds no VTODO, while text still has whatever
    // was read.
    std::string title;
    icalproperty_status status = ICAL_STATUS_NONE;
    icaltimetype due = icaltime_null_time();
    std::string text;
};

// Finds the reminder by the to-do's id alone, so it also proves which file a send wrote to.
WrittenReminder reminderOf(const fs::path& folder, const ActionItem& item) {
    WrittenReminder out;
    out.text = test::readFile(folder / (item.id.toString() + ".ics"));
    icalcomponent* root = icalparser_parse_string(out.text.c_str());
    icalcomponent* todo = root ? icalcomponent_get_first_component(root, ICAL_VTODO_COMPONENT) : nullptr;
    if (todo) {
        EXPECT_EQ(std::string(icalcomponent_get_uid(todo)), item.id.toString()) << "the reminder's UID is the to-do's id";
        out.title = icalcomponent_get_summary(todo);
        out.status = icalcomponent_get_status(todo);
        out.due = icalcomponent_get_due(todo);
    }
    // Title, status and due date are copies by now, so freeing the tree leaves the result intact.
    if (root) icalcomponent_free(root);
    return out;
}

std::size_t itemFiles(const fs::path& folder) {
    std::size_t n = 0;
    // Adds one for each .ics file and nothing for others, such as displayname.
    for (const auto& e : fs::directory_iterator(folder)) n += e.path().extension() == ".ics";
    return n;
}

// Sending again is how the reminders catch up with the to-dos: each to-do has
// one reminder, found again by its id, that follows what changed since.
TEST_F(CalendarManagerTest, SendingAgainRewritesEachToDosOwnReminder) {
    const fs::path list = dir / "todos";
    ActionItem send{Uuid::random(), "Send the budget", std::string("Ann"), std::string("Friday EOD"), false,
                    std::nullopt, std::nullopt, std::nullopt};
    ActionItem book{Uuid::random(), "Book the room", std::nullopt, std::string("tomorrow, first thing"), false,
                    std::nullopt, std::nullopt, std::nullopt};
    ASSERT_FALSE(addReminders({send, book}, "nembit to-dos"));
    EXPECT_EQ(added, 2);
    EXPECT_EQ(itemFiles(list), 3u);
    // "Tomorrow" said on the 12th is the 13th. After the clock moves on a day the same words would
    // mean the 14th, which is what the later check on this day guards against.
    EXPECT_EQ(reminderOf(list, book).due.day, 13);

    // A day later: one to-do done, one renamed, one new, and one listed twice.
    clock.advance(std::chrono::hours(24));
    send.isCompleted = true;
    send.updatedAt = clock.now();
    book.task = "Book the big room";
    ActionItem call{Uuid::random(), "Call the printer", std::nullopt, std::nullopt, false,
                    std::nullopt, std::nullopt, std::nullopt};
    // The to-do listed twice has one id and so one file: the three from before and the new one
    // make four.
    ASSERT_FALSE(addReminders({send, book, call, book}, "nembit to-dos"));
    EXPECT_EQ(added, 1) << "only the new to-do is counted";
    EXPECT_EQ(itemFiles(list), 4u) << "one file per to-do beside the old one";
    EXPECT_EQ(reminderOf(list, send).status, ICAL_STATUS_COMPLETED);
    EXPECT_EQ(reminderOf(list, book).title, "Book the big room");
    EXPECT_EQ(reminderOf(list, book).status, ICAL_STATUS_NEEDSACTION);
    EXPECT_EQ(reminderOf(list, book).due.day, 13) << "the same words keep the day they first gave";
    EXPECT_NE(test::readFile(list / "t.ics").find("SUMMARY:Old"), std::string::npos) << "another item is left alone";

    // Words that changed give their own day.
    book.dueDate = "Monday";
    ASSERT_FALSE(addReminders({book}, "nembit to-dos"));
    EXPECT_EQ(added, 0);
    // The clock now stands on Saturday the 13th, so "Monday" is the 15th.
    EXPECT_EQ(reminderOf(list, book).due.day, 15);
}

// A send tells apart the reminders it made, those it brought up to date, and the open to-dos whose
// reminder already said all; one of those is not written again.
TEST_F(CalendarManagerTest, ASendCountsWhatItAddedWhatItUpdatedAndWhatWasUpToDate) {
    using Sent = CalendarManager::RemindersSent;
    const fs::path list = dir / "todos";
    ActionItem send{Uuid::random(), "Send the budget", std::string("Ann"), std::string("Friday"), false,
                    std::nullopt, std::nullopt, std::nullopt};
    ActionItem book{Uuid::random(), "Book the room", std::nullopt, std::nullopt, false,
                    std::nullopt, std::nullopt, std::nullopt};
    ASSERT_FALSE(addReminders({send, book}, "nembit to-dos"));
    // The order is added, updated, up to date.
    EXPECT_EQ(sent, (Sent{2, 0, 0}));

    // An hour passes so that a needless rewrite would show in the text, for instance through a
    // newer LAST-MODIFIED.
    clock.advance(std::chrono::hours(1));
    const std::string before = reminderOf(list, book).text;
    ASSERT_FALSE(addReminders({send, book}, "nembit to-dos"));
    EXPECT_EQ(sent, (Sent{0, 0, 2}));
    EXPECT_EQ(reminderOf(list, book).text, before) << "a reminder that says all is not written again";

    ActionItem call{Uuid::random(), "Call the printer", std::nullopt, std::nullopt, false,
                    std::nullopt, std::nullopt, std::nullopt};
    send.task = "Send the revised budget";
    ASSERT_FALSE(addReminders({send, book, call}, "nembit to-dos"));
    // The new title makes send an update, book has not changed, and call is new: one of each.
    EXPECT_EQ(sent, (Sent{1, 1, 1}));

    // A done to-do goes along to mark its reminder done, and counts only when it did.
    send.isCompleted = true;
    ASSERT_FALSE(addReminders({book, call, send}, "nembit to-dos"));
    EXPECT_EQ(sent, (Sent{0, 1, 2}));
    // Three to-dos go in but only two are counted, because a completed one whose reminder is
    // already done falls under none of the counts.
    ASSERT_FALSE(addReminders({book, call, send}, "nembit to-dos"));
    EXPECT_EQ(sent, (Sent{0, 0, 2}));
}

// One reminder whose file cannot be written is named in the answer; the send writes all the others.
TEST_F(CalendarManagerTest, ASendWritesEveryReminderButOneWhoseFileCannotBeWritten) {
    using Sent = CalendarManager::RemindersSent;
    const fs::path list = dir / "todos";
    // Each call makes a new id, so each to-do gets a file of its own.
    const auto todo = [](const char* task) {
        return ActionItem{Uuid::random(), task, std::nullopt, std::nullopt, false,
                          std::nullopt, std::nullopt, std::nullopt};
    };
    ActionItem budget = todo("Send the budget");
    ASSERT_FALSE(addReminders({budget}, "nembit to-dos"));
    // The calendar program that keeps the list made the reminder read-only.
    fs::permissions(list / (budget.id.toString() + ".ics"), fs::perms::owner_read);
    const std::string kept = test::readFile(list / (budget.id.toString() + ".ics"));

    budget.task = "Send the revised budget";
    const std::vector<ActionItem> rest = {todo("Book the room"), todo("Call Ann"), todo("Print the slides"),
                                          todo("Water the plants")};
    std::vector<ActionItem> items = rest;
    // Put in the middle, so there are reminders to write both before and after the one that fails.
    items.insert(items.begin() + 2, budget);
    // The send as a whole succeeds; the file that could not be written is reported in sent and not
    // as a failure.
    ASSERT_FALSE(addReminders(items, "nembit to-dos"));
    // The message uses the to-do's present title, not the older one still in the file.
    const std::string left = "\u201CSend the revised budget\u201D could not be updated: its file is read-only.";
    EXPECT_EQ(sent, (Sent{4, 0, 0, {left}}));
    for (const ActionItem& item : rest) EXPECT_TRUE(fs::exists(list / (item.id.toString() + ".ics"))) << item.task;
    EXPECT_EQ(test::readFile(list / (budget.id.toString() + ".ics")), kept);

    // Sent again, it is the one still left; the others say all already.
    ASSERT_FALSE(addReminders(items, "nembit to-dos"));
    EXPECT_EQ(sent, (Sent{0, 0, 4, {left}}));
}

TEST_F(CalendarManagerTest, AReminderCheckedOffInTheCalendarStaysDoneUntilItsToDoOpensAgain) {
    const fs::path list = dir / "todos";
    // The to-do's own time is 08:00 UTC, an hour before now. Whichever side changed last decides
    // the status, so the times below matter.
    ActionItem call{Uuid::random(), "Call the printer", std::nullopt, std::nullopt, false,
                    kNow.adding(-3600), std::nullopt, std::nullopt};
    ASSERT_FALSE(addReminders({call}, "nembit to-dos"));

    // Another app checks it off and adds an alarm of its own.
    const fs::path file = list / (call.id.toString() + ".ics");
    std::string ics = test::readFile(file);
    const auto open = ics.find("STATUS:NEEDS-ACTION");
    ASSERT_NE(open, std::string::npos);
    ics.replace(open, std::string("STATUS:NEEDS-ACTION").size(), "STATUS:COMPLETED");
    const auto stamp = ics.find("LAST-MODIFIED:");
    ASSERT_NE(stamp, std::string::npos);
    // Sets the check-off at 09:10, later than the to-do's 08:00. Only the value up to the line
    // break is replaced.
    ics.replace(stamp, ics.find("\r\n", stamp) - stamp, "LAST-MODIFIED:" + icalUtc(kNow.adding(600)));
    // Looked up after both replacements, since each can shift the text behind it.
    const auto end = ics.find("END:VTODO");
    ics.insert(end, "PRIORITY:1\r\n");
    writeFile(file, ics);

    clock.advance(std::chrono::minutes(20));
    ASSERT_FALSE(addReminders({call}, "nembit to-dos"));
    EXPECT_EQ(reminderOf(list, call).status, ICAL_STATUS_COMPLETED) << "checked off since the to-do last changed";
    EXPECT_NE(reminderOf(list, call).text.find("PRIORITY:1"), std::string::npos) << "what another app added stays";

    clock.advance(std::chrono::minutes(1));
    // 09:21 is later than the check-off at 09:10, so the open to-do now wins over the completed
    // reminder.
    call.updatedAt = clock.now();
    ASSERT_FALSE(addReminders({call}, "nembit to-dos"));
    EXPECT_EQ(reminderOf(list, call).status, ICAL_STATUS_NEEDSACTION) << "the to-do was opened again after";
    EXPECT_EQ(added, 0);
}

// Refuses access to events and to-dos alike while the files stay in place, so an empty answer
// comes from the refusal and not from an empty folder.
class DeniedStore final : public VdirCalendarStore {
public:
    using VdirCalendarStore::VdirCalendarStore;
    bool requestAccess(CalendarEntity) override { return false; }
};

TEST_F(CalendarManagerTest, RefusedAccessGivesNothingOrThePermissionError) {
    DeniedStore denied(dir.path());
    CalendarManager refused({denied, {}, clock, work, "UTC"});
    bool done = false;
    // Starts with a meeting in it, so the check below passes only if the callback really replaced
    // it with nothing.
    std::optional<CalendarManager::Meeting> meeting{CalendarManager::Meeting{}};
    refused.findCurrentMeeting([&](auto m) {
        meeting = m;
        done = true;
    });
    main.executor().drainUntil([&] { return done; });
    EXPECT_FALSE(meeting);

    done = false;
    std::exception_ptr failure;
    // A look-up that is refused just finds nothing, but a write has to hand back the reason, or
    // the user would believe the event was saved.
    refused.addEvent("x", "", kNow, 30, [&](auto, std::exception_ptr e) {
        failure = e;
        done = true;
    });
    main.executor().drainUntil([&] { return done; });
    EXPECT_TRUE(CalendarFailure::isPermissionDenied(failure));
    EXPECT_EQ(CalendarFailure::calendar(failure), "Calendar access is off. Allow it in system settings and try again.");
    EXPECT_EQ(CalendarFailure::reminders(std::make_exception_ptr(CalendarError(CalendarErrorKind::failedToSave))),
              "Reminders refused to save this. Nothing was added.");
    // An error of another kind gets the general wording, and its own text, "disk", is not shown.
    EXPECT_EQ(CalendarFailure::reminders(std::make_exception_ptr(std::runtime_error("disk"))),
              "Reminders could not be updated. Nothing was added.");
}

TEST_F(CalendarManagerTest, DueWordsReadInTheUsersTimeZone) {
    struct Case {
        const char* words;
        // "Tomorrow" and "ASAP" count whole days from now and keep the hour, so they give 11:00 in
        // Berlin. Monday, Wednesday and Friday give midnight in Berlin, which is 22:00 UTC the day
        // before; when Monday and Friday both appear, Friday decides.
        Date expected;
    };
    // Friday 11:00 in Berlin (UTC+2).
    const Case cases[] = {
        {"Tomorrow morning", kNow.adding(86400)},
        {"Friday EOD", Date::fromUnixSeconds(1781820000)},   // 2026-06-19 00:00 Berlin
        {"monday or friday", Date::fromUnixSeconds(1781820000)},
        {"Monday", Date::fromUnixSeconds(1781474400)},        // 2026-06-15 00:00 Berlin
        {"wednesday", Date::fromUnixSeconds(1781647200)},     // 2026-06-17 00:00 Berlin
        {"ASAP", kNow.adding(172800)},
        {"Tuesday", kNow.adding(172800)},
    };
    // Date values are compared to the second, so a weekday worked out in UTC would miss by the two
    // hours of Berlin's summer time.
    for (const auto& c : cases) EXPECT_EQ(calendar.dueDate(c.words), c.expected) << c.words;
}

} // namespace
} // namespace nembit
