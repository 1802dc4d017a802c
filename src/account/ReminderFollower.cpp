#include "account/ReminderFollower.h"

#include "base/Clock.h"
#include "base/Error.h"
#include "base/Executor.h"
#include "base/Log.h"
#include "library/RecordingStore.h"

#include <algorithm>
#include <unordered_set>

namespace nembit {

namespace {

constexpr double kFirstRetrySeconds = 5;
constexpr double kLongestRetrySeconds = 300;

} // namespace

ReminderFollower::ReminderFollower(Dependencies deps) : deps_(deps), alive_(std::make_shared<bool>(true)) {
    changed_ = deps_.store.recordingsChanged.connect([this] { look(); });
    std::weak_ptr<bool> alive = alive_;
    deps_.store.whenLoaded([this, alive] {
        if (alive.lock()) start();
    });
}

ReminderFollower::~ReminderFollower() = default;

ReminderFollower& ReminderFollower::shared() {
    static ReminderFollower follower({RecordingStore::shared(), CalendarManager::shared(), Clock::system()});
    return follower;
}

void ReminderFollower::start() {
    if (started_) return;
    started_ = true;
    lastSeen_ = deps_.store.changeCount();
    std::size_t todos = 0;
    for (const auto& record : deps_.store.recordings()) todos += record.actionItems ? record.actionItems->size() : 0;
    items_.reserve(todos);
    pending_.reserve(todos);
    byRecording_.reserve(deps_.store.recordings().size());
    for (const auto& record : deps_.store.recordings()) {
        auto& ids = byRecording_[record.id];
        if (!record.actionItems) continue;
        for (const ActionItem& item : *record.actionItems) {
            if (item.id.isNil() || !items_.try_emplace(item.id, Seen{record.id, item.task, item.assignee, item.dueDate,
                                                                      item.isCompleted})
                                        .second)
                continue;
            ids.push_back(item.id);
            // A change the last run made may not have reached its reminder before it ended.
            queue({item, Edit::every, false, true});
        }
    }
    // Every to-do of the library is sent to be checked: in a turn of its own, after the one that found them.
    std::weak_ptr<bool> alive = alive_;
    Executor::main().post([this, alive] {
        if (alive.lock()) write();
    });
}

void ReminderFollower::look() {
    if (!started_) return;
    const auto& recordings = deps_.store.recordings();
    const std::size_t heldBefore = byRecording_.size();
    std::size_t stillHeld = 0;
    for (const auto& record : recordings) {
        if (byRecording_.count(record.id)) {
            ++stillHeld;
            if (deps_.store.changedAt(record.id) <= lastSeen_) continue;
        }
        follow(record);
    }
    // Every record seen before is still here unless fewer were found.
    if (stillHeld != heldBefore) {
        std::unordered_set<Uuid> present;
        for (const auto& record : recordings) present.insert(record.id);
        for (auto it = byRecording_.begin(); it != byRecording_.end();) {
            if (present.count(it->first)) {
                ++it;
                continue;
            }
            for (const Uuid& itemId : it->second) removed(itemId, it->first);
            it = byRecording_.erase(it);
        }
    }
    lastSeen_ = deps_.store.changeCount();
    write();
}

void ReminderFollower::follow(const AudioRecordingSession& record) {
    std::vector<Uuid> now;
    for (const ActionItem& item : record.actionItems.value_or(std::vector<ActionItem>{})) {
        if (item.id.isNil() || std::find(now.begin(), now.end(), item.id) != now.end()) continue;
        const Seen seen{record.id, item.task, item.assignee, item.dueDate, item.isCompleted};
        const auto [held, fresh] = items_.try_emplace(item.id, seen);
        // A to-do is followed in the first record that held it.
        if (held->second.recording != record.id) continue;
        now.push_back(item.id);
        if (fresh) {
            // Back before its removal reached the reminder: the reminder stays, as the to-do now stands.
            if (const auto waiting = pending_.find(item.id); waiting != pending_.end() && waiting->second.removed)
                queue({item, Edit::every, false, false});
            continue;
        }
        unsigned changed = 0;
        if (held->second.task != item.task) changed |= Edit::task;
        if (held->second.assignee != item.assignee) changed |= Edit::assignee;
        if (held->second.dueDate != item.dueDate) changed |= Edit::due;
        if (held->second.isCompleted != item.isCompleted) changed |= Edit::completion;
        held->second = seen;
        if (changed) queue({item, changed, false, false});
    }
    auto& before = byRecording_[record.id];
    for (const Uuid& itemId : before)
        if (std::find(now.begin(), now.end(), itemId) == now.end()) removed(itemId, record.id);
    before = std::move(now);
}

void ReminderFollower::removed(const Uuid& itemId, const Uuid& recording) {
    const auto held = items_.find(itemId);
    if (held == items_.end() || held->second.recording != recording) return;
    items_.erase(held);
    ActionItem gone;
    gone.id = itemId;
    queue({gone, 0, true, false});
}

void ReminderFollower::queue(Edit edit) {
    const auto [waiting, fresh] = pending_.try_emplace(edit.item.id, edit);
    if (fresh) return;
    // The last change stands, with all that the ones before it touched.
    edit.changed |= waiting->second.changed;
    edit.ifNewer = edit.ifNewer && waiting->second.ifNewer;
    waiting->second = std::move(edit);
}

void ReminderFollower::write() {
    if (inFlight_ || pending_.empty()) return;
    // A change the user just made is tried at once, whatever the wait after a failure.
    retry_.reset();
    std::vector<Edit> batch;
    batch.reserve(pending_.size());
    for (auto& [id, edit] : pending_) batch.push_back(std::move(edit));
    pending_.clear();
    inFlight_ = true;
    std::weak_ptr<bool> alive = alive_;
    auto sent = batch;
    deps_.calendar.followToDos(std::move(sent), [this, alive, batch = std::move(batch)](int, std::exception_ptr failure) {
        if (!alive.lock()) return;
        inFlight_ = false;
        if (!failure) {
            retryDelay_ = 0;
            setProblem(std::nullopt);
            write();
            return;
        }
        // Nothing of the batch was written: it waits again, under any change made since.
        for (const Edit& edit : batch) {
            const auto [waiting, fresh] = pending_.try_emplace(edit.item.id, edit);
            if (fresh) continue;
            waiting->second.changed |= edit.changed;
            waiting->second.ifNewer = waiting->second.ifNewer && edit.ifNewer;
        }
        const std::string why = sentenceOf(failure);
        logLine("ReminderFollower", "the reminders could not follow their to-dos: " + why);
        setProblem("The reminders could not be brought up to date with your to-dos: " + why + " Trying again shortly.");
        retryDelay_ = std::clamp(retryDelay_ * 2, kFirstRetrySeconds, kLongestRetrySeconds);
        retry_ = std::make_unique<TimerHandle>(deps_.clock.after(Clock::Duration(retryDelay_), [this, alive] {
            if (!alive.lock()) return;
            retry_.reset();
            write();
        }));
    });
}

void ReminderFollower::setProblem(std::optional<std::string> problem) {
    if (problem == problem_) return;
    problem_ = std::move(problem);
    problemChanged.emit();
}

} // namespace nembit
