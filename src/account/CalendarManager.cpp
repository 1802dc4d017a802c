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
    std::unique_ptr<icu::TimeZone> tz(zone.empty() ? icu::TimeZone::createDefault()
                                                   : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
    std::unique_ptr<icu::Calendar> cal(new icu::GregorianCalendar(tz.release(), status));
    if (U_FAILURE(status)) return nullptr;
    cal->setTime(at.unixSeconds() * 1000.0, status);
    if (U_FAILURE(status)) return nullptr;
    return cal;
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
};

CalendarManager::CalendarManager() = default;

CalendarManager::CalendarManager(Dependencies deps)
    : state_(std::make_unique<State>(State{deps.store, std::move(deps.connectedCalendars), deps.clock, deps.work,
                                           std::move(deps.timeZone)})) {}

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
    // Due words are read against now, on this thread's clock.
    std::vector<std::optional<Date>> dues;
    for (const auto& item : items) dues.push_back(item.dueDate ? dueDate(*item.dueDate) : std::nullopt);
    const Date now = s.clock.now();
    const std::string zone = s.timeZone;
    s.work.post([&s, items = std::move(items), dues = std::move(dues), listName = std::move(listName), now, zone,
                 done = std::move(done)] {
        std::exception_ptr failure;
        int added = 0;
        try {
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
            std::unordered_map<std::string, StoredReminder> sent;
            for (auto& reminder : s.store.reminders()) sent.emplace(reminder.uid, std::move(reminder));
            std::unordered_set<std::string> taken;
            int saved = 0, fresh = 0;
            for (std::size_t i = 0; i < items.size(); ++i) {
                const auto& item = items[i];
                // A to-do without an id of its own cannot be told apart: it gets a reminder of its own each time.
                const std::string uid = item.id.isNil() ? std::string() : item.id.toString();
                if (!uid.empty() && !taken.insert(uid).second) continue;
                const auto before = uid.empty() ? sent.end() : sent.find(uid);
                const StoredReminder* existing = before == sent.end() ? nullptr : &before->second;
                // A to-do done before it was ever sent never becomes a reminder.
                if (item.isCompleted && !existing) continue;
                NewReminder reminder;
                reminder.uid = uid;
                reminder.title = item.task;
                reminder.modified = now;
                if (item.assignee) reminder.notes = "Assigned to " + *item.assignee + ".\nFrom nembit.";
                // Done here, or checked off in the calendar since the to-do last changed.
                reminder.completed = item.isCompleted ||
                                     (existing && existing->completed &&
                                      !(item.updatedAt && existing->modified && *item.updatedAt > *existing->modified));
                if (existing && existing->due && existing->dueWords == item.dueDate) {
                    // The same words keep the moment they gave when first sent: "tomorrow" does not move on.
                    reminder.due = existing->due;
                    reminder.dueWords = existing->dueWords;
                } else if (dues[i]) {
                    if (auto cal = calendarIn(zone, *dues[i])) {
                        UErrorCode status = U_ZERO_ERROR;
                        DueComponents due{cal->get(UCAL_YEAR, status), cal->get(UCAL_MONTH, status) + 1,
                                          cal->get(UCAL_DATE, status), cal->get(UCAL_HOUR_OF_DAY, status),
                                          cal->get(UCAL_MINUTE, status)};
                        if (U_SUCCESS(status)) {
                            reminder.due = due;
                            reminder.dueWords = item.dueDate;
                        }
                    }
                }
                if (!existing && !list) list = s.store.defaultReminderList();
                s.store.saveReminder(reminder, existing ? existing->listId : list->id);
                ++saved;
                if (!existing) ++fresh;
            }
            if (saved > 0) s.store.commit();
            added = fresh;
        } catch (...) {
            failure = std::current_exception();
        }
        Executor::main().post([done, added, failure] { done(added, failure); });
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
    const Date now = state_->clock.now();
    const auto lower = lowerAscii(words);
    auto cal = calendarIn(state_->timeZone, now);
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
