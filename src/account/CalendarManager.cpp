#include "account/CalendarManager.h"

#include "account/CalendarError.h"
#include "account/ConnectedCalendar.h"
#include "app/PlatformWording.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "library/ActionItem.h"
#include "platform/calendar/CalendarStore.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace nembit {

namespace {

std::function<CalendarManager::Dependencies()>& sharedFactory() {
    static std::function<CalendarManager::Dependencies()> make;
    return make;
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

template <typename T>
void answerOnMain(std::function<void(T)> done, T value) {
    Executor::main().post([done = std::move(done), value = std::move(value)]() mutable { done(std::move(value)); });
}

std::unique_ptr<icu::Calendar> calendarIn(const std::string& zone, Date at) {
    UErrorCode status = U_ZERO_ERROR;
    // A new calendar looks up its locale's week rules, tens of microseconds, and the to-dos of a whole library
    // are read at once: each thread makes one per zone and copies it.
    thread_local std::unordered_map<std::string, std::unique_ptr<icu::Calendar>> made;
    std::unique_ptr<icu::Calendar>& first = made[zone];
    if (!first) {
        std::unique_ptr<icu::TimeZone> tz(zone.empty() ? icu::TimeZone::createDefault()
                                                       : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
        first.reset(new icu::GregorianCalendar(tz.release(), status));
        if (U_FAILURE(status)) {
            first.reset();
            return nullptr;
        }
    }
    std::unique_ptr<icu::Calendar> cal(first->clone());
    if (!cal) return nullptr;
    cal->setTime(at.unixSeconds() * 1000.0, status);
    if (U_FAILURE(status)) return nullptr;
    return cal;
}

// What a to-do's due words give, read at `now` in `zone`.
std::optional<Date> dueDateAt(std::string_view words, Date now, const std::string& zone) {
    const auto lower = lowerAscii(words);
    auto cal = calendarIn(zone, now);
    if (!cal) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    auto weekday = [&](int target) -> std::optional<Date> {
        const int today = cal->get(UCAL_DAY_OF_WEEK, status);
        int ahead = (target - today + 7) % 7;
        if (ahead == 0) ahead = 7;
        cal->add(UCAL_DATE, ahead, status);
        cal->set(UCAL_HOUR_OF_DAY, 0);
        cal->set(UCAL_MINUTE, 0);
        cal->set(UCAL_SECOND, 0);
        cal->set(UCAL_MILLISECOND, 0);
        const double millis = cal->getTime(status);
        if (U_FAILURE(status)) return std::nullopt;
        return Date::fromUnixSeconds(millis / 1000.0);
    };
    if (lower.find("tomorrow") != std::string::npos) {
        cal->add(UCAL_DATE, 1, status);
        const double millis = cal->getTime(status);
        if (U_FAILURE(status)) return std::nullopt;
        return Date::fromUnixSeconds(millis / 1000.0);
    }
    if (lower.find("friday") != std::string::npos) return weekday(UCAL_FRIDAY);
    if (lower.find("monday") != std::string::npos) return weekday(UCAL_MONDAY);
    if (lower.find("wednesday") != std::string::npos) return weekday(UCAL_WEDNESDAY);
    return now.adding(172800);
}

// Whether the store lets us in; a failing request counts as no.
void askAccess(CalendarStore& store, Executor& work, CalendarEntity entity, std::function<void(bool)> done) {
    work.post([&store, entity, done = std::move(done)] {
        bool granted = false;
        try {
            granted = store.requestAccess(entity);
        } catch (const std::exception&) {
        }
        answerOnMain(done, granted);
    });
}

// The moment due words gave, as the user's calendar names it.
std::optional<DueComponents> dueIn(const std::string& zone, const std::optional<Date>& due) {
    if (!due) return std::nullopt;
    auto cal = calendarIn(zone, *due);
    if (!cal) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    DueComponents out{cal->get(UCAL_YEAR, status), cal->get(UCAL_MONTH, status) + 1, cal->get(UCAL_DATE, status),
                      cal->get(UCAL_HOUR_OF_DAY, status), cal->get(UCAL_MINUTE, status)};
    if (U_FAILURE(status)) return std::nullopt;
    return out;
}

// A to-do's reminder: `fields` as the to-do says them, the rest as `existing` does (all from the to-do
// when it has none). `due` is what the to-do's due words give now.
NewReminder reminderFor(const ActionItem& item, const StoredReminder* existing, unsigned fields,
                        const std::optional<Date>& due, const std::string& zone, Date now) {
    using Edit = CalendarManager::ToDoEdit;
    const auto fromToDo = [&](unsigned field) { return !existing || (fields & field) != 0; };
    NewReminder reminder;
    // A to-do without an id of its own cannot be told apart: it gets a reminder of its own each time.
    reminder.uid = item.id.isNil() ? std::string() : item.id.toString();
    reminder.modified = now;
    reminder.title = fromToDo(Edit::task) ? item.task : existing->title;
    if (!fromToDo(Edit::assignee)) reminder.notes = existing->notes;
    else if (item.assignee) reminder.notes = "Assigned to " + *item.assignee + ".\nFrom nembit.";
    reminder.completed = fromToDo(Edit::completion) ? item.isCompleted : existing->completed;
    // The same words keep the moment they gave when first sent: "tomorrow" does not move on.
    if (existing && (!fromToDo(Edit::due) || (existing->due && existing->dueWords == item.dueDate))) {
        reminder.due = existing->due;
        reminder.dueWords = existing->dueWords;
    } else if (auto components = dueIn(zone, due)) {
        reminder.due = components;
        reminder.dueWords = item.dueDate;
    }
    return reminder;
}

// Whether writing `reminder` would leave `stored` saying what it says.
bool saysAll(const NewReminder& reminder, const StoredReminder& stored) {
    return reminder.title == stored.title && reminder.notes == stored.notes && reminder.completed == stored.completed &&
           reminder.due == stored.due && reminder.dueWords == stored.dueWords;
}

// Every reminder the calendar holds, by UID.
std::unordered_map<std::string, StoredReminder> remindersByUid(CalendarStore& store) {
    std::unordered_map<std::string, StoredReminder> out;
    for (auto& reminder : store.reminders()) out.emplace(reminder.uid, std::move(reminder));
    return out;
}

} // namespace

CalendarError::CalendarError(Kind kind) : CaseError(kind, sentence(kind)) {}

std::string CalendarError::sentence(Kind kind) {
    if (kind == Kind::permissionDenied)
        return "Calendar or Reminders access is off. Allow it in " + std::string(PlatformWording::systemSettings) + ".";
    return "The event or reminder could not be saved.";
}

struct CalendarManager::State {
    CalendarStore& store;
    std::function<std::vector<ConnectedCalendar>()> connectedCalendars;
    Clock& clock;
    Executor& work;
    std::string timeZone;
    // Held through each read and write of reminders: a send and a to-do's change each read what the other
    // wrote, and the store holds one set of saves until its commit.
    std::mutex reminders;
};

CalendarManager::CalendarManager() = default;

CalendarManager::CalendarManager(Dependencies deps)
    : state_(std::make_unique<State>(deps.store, std::move(deps.connectedCalendars), deps.clock, deps.work,
                                     std::move(deps.timeZone))) {}

CalendarManager::~CalendarManager() = default;

void CalendarManager::installShared(std::function<Dependencies()> make) { sharedFactory() = std::move(make); }

CalendarManager& CalendarManager::shared() {
    static CalendarManager manager([] {
        if (!sharedFactory()) throw Error("The calendar bridge has not been installed.");
        return sharedFactory()();
    }());
    return manager;
}

void CalendarManager::requestCalendarAccess(std::function<void(bool)> done) {
    askAccess(state_->store, state_->work, CalendarEntity::events, std::move(done));
}

void CalendarManager::requestRemindersAccess(std::function<void(bool)> done) {
    askAccess(state_->store, state_->work, CalendarEntity::reminders, std::move(done));
}

void CalendarManager::findCurrentMeeting(std::function<void(std::optional<Meeting>)> done) {
    findMeetingAround(state_->clock.now(), std::move(done));
}

void CalendarManager::findMeetingAround(Date now, std::function<void(std::optional<Meeting>)> done) {
    State& s = *state_;
    const auto connected = s.connectedCalendars ? s.connectedCalendars() : std::vector<ConnectedCalendar>{};
    s.work.post([&s, connected, now, done = std::move(done)] {
        std::optional<Meeting> answer;
        try {
            if (s.store.requestAccess(CalendarEntity::events)) {
                std::vector<std::string> ids;
                for (const auto& calendar : s.store.eventCalendars()) {
                    const bool kept = connected.empty() ||
                                      std::any_of(connected.begin(), connected.end(), [&](const ConnectedCalendar& c) {
                                          return c.isSyncEnabled && c.name == calendar.title;
                                      });
                    if (kept) ids.push_back(calendar.id);
                }
                if (!ids.empty()) {
                    auto events = s.store.events(ids, now.adding(-1800), now.adding(7200));
                    std::stable_sort(events.begin(), events.end(), [&](const CalendarEvent& a, const CalendarEvent& b) {
                        return std::fabs(a.start.secondsSince(now)) < std::fabs(b.start.secondsSince(now));
                    });
                    if (!events.empty()) {
                        const auto& first = events.front();
                        Meeting meeting{first.title, {}, first.start};
                        for (const auto& a : first.attendees) meeting.attendees.push_back(a.name.value_or(a.address));
                        answer = std::move(meeting);
                    }
                }
            }
        } catch (const std::exception&) {
            answer.reset();
        }
        answerOnMain(done, std::move(answer));
    });
}

void CalendarManager::systemCalendars(std::function<void(std::vector<ConnectedCalendar>)> done) {
    State& s = *state_;
    s.work.post([&s, done = std::move(done)] {
        std::vector<ConnectedCalendar> out;
        try {
            if (s.store.requestAccess(CalendarEntity::events)) {
                for (const auto& calendar : s.store.eventCalendars()) {
                    ConnectedCalendar c;
                    c.id = Uuid::random();
                    c.name = calendar.title;
                    c.accountEmail = calendar.sourceTitle;
                    c.source = calendar.sourceTitle;
                    out.push_back(std::move(c));
                }
            }
        } catch (const std::exception&) {
            out.clear();
        }
        answerOnMain(done, std::move(out));
    });
}

void CalendarManager::addEvent(std::string title, std::string notes, Date start, int minutes,
                               std::function<void(std::optional<std::string>, std::exception_ptr)> done) {
    State& s = *state_;
    s.work.post([&s, title = std::move(title), notes = std::move(notes), start, minutes, done = std::move(done)] {
        std::optional<std::string> identifier;
        std::exception_ptr failure;
        try {
            if (!s.store.requestAccess(CalendarEntity::events)) throw CalendarError(CalendarErrorKind::permissionDenied);
            identifier = s.store.saveEvent({title, notes, start, start.adding(minutes * 60.0)});
            if (identifier->empty()) identifier = Uuid::random().toString();
        } catch (...) {
            failure = std::current_exception();
            identifier.reset();
        }
        Executor::main().post([done, identifier, failure] { done(identifier, failure); });
    });
}

void CalendarManager::addReminders(std::vector<ActionItem> items, std::string listName, Added done) {
    State& s = *state_;
    // Due words are read against now, on this thread's clock, and turned into dates with the rest of the work.
    const Date now = s.clock.now();
    s.work.post([&s, items = std::move(items), listName = std::move(listName), now, done = std::move(done)] {
        std::exception_ptr failure;
        RemindersSent sent;
        try {
            std::lock_guard lock(s.reminders);
            if (!s.store.requestAccess(CalendarEntity::reminders))
                throw CalendarError(CalendarErrorKind::permissionDenied);
            std::optional<CalendarCollection> list;
            for (const auto& candidate : s.store.reminderLists()) {
                if (candidate.title == listName) {
                    list = candidate;
                    break;
                }
            }
            // A to-do's reminder carries its id, so one sent before is found and rewritten, not added again.
            const auto before = remindersByUid(s.store);
            std::unordered_set<std::string> taken;
            for (std::size_t i = 0; i < items.size(); ++i) {
                const auto& item = items[i];
                const std::string uid = item.id.isNil() ? std::string() : item.id.toString();
                if (!uid.empty() && !taken.insert(uid).second) continue;
                const auto found = uid.empty() ? before.end() : before.find(uid);
                const StoredReminder* existing = found == before.end() ? nullptr : &found->second;
                // A to-do done before it was ever sent never becomes a reminder.
                if (item.isCompleted && !existing) continue;
                const std::optional<Date> due = item.dueDate ? dueDateAt(*item.dueDate, now, s.timeZone) : std::nullopt;
                NewReminder reminder = reminderFor(item, existing, ToDoEdit::every, due, s.timeZone, now);
                // Done here, or checked off in the calendar since the to-do last changed.
                reminder.completed = item.isCompleted ||
                                     (existing && existing->completed &&
                                      !(item.updatedAt && existing->modified && *item.updatedAt > *existing->modified));
                if (existing && saysAll(reminder, *existing)) {
                    if (!item.isCompleted) ++sent.upToDate;
                    continue;
                }
                if (!existing && !list) list = s.store.defaultReminderList();
                s.store.saveReminder(reminder, existing ? existing->listId : list->id);
                ++(existing ? sent.updated : sent.added);
            }
            if (sent.added + sent.updated > 0) s.store.commit();
        } catch (...) {
            failure = std::current_exception();
            sent = {};
        }
        Executor::main().post([done, sent, failure] { done(sent, failure); });
    });
}

void CalendarManager::followToDos(std::vector<ToDoEdit> edits, Followed done) {
    State& s = *state_;
    // As for a send: the clock read here, the due words read there, only for the to-dos that have a reminder.
    const Date now = s.clock.now();
    s.work.post([&s, edits = std::move(edits), now, done = std::move(done)] {
        std::exception_ptr failure;
        int changed = 0;
        try {
            std::lock_guard lock(s.reminders);
            if (!s.store.requestAccess(CalendarEntity::reminders))
                throw CalendarError(CalendarErrorKind::permissionDenied);
            const auto sent = remindersByUid(s.store);
            for (std::size_t i = 0; i < edits.size(); ++i) {
                const ToDoEdit& edit = edits[i];
                if (edit.item.id.isNil()) continue;
                const auto found = sent.find(edit.item.id.toString());
                // A to-do never sent has no reminder to follow it.
                if (found == sent.end()) continue;
                const StoredReminder& existing = found->second;
                if (edit.removed) {
                    s.store.removeReminder(existing.uid, existing.listId);
                    ++changed;
                    continue;
                }
                unsigned fields = edit.changed;
                if (edit.ifNewer) {
                    // In whole seconds, as the reminder's stamp keeps them: a reminder written in the second
                    // its to-do changed is not behind it.
                    const auto& at = edit.item.updatedAt;
                    if (!at || !existing.modified || !(std::floor(at->unixSeconds()) > existing.modified->unixSeconds()))
                        continue;
                    fields = ToDoEdit::every;
                }
                const std::optional<Date> due =
                    edit.item.dueDate ? dueDateAt(*edit.item.dueDate, now, s.timeZone) : std::nullopt;
                const NewReminder reminder = reminderFor(edit.item, &existing, fields, due, s.timeZone, now);
                if (saysAll(reminder, existing)) continue;
                s.store.saveReminder(reminder, existing.listId);
                ++changed;
            }
            if (changed > 0) s.store.commit();
        } catch (...) {
            failure = std::current_exception();
            changed = 0;
        }
        Executor::main().post([done, changed, failure] { done(changed, failure); });
    });
}

void CalendarManager::reminderList(std::string listName, std::function<void(std::optional<ReminderList>)> done) {
    State& s = *state_;
    s.work.post([&s, listName = std::move(listName), done = std::move(done)] {
        std::optional<ReminderList> found;
        try {
            const auto lists = s.store.reminderLists();
            const auto named = std::find_if(lists.begin(), lists.end(), [&](const auto& l) { return l.title == listName; });
            const CalendarCollection list = named != lists.end() ? *named : s.store.defaultReminderList();
            found = ReminderList{list.title, list.id};
        } catch (const std::exception&) {
        }
        answerOnMain(done, std::move(found));
    });
}

std::optional<Date> CalendarManager::dueDate(std::string_view words) const {
    return dueDateAt(words, state_->clock.now(), state_->timeZone);
}

std::string CalendarFailure::message(std::exception_ptr error, std::string_view kind) {
    const std::string k(kind);
    try {
        if (error) std::rethrow_exception(error);
    } catch (const CalendarError& e) {
        if (e.which() == CalendarErrorKind::permissionDenied)
            return k + " access is off. Allow it in " + std::string(PlatformWording::systemSettings) + " and try again.";
        return k + " refused to save this. Nothing was added.";
    } catch (...) {
    }
    return k + " could not be updated. Nothing was added.";
}

bool CalendarFailure::isPermissionDenied(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const CalendarError& e) {
        return e.which() == CalendarErrorKind::permissionDenied;
    } catch (...) {
    }
    return false;
}

} // namespace nembit
