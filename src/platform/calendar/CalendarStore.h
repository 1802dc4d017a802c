#pragma once

#include "base/Date.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nembit {

// One calendar or reminders list of the user's.
struct CalendarCollection {
    // Stable within a run: the folder it lives in.
    std::string id;
    std::string title;
    // The account it belongs to ("On this computer" for local ones).
    std::string sourceTitle;
};

struct CalendarAttendee {
    std::optional<std::string> name;
    std::string address;
};

// An event's attendees, read once and shared by every occurrence of it: an
// invite may list thousands, and a repeating one has hundreds of occurrences.
class CalendarAttendees {
public:
    using List = std::vector<CalendarAttendee>;
    CalendarAttendees() = default;
    explicit CalendarAttendees(std::shared_ptr<const List> list) : list_(std::move(list)) {}

    List::const_iterator begin() const { return list().begin(); }
    List::const_iterator end() const { return list().end(); }
    std::size_t size() const { return list().size(); }
    bool empty() const { return list().empty(); }
    const CalendarAttendee& operator[](std::size_t i) const { return list()[i]; }
    // The list itself, which occurrences of one event share.
    const List& list() const {
        static const List none;
        return list_ ? *list_ : none;
    }

private:
    std::shared_ptr<const List> list_;
};

// One occurrence of an event.
struct CalendarEvent {
    std::string identifier;
    std::string calendarId;
    std::string title;
    Date start;
    Date end;
    bool allDay = false;
    CalendarAttendees attendees;
};

struct NewCalendarEvent {
    std::string title;
    std::string notes;
    Date start;
    Date end;
};

// A due moment as the user's calendar names it: no time zone of its own.
struct DueComponents {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    friend bool operator==(const DueComponents&, const DueComponents&) = default;
};

struct NewReminder {
    // Its UID: the same one again replaces the reminder written before. Empty: a new one.
    std::string uid;
    std::string title;
    std::optional<std::string> notes;
    std::optional<DueComponents> due;
    // The due words `due` was read from, kept beside it.
    std::optional<std::string> dueWords;
    bool completed = false;
    // When it is written: its time stamps.
    Date modified;
};

// A reminder as the calendar holds it.
struct StoredReminder {
    std::string uid;
    std::string listId;
    std::string title;
    std::optional<std::string> notes;
    bool completed = false;
    // When it last changed, here or in another app; none when it does not say.
    std::optional<Date> modified;
    std::optional<DueComponents> due;
    std::optional<std::string> dueWords;
    // False when its file is broken past its UID (a component never closed, say): it is there, but
    // what it says is not known.
    bool readWhole = true;
};

// A reminder a commit left as it was, and why: a phrase ("its file is read-only") for the sentence
// that names it.
struct ReminderNotWritten {
    std::string uid;
    std::string why;
    friend bool operator==(const ReminderNotWritten&, const ReminderNotWritten&) = default;
};

enum class CalendarEntity { events, reminders };

// The user's calendars and reminders as the system keeps them. Blocking: run
// it off the main thread. Failures throw an Error with a sentence.
class CalendarStore {
public:
    virtual ~CalendarStore() = default;
    virtual bool requestAccess(CalendarEntity entity) = 0;
    // Whether the calendars are there to be read at all: a folder unmounted is not, though what it
    // keeps still is.
    virtual bool reachable() = 0;
    virtual std::vector<CalendarCollection> eventCalendars() = 0;
    virtual std::vector<CalendarCollection> reminderLists() = 0;
    // Occurrences in these calendars that overlap [from, to), in the store's order.
    virtual std::vector<CalendarEvent> events(const std::vector<std::string>& calendarIds, Date from, Date to) = 0;
    // Saves into the default calendar for new events; answers the identifier.
    virtual std::string saveEvent(const NewCalendarEvent& event) = 0;
    // The default list for new reminders (made when there is none).
    virtual CalendarCollection defaultReminderList() = 0;
    // Every reminder of every list, in the store's order.
    virtual std::vector<StoredReminder> reminders() = 0;
    // Held until commit(); nothing reaches the calendar before. One with the UID of a
    // reminder in that list takes its place.
    virtual void saveReminder(const NewReminder& reminder, const std::string& listId) = 0;
    // Held until commit() as well: the reminder with this UID leaves that list.
    virtual void removeReminder(const std::string& uid, const std::string& listId) = 0;
    // Writes what was held, each reminder on its own: those it could not write are left as they were
    // and given back; the others are written all the same.
    virtual std::vector<ReminderNotWritten> commit() = 0;
};

} // namespace nembit
