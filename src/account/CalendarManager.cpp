/*
 * Bridges the app's to-dos and meetings to a calendar store. A public call copies what it needs on
 * the calling thread, posts a task that asks the store for access and does the slow work, and the
 * task posts the answer back to the main executor. Sending and following to-dos share one scheme:
 * read the stored reminders by UID, merge each to-do with its stored reminder, hold the saves,
 * commit once, then match the commit's failures to what was held. The reminders lock spans that
 * whole sequence, while due words go through a cached ICU calendar with a lock of its own.
 * Failures inside a task are caught there and become an empty answer or an exception_ptr.
 */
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

// A function-local static is built on first use, so the factory can be installed during start-up
// whatever order the globals of other files are initialized in.
std::function<CalendarManager::Dependencies()>& sharedFactory() {
    static std::function<CalendarManager::Dependencies()> make;
    return make;
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // the bytes of UTF-8 text can be where char is signed.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

template <typename T>
void answerOnMain(std::function<void(T)> done, T value) {
    // `done` runs once, as a task of the main executor and never inside this call, so the value
    // can be moved into it. It must hold a callable.
    Executor::main().post([done = std::move(done), value = std::move(value)]() mutable { done(std::move(value)); });
}

// The ICU calendar of one time zone, made once: a zone and a calendar cost far more to make than to
// use, and due words are read for every to-do of a send. Any thread.
class ZoneCalendar {
public:
    ZoneCalendar(std::string zone) : zone_(std::move(zone)) {}

    // What `use` makes of the calendar set to `at`; nothing when the zone has no calendar.
    template <typename T, typename Use>
    std::optional<T> at(Date at, Use&& use) {
        // The lock stays held while `use` runs, because the one calendar is mutable and `use` may
        // move it to another day. `use` must therefore not call at() on the same zone again: the
        // mutex is not recursive and the thread would block on itself.
        std::lock_guard lock(mutex_);
        // A calendar that could not be made leaves the pointer null, so the next call tries again.
        if (!calendar_) calendar_ = made();
        if (!calendar_) return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        // ICU counts in milliseconds since 1970 and Date in seconds. Setting the time on every
        // call also wipes out whatever the previous `use` did to the calendar.
        calendar_->setTime(at.unixSeconds() * 1000.0, status);
        if (U_FAILURE(status)) return std::nullopt;
        return use(*calendar_);
    }

private:
    std::unique_ptr<icu::Calendar> made() const {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::TimeZone> tz(zone_.empty()
                                              ? icu::TimeZone::createDefault()
                                              : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone_)));
        // The calendar adopts the time zone and deletes it, hence release(); keeping the
        // unique_ptr's ownership as well would free it twice.
        std::unique_ptr<icu::Calendar> cal(new icu::GregorianCalendar(tz.release(), status));
        if (U_FAILURE(status)) return nullptr;
        return cal;
    }

    const std::string zone_;
    std::mutex mutex_;
    std::unique_ptr<icu::Calendar> calendar_;
};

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
std::optional<DueComponents> dueIn(ZoneCalendar& zone, const std::optional<Date>& due) {
    if (!due) return std::nullopt;
    return zone.at<DueComponents>(*due, [](icu::Calendar& cal) -> std::optional<DueComponents> {
        UErrorCode status = U_ZERO_ERROR;
        // ICU numbers months from 0, so January comes out as 0 and is stored as 1. The calls share
        // one status: after a failure the later ones do nothing, and the single check below covers
        // all five.
        DueComponents out{cal.get(UCAL_YEAR, status), cal.get(UCAL_MONTH, status) + 1, cal.get(UCAL_DATE, status),
                          cal.get(UCAL_HOUR_OF_DAY, status), cal.get(UCAL_MINUTE, status)};
        if (U_FAILURE(status)) return std::nullopt;
        return out;
    });
}

