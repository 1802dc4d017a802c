#include "account/ReminderFollower.h"

#include "account/CalendarManager.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "library/SummaryResult.h"
#include "notes/TemplateResummary.h"
#include "library/RecordingStore.h"
#include "platform/calendar/VdirCalendarStore.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <libical/ical.h>

#include <chrono>

namespace nembit {
namespace {

namespace fs = std::filesystem;

// 2026-06-12 09:00:00 UTC, a Friday.
const Date kNow = Date::fromUnixSeconds(1781254800);

// What a to-do's reminder file says; `exists` false when there is no file.
struct Written {
    bool exists = false;
    std::string title;
    std::string notes;
    bool done = false;
    icaltimetype due = icaltime_null_time();
    std::string text;
};

ActionItem todo(const std::string& task, std::optional<std::string> assignee = std::nullopt,
                std::optional<std::string> due = std::nullopt) {
    return ActionItem{Uuid::random(), task, std::move(assignee), std::move(due), false, std::nullopt, std::nullopt,
                      std::nullopt};
}

class ReminderFollowerTest : public ::testing::Test {
protected:
    test::ManualMain main;
    test::TempDir dir;
    FakeClock clock{kNow};
    UserDefaults defaults{fs::path()};
    RecordingStore store{AppPaths::underRoot(dir / "library"), clock, defaults};
    VdirCalendarStore calendarFolder{dir / "Calendars"};
    // The bridge's writes wait here until the test lets them run.
    ManualExecutor work;
    CalendarManager calendar{{calendarFolder, {}, clock, work, "Europe/Berlin"}};
    std::unique_ptr<ReminderFollower> follower;
    const fs::path list = dir / "Calendars" / "reminders";

    void SetUp() override { follow(); }

    void follow() {
        follower.reset();
        follower = std::make_unique<ReminderFollower>(ReminderFollower::Dependencies{store, calendar, clock, defaults});
    }

    // Runs the bridge's writes and their answers until no change waits.
    void settle() {
        while (work.drain() + main.drain() > 0) {
        }
    }

    Uuid addRecording(std::vector<ActionItem> items) {
        AudioRecordingSession r;
        r.id = Uuid::random();
        r.title = "Planning";
        r.createdAt = kNow.adding(-3600);
        r.duration = 60;
        r.sourceDeviceName = "Microphone";
        r.localAudioURL = dir / "library" / (r.id.toString() + ".wav");
        r.category = "Meeting";
        r.actionItems = std::move(items);
        store.add(r);
        return r.id;
    }

    // As the screens send them: the recording's to-dos to the reminders list.
    void send(const Uuid& recording) {
        bool done = false;
        calendar.addReminders(*store.recording(recording)->actionItems, "nembit to-dos",
                              [&](CalendarManager::RemindersSent, std::exception_ptr e) {
                                  EXPECT_FALSE(e);
                                  done = true;
                              });
        settle();
        ASSERT_TRUE(done);
    }

    void edit(const Uuid& recording, const Uuid& item, const std::function<void(ActionItem&)>& change) {
        store.modify(recording, [&](AudioRecordingSession& r) {
            for (auto& i : *r.actionItems)
                if (i.id == item) change(i);
        });
    }

    const ActionItem& held(const Uuid& recording, std::size_t index) {
        return store.recording(recording)->actionItems->at(index);
    }

    Written reminderOf(const Uuid& item) const {
        Written out;
        const fs::path file = list / (item.toString() + ".ics");
        if (!fs::exists(file)) return out;
        out.exists = true;
        out.text = test::readFile(file);
        icalcomponent* root = icalparser_parse_string(out.text.c_str());
        icalcomponent* todo = root ? icalcomponent_get_first_component(root, ICAL_VTODO_COMPONENT) : nullptr;
        if (todo) {
            out.title = icalcomponent_get_summary(todo) ? icalcomponent_get_summary(todo) : "";
            out.notes = icalcomponent_get_description(todo) ? icalcomponent_get_description(todo) : "";
            out.done = icalcomponent_get_status(todo) == ICAL_STATUS_COMPLETED;
            out.due = icalcomponent_get_due(todo);
        }
        if (root) icalcomponent_free(root);
        return out;
    }

