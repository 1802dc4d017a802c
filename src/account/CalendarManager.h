#pragma once

#include "base/Date.h"
#include "base/Signal.h"
#include "base/Uuid.h"
#include "library/ActionItem.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

class CalendarStore;
class Clock;
class Executor;
struct ConnectedCalendar;

// The one place that talks to the user's calendars and reminders: the meeting
// under way now, the calendars to connect, follow-up events, to-dos as
// reminders and short due words as dates. Called on the main thread; the store
// is read and written on `work`, and every answer comes back on the main thread.
class CalendarManager {
public:
    // The event nearest to a moment.
    struct Meeting {
        std::string title;
        // Each attendee by name, else by address.
        std::vector<std::string> attendees;
        Date startDate;
    };

    struct Dependencies {
        CalendarStore& store;
        // The connected calendars (Outlook list, then Google list); read on the main thread.
        std::function<std::vector<ConnectedCalendar>()> connectedCalendars;
        Clock& clock;
        Executor& work;
        // The ICU time zone that due words are read in; empty: the user's.
        std::string timeZone;
    };

    explicit CalendarManager(Dependencies deps);
    virtual ~CalendarManager();
    CalendarManager(const CalendarManager&) = delete;
    CalendarManager& operator=(const CalendarManager&) = delete;

    static CalendarManager& shared();
    // Builds shared() over these; set once by wiring before first use.
    static void installShared(std::function<Dependencies()> make);

    void requestCalendarAccess(std::function<void(bool)> done);
    void requestRemindersAccess(std::function<void(bool)> done);
    // The meeting nearest to now: findMeetingAround(now).
    virtual void findCurrentMeeting(std::function<void(std::optional<Meeting>)> done);
    // The event starting nearest to `moment`, looking from half an hour before
    // it to two hours after; none when access is refused or nothing is found.
    virtual void findMeetingAround(Date moment, std::function<void(std::optional<Meeting>)> done);
    // One entry per calendar, each with a new id.
    void systemCalendars(std::function<void(std::vector<ConnectedCalendar>)> done);
    // Answers the new event's identifier, or the failure.
    void addEvent(std::string title, std::string notes, Date start, int minutes,
                  std::function<void(std::optional<std::string>, std::exception_ptr)> done);
    // What a send did.
    struct RemindersSent {
        RemindersSent(int added = 0, int updated = 0, int upToDate = 0, std::vector<std::string> notWritten = {})
            : added(added), updated(updated), upToDate(upToDate), notWritten(std::move(notWritten)) {}
        // Reminders made for to-dos never sent before.
        int added = 0;
        // Reminders sent before that were behind their to-dos and were written again.
        int updated = 0;
        // Open to-dos whose reminder already said all they say.
        int upToDate = 0;
        // Each to-do whose reminder could not be written, and why, in a sentence; the others were written.
        std::vector<std::string> notWritten;
        friend bool operator==(const RemindersSent&, const RemindersSent&) = default;
    };
    // Open to-dos become reminders in the list of that title, else the default list. A to-do sent before is
    // rewritten where its reminder is, done when it was done since.
    using Added = std::function<void(RemindersSent, std::exception_ptr)>;
    void addReminders(std::vector<ActionItem> items, std::string listName, Added done);
    // After each send, before its answer: the to-dos that now have a reminder.
    Signal<const std::vector<Uuid>&> remindersSent;

    // A change the user made to a to-do, for its reminder to follow.
    struct ToDoEdit {
        enum Field : unsigned { task = 1, assignee = 2, due = 4, completion = 8, every = 15 };
        // The to-do as it now stands.
        ActionItem item;
        // The fields the change touched: the reminder takes these from the to-do and keeps the rest as it
        // is, so what was changed on the reminder itself in another app stays.
        unsigned changed = 0;
        // The to-do is gone, or its recording is: so is its reminder.
        bool removed = false;
        // Also every other field, when the to-do changed at `changedAt` after its reminder was last
        // written: a change that may not have reached the reminder before the app last ended. The stamp
        // is the to-do's when this was asked for, so an edit made since does not stand for it.
        bool ifNewer = false;
        std::optional<Date> changedAt;
    };
    // What following some changes did.
    struct Followed {
        // Reminders written or removed.
        int changed = 0;
        // The to-dos whose reminder was removed, or was gone already.
        std::vector<Uuid> removed;
        // A change that did not reach its reminder, said in a sentence; the others did.
        struct Left {
            Uuid id;
            std::string sentence;
        };
        std::vector<Left> left;
    };
    // The reminder of each to-do sent before follows its change; a to-do never sent gets none. `done`
    // gets what was done, or the failure when nothing could be (the calendars cannot be reached).
    // `first` runs on the calendar's thread before anything is written: what must be on disk by then.
    using FollowDone = std::function<void(Followed, std::exception_ptr)>;
    void followToDos(std::vector<ToDoEdit> edits, FollowDone done, std::function<void()> first = {});
    // The UID of every reminder; none when the calendars cannot be read.
    void reminderUids(std::function<void(std::optional<std::vector<std::string>>)> done);
    // Where reminders sent to `listName` are kept: that list, else the default list.
    struct ReminderList {
        std::string title;
        // The folder of its files.
        std::string folder;
    };
    // After a send, so the list it used is there and none is made; none when the calendars cannot be read.
    void reminderList(std::string listName, std::function<void(std::optional<ReminderList>)> done);
    // "tomorrow", "friday", "monday", "wednesday", else two days from now.
    std::optional<Date> dueDate(std::string_view words) const;
    // The same as read at `now`; from any thread.
    std::optional<Date> dueDate(std::string_view words, Date now) const;

protected:
    // For stand-ins that answer findCurrentMeeting themselves.
    CalendarManager();

private:
    struct State;
    std::unique_ptr<State> state_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// One-line messages for the screens.
struct CalendarFailure {
    static std::string message(std::exception_ptr error, std::string_view kind);
    static std::string calendar(std::exception_ptr error) { return message(error, "Calendar"); }
    static std::string reminders(std::exception_ptr error) { return message(error, "Reminders"); }
    static bool isPermissionDenied(std::exception_ptr error);
};

enum class CalendarErrorKind { permissionDenied, failedToSave };

} // namespace nembit