// A to-do's reminder: `fields` as the to-do says them, the rest as `existing` does (all from the to-do
// when it has none). `due` is what the to-do's due words give now.
NewReminder reminderFor(const ActionItem& item, const StoredReminder* existing, unsigned fields,
                        const std::optional<Date>& due, ZoneCalendar& zone, Date now) {
    using Edit = CalendarManager::ToDoEdit;
    // Without a stored reminder the mask is ignored and everything comes from the to-do. With one,
    // fields = 5 (task 1 + due 4) takes the title and due moment from the to-do and keeps the
    // stored notes and completion.
    const auto fromToDo = [&](unsigned field) { return !existing || (fields & field) != 0; };
    NewReminder reminder;
    // A to-do without an id of its own cannot be told apart: it gets a reminder of its own each time.
    reminder.uid = item.id.isNil() ? std::string() : item.id.toString();
    reminder.modified = now;
    reminder.title = fromToDo(Edit::task) ? item.task : existing->title;
    // The notes are replaced as a whole, not merged. When the assignee is taken from a to-do that
    // has none, neither branch runs and the notes stay as a new NewReminder has them, which drops
    // an earlier "Assigned to" text.
    if (!fromToDo(Edit::assignee)) reminder.notes = existing->notes;
    else if (item.assignee) reminder.notes = "Assigned to " + *item.assignee + ".\nFrom nembit.";
    reminder.completed = fromToDo(Edit::completion) ? item.isCompleted : existing->completed;
    // The same words keep the moment they gave when first sent: "tomorrow" does not move on.
    if (existing && (!fromToDo(Edit::due) || (existing->due && existing->dueWords == item.dueDate))) {
        reminder.due = existing->due;
        reminder.dueWords = existing->dueWords;
    } else if (auto components = dueIn(zone, due)) {
        // Reached when the words differ from the stored ones or no moment is stored. If `due` is
        // empty this branch is skipped as well and both due fields stay unset, so clearing a
        // to-do's due words also clears its reminder's.
        reminder.due = components;
        reminder.dueWords = item.dueDate;
    }
    return reminder;
}

// Whether writing `reminder` would leave `stored` saying what it says.
bool saysAll(const NewReminder& reminder, const StoredReminder& stored) {
    // The modified stamp is left out on purpose of the comparison: it is set to now in each new
    // reminder, so including it would make every unchanged reminder look different and be written
    // again.
    return reminder.title == stored.title && reminder.notes == stored.notes && reminder.completed == stored.completed &&
           reminder.due == stored.due && reminder.dueWords == stored.dueWords;
}