    // The to-do's reminder as another app leaves it: `from` said `to`, stamped at `lastModified` when given.
    void changeElsewhere(const Uuid& item, const std::string& from, const std::string& to,
                         const std::optional<std::string>& lastModified = std::nullopt) {
        const fs::path file = list / (item.toString() + ".ics");
        std::string ics = test::readFile(file);
        ics.replace(ics.find(from), from.size(), to);
        if (lastModified) {
            const auto stamp = ics.find("LAST-MODIFIED:");
            ics.replace(stamp, ics.find("\r\n", stamp) - stamp, "LAST-MODIFIED:" + *lastModified);
        }
        test::writeFile(file, ics);
    }

    std::size_t reminderFiles() const {
        std::size_t n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(list, ec)) n += e.path().extension() == ".ics";
        return n;
    }
};

// Each edit the user makes to a sent to-do reaches its reminder, and only what it touched.
TEST_F(ReminderFollowerTest, ASentToDosReminderFollowsEachEdit) {
    const Uuid meeting = addRecording({todo("Send the budget", "Ann", "Friday"), todo("Book the room")});
    const Uuid budget = held(meeting, 0).id, room = held(meeting, 1).id;
    send(meeting);
    ASSERT_EQ(reminderOf(budget).due.day, 19);
    ASSERT_EQ(reminderFiles(), 2u);

    const struct {
        const char* what;
        std::function<void(ActionItem&)> change;
        std::function<void(const Written&)> check;
    } edits[] = {
        {"renamed", [](ActionItem& i) { i.task = "Send the revised budget"; },
         [](const Written& w) {
             EXPECT_EQ(w.title, "Send the revised budget");
             EXPECT_EQ(w.notes, "Assigned to Ann.\nFrom nembit.");
             EXPECT_EQ(w.due.day, 19) << "the due day stays";
         }},
        {"ticked done", [](ActionItem& i) { i.isCompleted = true; },
         [](const Written& w) {
             EXPECT_TRUE(w.done);
             EXPECT_EQ(w.title, "Send the revised budget");
         }},
        {"opened again", [](ActionItem& i) { i.isCompleted = false; }, [](const Written& w) { EXPECT_FALSE(w.done); }},
        {"given to another", [](ActionItem& i) { i.assignee = "Bo"; },
         [](const Written& w) { EXPECT_EQ(w.notes, "Assigned to Bo.\nFrom nembit."); }},
        {"given to no one", [](ActionItem& i) { i.assignee.reset(); }, [](const Written& w) { EXPECT_EQ(w.notes, ""); }},
        {"other due words", [](ActionItem& i) { i.dueDate = "Monday"; },
         [](const Written& w) { EXPECT_EQ(w.due.day, 15) << "Monday after Friday 12 June"; }},
    };
    for (const auto& e : edits) {
        edit(meeting, budget, e.change);
        EXPECT_TRUE(follower->busy()) << e.what;
        settle();
        const Written w = reminderOf(budget);
        ASSERT_TRUE(w.exists) << e.what;
        e.check(w);
        EXPECT_FALSE(follower->problem()) << e.what;
    }
    EXPECT_EQ(reminderOf(room).title, "Book the room") << "the other to-do's reminder is left alone";

    // A to-do deleted from its recording takes its reminder with it.
    store.modify(meeting, [&](AudioRecordingSession& r) { r.actionItems->erase(r.actionItems->begin()); });
    settle();
    EXPECT_FALSE(reminderOf(budget).exists);
    EXPECT_TRUE(reminderOf(room).exists);

    // So does every to-do of a recording deleted.
    store.deleteRecording(meeting);
    settle();
    EXPECT_FALSE(reminderOf(room).exists);
    EXPECT_EQ(reminderFiles(), 0u);
}

TEST_F(ReminderFollowerTest, AToDoNeverSentGetsNoReminderFromAnEdit) {
    const Uuid sent = addRecording({todo("Send the budget")});
    send(sent);
    const Uuid other = addRecording({todo("Call the printer")});
    const Uuid printer = held(other, 0).id;
    const std::function<void(ActionItem&)> edits[] = {
        [](ActionItem& i) { i.task = "Call the printer back"; },
        [](ActionItem& i) { i.assignee = "Bo"; },
        [](ActionItem& i) { i.isCompleted = true; },
        [](ActionItem& i) { i.isCompleted = false; },
    };
    for (const auto& change : edits) {
        edit(other, printer, change);
        settle();
        EXPECT_FALSE(reminderOf(printer).exists);
        EXPECT_EQ(reminderFiles(), 1u) << "only the reminder that was sent";
    }
    store.deleteRecording(other);
    settle();
    EXPECT_EQ(reminderFiles(), 1u);
    EXPECT_FALSE(follower->problem());
}

// A reminder takes from its to-do only what the edit touched: what was changed on it in another app stays.
TEST_F(ReminderFollowerTest, WhatAnotherAppChangedOnTheReminderStaysWhenAnotherFieldFollows) {
    const Uuid meeting = addRecording({todo("Send the budget", "Ann")});
    const Uuid budget = held(meeting, 0).id;
    send(meeting);
    changeElsewhere(budget, "SUMMARY:Send the budget", "SUMMARY:Budget to Ann by noon");

    // Ticked a part of a second on, so the reminder's whole-second stamp falls before the to-do's.
    clock.advance(std::chrono::milliseconds(1300));
    edit(meeting, budget, [](ActionItem& i) { i.isCompleted = true; });
    settle();
    EXPECT_TRUE(reminderOf(budget).done);
    EXPECT_EQ(reminderOf(budget).title, "Budget to Ann by noon");
    EXPECT_EQ(reminderOf(budget).notes, "Assigned to Ann.\nFrom nembit.");
    // Nor does the next start take the reminder for one behind its to-do.
    follow();
    settle();
    EXPECT_EQ(reminderOf(budget).title, "Budget to Ann by noon");

    edit(meeting, budget, [](ActionItem& i) { i.task = "Send the budget to Ann"; });
    settle();
    EXPECT_EQ(reminderOf(budget).title, "Send the budget to Ann") << "the to-do's own rename reaches it";
    EXPECT_TRUE(reminderOf(budget).done);
}

// What another computer changed arrives through sync and counts as the user's own edit.
TEST_F(ReminderFollowerTest, EditsAppliedBySyncAreFollowedToo) {
    const Uuid meeting = addRecording({todo("Send the budget"), todo("Book the room")});
    const Uuid budget = held(meeting, 0).id, room = held(meeting, 1).id;
    send(meeting);

    AudioRecordingSession fromPeer = *store.recording(meeting);
    (*fromPeer.actionItems)[0].task = "Send the budget to Ann";
    (*fromPeer.actionItems)[0].isCompleted = true;
    store.applyFromSync(fromPeer);
    settle();
    EXPECT_EQ(reminderOf(budget).title, "Send the budget to Ann");
    EXPECT_TRUE(reminderOf(budget).done);
    EXPECT_FALSE(reminderOf(room).done);

    store.removeFromSync(meeting);
    settle();
    ASSERT_EQ(store.recording(meeting), nullptr);
    EXPECT_EQ(reminderFiles(), 0u) << "a recording deleted elsewhere takes its reminders";
}

// Edits made while a write is under way wait for it, the last of each to-do standing.
TEST_F(ReminderFollowerTest, EditsDuringAWriteAreKeptAndTheLastOneStands) {
    const Uuid meeting = addRecording({todo("Send the budget"), todo("Book the room")});
    const Uuid budget = held(meeting, 0).id, room = held(meeting, 1).id;
    send(meeting);

    edit(meeting, budget, [](ActionItem& i) { i.task = "First name"; });
    ASSERT_EQ(work.pending(), 1u) << "the write is under way";
    edit(meeting, budget, [](ActionItem& i) { i.task = "Second name"; });
    edit(meeting, budget, [](ActionItem& i) { i.isCompleted = true; });
    edit(meeting, room, [](ActionItem& i) { i.task = "Book the big room"; });
    EXPECT_EQ(work.pending(), 1u) << "the later edits wait for it";

    settle();
    EXPECT_FALSE(follower->busy());
    EXPECT_EQ(reminderOf(budget).title, "Second name");
    EXPECT_TRUE(reminderOf(budget).done) << "what an earlier waiting edit touched is kept";
    EXPECT_EQ(reminderOf(room).title, "Book the big room");
}

// A write that fails is said, and tried again by itself with the edits made meanwhile.
TEST_F(ReminderFollowerTest, AFailedWriteIsSaidAndTriedAgain) {
    const Uuid meeting = addRecording({todo("Send the budget")});
    const Uuid budget = held(meeting, 0).id;
    send(meeting);
    int said = 0;
    const Connection watch = follower->problemChanged.connect([&] { ++said; });

    edit(meeting, budget, [](ActionItem& i) { i.task = "Send the budget today"; });
    {
        // The calendar's disk takes no more than a few bytes while the write runs.
        test::FileSizeLimit full(16);
        work.drain();
    }
    main.drain();
    ASSERT_TRUE(follower->problem());
    EXPECT_EQ(*follower->problem(),
              "The reminder \u201CSend the budget\u201D could not be brought up to date: its file "
              "could not be written: writing failed (File too large). Trying again shortly.");
    EXPECT_EQ(said, 1);
    EXPECT_TRUE(follower->busy());
    EXPECT_EQ(reminderOf(budget).title, "Send the budget") << "the file was left as it was";

    edit(meeting, budget, [](ActionItem& i) { i.isCompleted = true; });
    {
        test::FileSizeLimit full(16);
        work.drain();
    }
    main.drain();
    EXPECT_TRUE(follower->problem()) << "still failing";

    clock.advance(std::chrono::seconds(10));
    settle();
    EXPECT_FALSE(follower->problem());
    EXPECT_EQ(said, 2) << "said once when it failed, once when it got through";
    EXPECT_FALSE(follower->busy());
    EXPECT_EQ(reminderOf(budget).title, "Send the budget today");
    EXPECT_TRUE(reminderOf(budget).done);
}

// An edit that had not reached its reminder when the app last ended reaches it at the next start;
// a reminder changed in the calendar since its to-do last changed is left as it is.
TEST_F(ReminderFollowerTest, AtStartARemindersMissedEditIsTakenUp) {
    const Uuid meeting = addRecording({todo("Send the budget"), todo("Book the room")});
    const Uuid budget = held(meeting, 0).id, room = held(meeting, 1).id;
    send(meeting);

    follower.reset();
    clock.advance(std::chrono::minutes(5));
    edit(meeting, budget, [](ActionItem& i) { i.task = "Send the budget today"; });
    // Checked off in another app after the room's to-do last changed.
    const fs::path roomFile = list / (room.toString() + ".ics");
    changeElsewhere(room, "STATUS:NEEDS-ACTION", "STATUS:COMPLETED", "20260612T100000Z");

    clock.advance(std::chrono::hours(2));
    follow();
    settle();
    EXPECT_EQ(reminderOf(budget).title, "Send the budget today");
    EXPECT_TRUE(reminderOf(room).done) << "checked off since the to-do changed";
    EXPECT_NE(test::readFile(roomFile).find("LAST-MODIFIED:20260612T100000Z"), std::string::npos)
        << "not written again";
}

// Notes written again keep the ids of the to-dos they write again, so their reminders stay and follow
// them; a to-do they leave out keeps its reminder as it is, which the recording's deletion then leaves.
TEST_F(ReminderFollowerTest, NotesWrittenAgainKeepTheRemindersOfTheToDosTheyWriteAgain) {
    for (const bool bySync : {false, true}) {
        SCOPED_TRACE(bySync ? "written on another computer" : "written here");
        const Uuid meeting = addRecording({todo("Send the budget", "Ann"), todo("Book the room")});
        const Uuid budget = held(meeting, 0).id, room = held(meeting, 1).id;
        send(meeting);
        // Another app gave the room's reminder an alarm.
        const fs::path roomFile = list / (room.toString() + ".ics");
        std::string roomText = test::readFile(roomFile);
        roomText.insert(roomText.find("END:VTODO"),
                        "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n");
        test::writeFile(roomFile, roomText);

        const auto rewrite = [&](std::vector<ActionItem> tasks, const char* summary) {
            SummaryResult notes;
            notes.executiveSummary = summary;
            notes.actionItems = std::move(tasks);
            if (!bySync) {
                store.modify(meeting, [&](AudioRecordingSession& r) {
                    TemplateResummary::applyTemplateSummary(r, notes, "Interview");
                });
            } else {
                AudioRecordingSession fromPeer = *store.recording(meeting);
                TemplateResummary::applyTemplateSummary(fromPeer, notes, "Interview");
                store.applyFromSync(fromPeer);
            }
            settle();
        };
        rewrite({todo("send the budget.", "Bo"), todo("Book the room")}, "Notes in another template");
        ASSERT_EQ(held(meeting, 0).id, budget) << "the to-do written again keeps its id";
        ASSERT_EQ(held(meeting, 1).id, room);
        EXPECT_EQ(reminderFiles(), 2u);
        EXPECT_EQ(reminderOf(budget).notes, "Assigned to Bo.\nFrom nembit.") << "the reminder follows what changed";
        EXPECT_EQ(reminderOf(budget).title, "send the budget.");
        EXPECT_EQ(test::readFile(roomFile), roomText) << "a to-do written again as it was leaves its reminder alone";

        rewrite({todo("Send the budget")}, "Shorter notes");
        EXPECT_EQ(test::readFile(roomFile), roomText) << "a to-do left out leaves its reminder as it is";
        EXPECT_FALSE(follower->problem());

        store.deleteRecording(meeting);
        settle();
        EXPECT_FALSE(reminderOf(budget).exists) << "the followed to-do's reminder goes with its recording";
        EXPECT_EQ(test::readFile(roomFile), roomText) << "the reminder let go of is the user's";
        fs::remove(roomFile);
    }
}

// A removal that cannot be made is said, naming the reminder, and stays owed on disk: tried again after
// a pause a few times, then at the next start, until it is made.
TEST_F(ReminderFollowerTest, ARemovalThatCannotBeMadeIsSaidAndOwedUntilItIsMade) {
    const fs::path ledgerFile = dir / "config" / "settings.json";
    auto ledger = std::make_unique<UserDefaults>(ledgerFile);
    const auto restart = [&] {
        follower.reset();
        ledger.reset();
        ledger = std::make_unique<UserDefaults>(ledgerFile);
        follower = std::make_unique<ReminderFollower>(ReminderFollower::Dependencies{store, calendar, clock, *ledger});
    };
    restart();
    const Uuid meeting = addRecording({todo("Send the budget"), todo("Book the room")});
    const Uuid budget = held(meeting, 0).id, room = held(meeting, 1).id;
    send(meeting);
    const fs::path roomFile = list / (room.toString() + ".ics");
    fs::permissions(roomFile, fs::perms::owner_read);
    const std::string roomText = test::readFile(roomFile);

    store.deleteRecording(meeting);
    settle();
    EXPECT_FALSE(reminderOf(budget).exists);
    EXPECT_EQ(test::readFile(roomFile), roomText);
    ASSERT_TRUE(follower->problem());
    EXPECT_EQ(
        *follower->problem(),
        "The reminder \u201CBook the room\u201D could not be removed: its file is read-only. Trying again shortly.");
    EXPECT_TRUE(follower->busy());

    // Tried again after a pause each time, and no more once the tries are spent.
    int tries = 0;
    for (; tries < 20; ++tries) {
        clock.advance(std::chrono::minutes(10));
        if (work.pending() == 0) break;
        settle();
    }
    EXPECT_EQ(tries, ReminderFollower::kMaxTries);
    EXPECT_EQ(*follower->problem(),
              "The reminder \u201CBook the room\u201D could not be removed: its file is read-only. "
              "They are tried again when nembit next starts.");
    EXPECT_EQ(test::readFile(roomFile), roomText);

    // The next start takes it up.
    fs::permissions(roomFile, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(ledger->flush());
    restart();
    settle();
    EXPECT_FALSE(fs::exists(roomFile));
    EXPECT_FALSE(follower->problem());
    EXPECT_FALSE(ledger->contains(ReminderFollower::kOwedKey));
}

// The removals a quit cut off, and a recording deleted while the rest of the library loads, reach
// their reminders: what is owed is in the ledger before the reminder is touched.
TEST_F(ReminderFollowerTest, ARemovalCutOffByTheQuitOrMadeWhileTheLibraryLoadsIsMade) {
    const fs::path ledgerFile = dir / "config" / "settings.json";
    auto ledger = std::make_unique<UserDefaults>(ledgerFile);
    // The run that ends with a write still to run, on a queue of its own.
    auto endingWork = std::make_unique<ManualExecutor>();
    auto ending =
        std::make_unique<CalendarManager>(CalendarManager::Dependencies{calendarFolder, {}, clock, *endingWork, "UTC"});
    follower = std::make_unique<ReminderFollower>(ReminderFollower::Dependencies{store, *ending, clock, *ledger});
    const Uuid cutOff = addRecording({todo("Send the budget")});
    const Uuid whileLoading = addRecording({todo("Book the room")});
    const Uuid budget = held(cutOff, 0).id, room = held(whileLoading, 0).id;
    store.modify(whileLoading, [](AudioRecordingSession& r) { r.transcriptText = "We book the room."; });
    for (const Uuid& recording : {cutOff, whileLoading}) {
        ending->addReminders(*store.recording(recording)->actionItems, "nembit to-dos", [](auto, auto) {});
        while (endingWork->drain() + main.drain() > 0) {
        }
    }
    ASSERT_EQ(reminderFiles(), 2u);

    store.deleteRecording(cutOff);
    ASSERT_EQ(endingWork->pending(), 1u) << "the removal's write waits to run";
    // The app ends before it runs.
    follower.reset();
    ledger.reset();
    ending.reset();
    endingWork.reset();
    main.drain();
    ASSERT_TRUE(reminderOf(budget).exists);

    // The next start: the list comes in first, the details after it.
    ledger = std::make_unique<UserDefaults>(ledgerFile);
    ManualExecutor listing, background;
    RecordingStore loading(AppPaths::underRoot(dir / "library"), clock, defaults, background, main.executor(),
                           &listing);
    ReminderFollower next({loading, calendar, clock, *ledger});
    ASSERT_TRUE(listing.runOne());
    main.drain();
    ASSERT_FALSE(loading.isLoading());
    ASSERT_TRUE(loading.detailsLoading());
    loading.deleteRecording(whileLoading);
    settle();
    EXPECT_FALSE(reminderOf(budget).exists) << "the removal the quit cut off";
    EXPECT_FALSE(reminderOf(room).exists) << "the recording deleted while its details were still loading";
    EXPECT_EQ(reminderFiles(), 0u);
    EXPECT_FALSE(ledger->contains(ReminderFollower::kOwedKey));
    background.drain();
    main.drain();
}

// A start's look that could not reach the calendar, joined by an edit of one field, still takes the
// change the last run missed, and keeps what another app changed on a reminder since its to-do last did.
TEST_F(ReminderFollowerTest, AStartsLookJoinedByAnEditKeepsWhatTheReminderSaysNewer) {
    const Uuid meeting = addRecording({todo("Send the budget"), todo("Book the room")});
    const Uuid budget = held(meeting, 0).id, room = held(meeting, 1).id;
    send(meeting);
    follower.reset();
    // Renamed while the app was not following, and so missed.
    clock.advance(std::chrono::minutes(30));
    edit(meeting, room, [](ActionItem& i) { i.task = "Book the big room"; });
    // The budget's reminder renamed in another app after its to-do last changed.
    clock.advance(std::chrono::minutes(30));
    changeElsewhere(budget, "SUMMARY:Send the budget", "SUMMARY:Budget to Ann", "20260612T100000Z");

    // The calendar folder is away when the app starts.
    const fs::path away = dir / "Calendars-away";
    fs::rename(dir / "Calendars", away);
    follow();
    settle();
    ASSERT_TRUE(follower->problem());
    EXPECT_EQ(*follower->problem(), "The reminders could not be brought up to date with your to-dos: The calendar "
                                    "folder could not be reached. Trying again shortly.");
    clock.advance(std::chrono::minutes(1));
    for (const Uuid& item : {budget, room}) edit(meeting, item, [](ActionItem& i) { i.isCompleted = true; });
    settle();
    fs::rename(away, dir / "Calendars");
    clock.advance(std::chrono::minutes(5));
    settle();
    EXPECT_FALSE(follower->problem());
    EXPECT_TRUE(reminderOf(budget).done) << "the edit reached the reminder";
    EXPECT_EQ(reminderOf(budget).title, "Budget to Ann") << "the title changed in the other app stays";
    EXPECT_TRUE(reminderOf(room).done);
    EXPECT_EQ(reminderOf(room).title, "Book the big room") << "the change the last run missed";
}

} // namespace
} // namespace nembit