// Every reminder the calendar holds, by UID.
std::unordered_map<std::string, StoredReminder> remindersByUid(CalendarStore& store) {
    std::unordered_map<std::string, StoredReminder> out;
    // emplace keeps the first entry, so if two reminders share a UID the later one is ignored. The
    // key is copied from the reminder before the reminder itself is moved into the map.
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

// What the posted tasks work on. They hold a plain reference to it and it holds references to the
// store, clock and executor, so all of these must outlive the tasks still waiting on `work`.
struct CalendarManager::State {
    CalendarStore& store;
    std::function<std::vector<ConnectedCalendar>()> connectedCalendars;
    Clock& clock;
    Executor& work;
    ZoneCalendar zone;
    // Held through each read and write of reminders: a send and a to-do's change each read what the other
    // wrote, and the store holds one set of saves until its commit.
    std::mutex reminders;
};

CalendarManager::CalendarManager() = default;

CalendarManager::CalendarManager(Dependencies deps)
    : state_(std::make_unique<State>(deps.store, std::move(deps.connectedCalendars), deps.clock, deps.work,
                                     std::move(deps.timeZone))) {}

// Defined here, where State is a complete type; unique_ptr cannot delete it from the header's
// forward declaration.
CalendarManager::~CalendarManager() = default;

void CalendarManager::installShared(std::function<Dependencies()> make) { sharedFactory() = std::move(make); }

CalendarManager& CalendarManager::shared() {
    // Built once, on the first call, so a factory installed later changes nothing. If the factory
    // is missing or throws, the static counts as not initialized and the next call tries again.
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
    // Read before posting, since the connected calendars belong to the main thread; the task gets
    // its own copy.
    const auto connected = s.connectedCalendars ? s.connectedCalendars() : std::vector<ConnectedCalendar>{};
    s.work.post([&s, connected, now, done = std::move(done)] {
        std::optional<Meeting> answer;
        try {
            if (s.store.requestAccess(CalendarEntity::events)) {
                std::vector<std::string> ids;
                for (const auto& calendar : s.store.eventCalendars()) {
                    // With nothing connected, every calendar is searched. Otherwise a calendar
                    // needs an enabled entry with the same name: the ids that systemCalendars
                    // hands out are random on each call and cannot be matched to the store's.
                    const bool kept = connected.empty() ||
                                      std::any_of(connected.begin(), connected.end(), [&](const ConnectedCalendar& c) {
                                          return c.isSyncEnabled && c.name == calendar.title;
                                      });
                    if (kept) ids.push_back(calendar.id);
                }
                // Calendars can be connected and all have sync switched off. The answer is then no
                // meeting, and the store is not asked with an empty id list.
                if (!ids.empty()) {
                    auto events = s.store.events(ids, now.adding(-1800), now.adding(7200));
                    // Past and future starts are weighed alike: a meeting that began 10 minutes
                    // ago (600 seconds) comes before one starting in 15 (900). On a tie the stable
                    // sort keeps the store's order.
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
            // A list cut short by a failure is dropped, so the caller gets all the calendars or
            // none.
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
            // A successful save must answer with a non-empty identifier. When the store gives
            // none, a random one stands in, and it cannot be used to find the event in the store.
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
    const Date now = s.clock.now();
    // Lets the answer on the main thread tell whether the manager still exists by then.
    std::weak_ptr<bool> alive = alive_;
    s.work.post([this, &s, alive, items = std::move(items), listName = std::move(listName), now,
                 done = std::move(done)] {
        std::exception_ptr failure;
        RemindersSent sent;
        std::vector<Uuid> have;
        try {
            // Held from reading the stored reminders to the commit. Letting go in between would
            // let another task change what was read, or mix its held saves into this commit.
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
            // What each reminder held for the commit was written for.
            struct Held {
                std::string uid;
                // Points into `items`, which the task owns and does not change, so it stays valid
                // until the sentences below are built.
                const ActionItem* item;
                bool added;
            };
            std::vector<Held> held;
            for (const ActionItem& item : items) {
                const std::string uid = item.id.isNil() ? std::string() : item.id.toString();
                // When the same to-do comes twice the first one counts. To-dos with a nil id all
                // have an empty uid and are never treated as repeats of each other.
                if (!uid.empty() && !taken.insert(uid).second) continue;
                const auto found = uid.empty() ? before.end() : before.find(uid);
                const StoredReminder* existing = found == before.end() ? nullptr : &found->second;
                // A to-do done before it was ever sent never becomes a reminder.
                if (item.isCompleted && !existing) continue;
                const auto due = item.dueDate ? dueDate(*item.dueDate, now) : std::nullopt;
                NewReminder reminder = reminderFor(item, existing, ToDoEdit::every, due, s.zone, now);
                // Done here, or checked off in the calendar since the to-do last changed.
                reminder.completed = item.isCompleted ||
                                     (existing && existing->completed &&
                                      !(item.updatedAt && existing->modified && *item.updatedAt > *existing->modified));
                // Nothing is saved, but the to-do still has a reminder, so it is reported in
                // `have`. Its id cannot be nil here, because only an id finds a stored reminder.
                if (existing && saysAll(reminder, *existing)) {
                    if (!item.isCompleted) ++sent.upToDate;
                    have.push_back(item.id);
                    continue;
                }
                // The default list is looked up only when a new reminder needs a place, then
                // reused for the rest of the send. A reminder that exists stays in its own list,
                // even when `listName` names another.
                if (!existing && !list) list = s.store.defaultReminderList();
                s.store.saveReminder(reminder, existing ? existing->listId : list->id);
                held.push_back({uid, &item, existing == nullptr});
            }
            auto left = held.empty() ? std::vector<ReminderNotWritten>{} : s.store.commit();
            for (const Held& h : held) {
                // The store names them in the order they were held, a reminder without a UID by an empty one.
                const auto notWritten =
                    std::find_if(left.begin(), left.end(), [&](const auto& l) { return l.uid == h.uid; });
                if (notWritten == left.end()) {
                    ++(h.added ? sent.added : sent.updated);
                    if (!h.item->id.isNil()) have.push_back(h.item->id);
                    continue;
                }
                sent.notWritten.push_back("\u201C" + h.item->task + "\u201D could not be " +
                                          (h.added ? "added" : "updated") + ": " + notWritten->why + ".");
                // Each failure is used up by one to-do. Two to-dos with nil ids that both fail
                // share the empty UID, and erasing the first match gives the second its own
                // reason.
                left.erase(notWritten);
            }
        } catch (...) {
            failure = std::current_exception();
            sent = {};
            have.clear();
        }
        Executor::main().post([this, alive, done, sent, have, failure] {
            // The signal is a member of the manager, so it is only emitted while the manager
            // exists; `done` is called either way. After a failure nothing is emitted, as no list
            // of to-dos can be vouched for.
            if (!failure && alive.lock()) remindersSent.emit(have);
            done(sent, failure);
        });
    });
}

void CalendarManager::followToDos(std::vector<ToDoEdit> edits, FollowDone done, std::function<void()> first) {
    State& s = *state_;
    const Date now = s.clock.now();
    s.work.post([this, &s, edits = std::move(edits), now, done = std::move(done), first = std::move(first)] {
        std::exception_ptr failure;
        Followed out;
        try {
            // Runs before the lock and inside the try: if it throws, no reminder is touched and
            // `done` gets that failure.
            if (first) first();
            std::lock_guard lock(s.reminders);
            if (!s.store.requestAccess(CalendarEntity::reminders))
                throw CalendarError(CalendarErrorKind::permissionDenied);
            // An unmounted folder holds no reminders, yet the ones it keeps are still there.
            if (!s.store.reachable()) throw Error("The calendar folder could not be reached.");
            // Read once for the batch, so each edit is merged with what the store held before it,
            // not with the result of an earlier edit.
            const auto sent = remindersByUid(s.store);
            struct Held {
                std::string uid;
                Uuid id;
                bool removal;
                std::string title;
            };
            std::vector<Held> held;
            for (const ToDoEdit& edit : edits) {
                if (edit.item.id.isNil()) continue;
                const auto found = sent.find(edit.item.id.toString());
                // A to-do never sent has no reminder to follow it.
                if (found == sent.end()) {
                    // The wanted end state is already there, so the removal is reported as done,
                    // though it does not count in `changed`.
                    if (edit.removed) out.removed.push_back(edit.item.id);
                    continue;
                }
                const StoredReminder& existing = found->second;
                if (edit.removed) {
                    s.store.removeReminder(existing.uid, existing.listId);
                    held.push_back({existing.uid, edit.item.id, true, existing.title});
                    continue;
                }
                unsigned fields = edit.changed;
                // In whole seconds, as the reminder's stamp keeps them: a reminder written in the second
                // its to-do changed is not behind it.
                const auto& at = edit.changedAt;
                // For a to-do changed at 12:00:05.7 and a reminder stamped 12:00:05, floor makes
                // the two equal and the reminder is not behind. Without it, the fraction alone
                // would cause a full rewrite that overrides edits made on the reminder in another
                // app. If either time is missing, only the fields in `changed` are followed.
                if (edit.ifNewer && at && existing.modified &&
                    std::floor(at->unixSeconds()) > existing.modified->unixSeconds())
                    fields = ToDoEdit::every;
                // An edit asked for with ifNewer alone ends here when its reminder is not behind.
                if (fields == 0) continue;
                const auto due = edit.item.dueDate ? dueDate(*edit.item.dueDate, now) : std::nullopt;
                const NewReminder reminder = reminderFor(edit.item, &existing, fields, due, s.zone, now);
                if (saysAll(reminder, existing)) continue;
                s.store.saveReminder(reminder, existing.listId);
                const std::string& title = existing.readWhole ? existing.title : edit.item.task;
                held.push_back({existing.uid, edit.item.id, false, title});
            }
            const auto left = held.empty() ? std::vector<ReminderNotWritten>{} : s.store.commit();
            for (const Held& h : held) {
                // Unlike in addReminders, a matched failure is not erased: nil ids were skipped
                // above, so a UID names one reminder, and changes held for the same reminder share
                // its failure.
                const auto notWritten =
                    std::find_if(left.begin(), left.end(), [&](const auto& l) { return l.uid == h.uid; });
                if (notWritten == left.end()) {
                    ++out.changed;
                    // Reported as removed only after the commit; a removal that failed goes to
                    // `left` instead.
                    if (h.removal) out.removed.push_back(h.id);
                    continue;
                }
                const std::string which = h.title.empty() ? "A reminder" : "The reminder \u201C" + h.title + "\u201D";
                out.left.push_back({h.id, which + " could not be " + (h.removal ? "removed" : "brought up to date") +
                                              ": " + notWritten->why + "."});
            }
        } catch (...) {
            failure = std::current_exception();
            out = {};
        }
        Executor::main().post([done, out = std::move(out), failure]() mutable { done(std::move(out), failure); });
    });
}

void CalendarManager::reminderUids(std::function<void(std::optional<std::vector<std::string>>)> done) {
    State& s = *state_;
    s.work.post([&s, done = std::move(done)] {
        std::optional<std::vector<std::string>> uids;
        try {
            std::lock_guard lock(s.reminders);
            if (s.store.requestAccess(CalendarEntity::reminders) && s.store.reachable()) {
                // An empty list means the calendars were read and hold no reminders. Refused
                // access, an unreachable folder or a failure leaves the optional empty, so a
                // caller can tell "none there" from "not known".
                uids.emplace();
                for (const auto& reminder : s.store.reminders()) uids->push_back(reminder.uid);
            }
        } catch (const std::exception&) {
            uids.reset();
        }
        answerOnMain(done, std::move(uids));
    });
}

void CalendarManager::reminderList(std::string listName, std::function<void(std::optional<ReminderList>)> done) {
    State& s = *state_;
    s.work.post([&s, listName = std::move(listName), done = std::move(done)] {
        std::optional<ReminderList> found;
        try {
            const auto lists = s.store.reminderLists();
            // The same choice as in addReminders, first list with that title and else the default,
            // so the answer names the list a send would use for new reminders.
            const auto named = std::find_if(lists.begin(), lists.end(), [&](const auto& l) { return l.title == listName; });
            const CalendarCollection list = named != lists.end() ? *named : s.store.defaultReminderList();
            found = ReminderList{list.title, list.id};
        } catch (const std::exception&) {
        }
        answerOnMain(done, std::move(found));
    });
}

std::optional<Date> CalendarManager::dueDate(std::string_view words) const {
    return dueDate(words, state_->clock.now());
}

std::optional<Date> CalendarManager::dueDate(std::string_view words, Date now) const {
    const auto lower = lowerAscii(words);
    return state_->zone.at<Date>(now, [&](icu::Calendar& cal) -> std::optional<Date> {
        UErrorCode status = U_ZERO_ERROR;
        const auto at = [&]() -> std::optional<Date> {
            const double millis = cal.getTime(status);
            if (U_FAILURE(status)) return std::nullopt;
            return Date::fromUnixSeconds(millis / 1000.0);
        };
        const auto weekday = [&](int target) -> std::optional<Date> {
            // Days until the next such weekday, never today. On a Monday (2), Friday (6) gives (6
            // - 2 + 7) % 7 = 4; on a Friday the result is 0 and becomes 7, a week ahead. The
            // moment is midnight at the start of that day, in the calendar's zone.
            const int today = cal.get(UCAL_DAY_OF_WEEK, status);
            int ahead = (target - today + 7) % 7;
            if (ahead == 0) ahead = 7;
            cal.add(UCAL_DATE, ahead, status);
            cal.set(UCAL_HOUR_OF_DAY, 0);
            cal.set(UCAL_MINUTE, 0);
            cal.set(UCAL_SECOND, 0);
            cal.set(UCAL_MILLISECOND, 0);
            return at();
        };
        // The words are searched anywhere in the text and the first test that matches wins, so
        // "Monday or Friday" gives Friday.
        if (lower.find("tomorrow") != std::string::npos) {
            // Keeps the time of day: at 15:30 it gives 15:30 the next day, also across a clock
            // change, because the calendar adds a day and not 24 hours.
            cal.add(UCAL_DATE, 1, status);
            return at();
        }
        if (lower.find("friday") != std::string::npos) return weekday(UCAL_FRIDAY);
        if (lower.find("monday") != std::string::npos) return weekday(UCAL_MONDAY);
        if (lower.find("wednesday") != std::string::npos) return weekday(UCAL_WEDNESDAY);
        // A fixed 48 hours, unlike the calendar steps above, so the local time of day shifts by an
        // hour when the clocks change in between.
        return now.adding(172800);
    });
}

std::string CalendarFailure::message(std::exception_ptr error, std::string_view kind) {
    const std::string k(kind);
    try {
        // Rethrowing is the way to learn the type behind an exception_ptr. A null error throws
        // nothing and gets the general sentence at the end, as does any error that is not a
        // CalendarError.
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
    // Reached for a null error and for other kinds of exception, neither of which counts as a
    // refusal.
    return false;
}

} // namespace nembit
