#include "account/ReminderFollower.h"

#include "base/Clock.h"
#include "base/Error.h"
#include "base/Executor.h"
#include "base/Log.h"
#include "base/UserDefaults.h"
#include "library/RecordingStore.h"

#include <algorithm>
#include <chrono>
#include <functional>

namespace nembit {

namespace {

constexpr double kFirstRetrySeconds = 5;
constexpr double kLongestRetrySeconds = 300;
// The most a write waits for the ledger's disk before it goes ahead: a quit is not held up by it.
constexpr auto kLedgerBound = std::chrono::seconds(1);
// The changes left that the notice names one by one.
constexpr std::size_t kNamed = 3;
// How far the moment all was written by moves before the ledger is written again for it alone: one
// that lags only makes the next start look at a little more.
constexpr double kUpToDateStep = 60;

// What the notes of a record say: notes written again say something else, if only in their sections' ids.
std::size_t notesStamp(const AudioRecordingSession& record) {
    std::size_t stamp = 0;
    const auto mix = [&stamp](std::string_view text) {
        stamp = (stamp ^ std::hash<std::string_view>{}(text)) * 1099511628211ull + text.size();
    };
    if (record.summary) mix(*record.summary);
    if (record.summaryWrittenBy) mix(*record.summaryWrittenBy);
    if (record.keyDecisions)
        for (const auto& decision : *record.keyDecisions) mix(decision);
    if (record.templateSections) {
        for (const auto& section : *record.templateSections) {
            const auto& id = section.id.bytes();
            mix(std::string_view(reinterpret_cast<const char*>(id.data()), id.size()));
            mix(section.title);
            for (const auto& point : section.points) mix(point);
        }
    }
    return stamp;
}

// The change `newer` with all that `older`, for the same to-do, still had to do.
CalendarManager::ToDoEdit combined(CalendarManager::ToDoEdit older, CalendarManager::ToDoEdit newer) {
    if (newer.removed || older.removed) return newer;
    newer.changed |= older.changed;
    // A start's look keeps its own stamp: an edit since does not make the reminder look behind.
    if (older.ifNewer) newer.changedAt = older.changedAt;
    newer.ifNewer = newer.ifNewer || older.ifNewer;
    return newer;
}

// The record's to-dos where they are, not copied.
const std::vector<ActionItem>& toDosOf(const AudioRecordingSession& record) {
    static const std::vector<ActionItem> none;
    return record.actionItems ? *record.actionItems : none;
}

std::vector<Uuid> idsIn(const std::optional<std::vector<std::string>>& texts) {
    std::vector<Uuid> out;
    for (const auto& text : texts.value_or(std::vector<std::string>{}))
        if (const auto id = Uuid::parse(text)) out.push_back(*id);
    return out;
}

std::vector<std::string> textsOf(const std::unordered_set<Uuid>& ids) {
    std::vector<std::string> out;
    out.reserve(ids.size());
    for (const Uuid& id : ids) out.push_back(id.toString());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

ReminderFollower::Seen ReminderFollower::Seen::of(const Uuid& recording, const ActionItem& item) {
    const auto digest = [](const std::optional<std::string>& text) {
        return text ? std::hash<std::string>{}(*text) ^ 0x9E3779B97F4A7C15ull : 0;
    };
    return {recording, std::hash<std::string>{}(item.task), digest(item.assignee), digest(item.dueDate),
            item.isCompleted};
}

ReminderFollower::ReminderFollower(Dependencies deps) : deps_(deps), alive_(std::make_shared<bool>(true)) {
    changed_ = deps_.store.recordingsChanged.connect([this] { look(); });
    sends_ = deps_.calendar.remindersSent.connect([this](const std::vector<Uuid>& ids) { sent(ids); });
    // To-dos are in the list: a change made while the rest of the records load is followed too. In a
    // turn of its own, not the one that takes the list in.
    if (!deps_.store.isLoading()) start();
    else loading_ = deps_.store.loadingChanged.connect([this] {
        if (deps_.store.isLoading()) return;
        std::weak_ptr<bool> alive = alive_;
        Executor::main().post([this, alive] {
            if (alive.lock()) start();
        });
    });
}

ReminderFollower::~ReminderFollower() = default;

ReminderFollower& ReminderFollower::shared() {
    static ReminderFollower follower(
        {RecordingStore::shared(), CalendarManager::shared(), Clock::system(), UserDefaults::standard()});
    return follower;
}

void ReminderFollower::start() {
    if (started_) return;
    started_ = true;
    if (deps_.ledger.contains(kFollowedKey)) return begin(idsIn(deps_.ledger.stringArray(kFollowedKey)), true);
    // Before the ledger, every reminder named by a to-do's id was followed.
    std::weak_ptr<bool> alive = alive_;
    deps_.calendar.reminderUids([this, alive](std::optional<std::vector<std::string>> uids) {
        if (!alive.lock()) return;
        if (!uids)
            logLine("ReminderFollower", "no calendar folder to read: the reminders to follow are looked for next time");
        begin(idsIn(uids), uids.has_value());
    });
}

void ReminderFollower::begin(std::vector<Uuid> followed, bool fromLedger) {
    begun_ = true;
    lastSeen_ = deps_.store.changeCount();
    std::unordered_set<Uuid> listed(followed.begin(), followed.end());
    items_.reserve(listed.size());
    // None before the ledger kept it: every to-do followed is looked at.
    std::optional<double> upToDate;
    if (fromLedger) upToDate = deps_.ledger.number(kUpToDateKey);
    if (upToDate) upToDateAt_ = Date{*upToDate};
    const std::size_t kept = listed.size();
    const bool sentMeanwhile = !sentEarly_.empty();
    listed.insert(sentEarly_.begin(), sentEarly_.end());
    sentEarly_.clear();
    for (const Uuid& id : idsIn(deps_.ledger.stringArray(kOwedKey))) owed_.insert(id);
    const std::unordered_set<Uuid> owedBefore = owed_;
    // A followed to-do that is not here and owes nothing was left out by notes written again before it
    // could be let go: its reminder is the user's, and it is followed no more.
    for (const auto& record : deps_.store.recordings()) {
        known_.insert(record.id);
        for (const ActionItem& item : toDosOf(record)) {
            // Back before its removal reached the reminder: the reminder stays, as the to-do now stands.
            const bool back = !owed_.empty() && owed_.erase(item.id) > 0;
            if ((!back && !listed.count(item.id)) || item.id.isNil() || items_.count(item.id)) continue;
            followed_.insert(item.id);
            track(record, item);
            if (back) queue({item, Edit::every, false, false, std::nullopt});
            // A change the last run made after all was last written may not have reached its reminder.
            else if (item.updatedAt && (!upToDateAt_ || item.updatedAt->secondsSince(*upToDateAt_) > -1))
                queue({item, 0, false, true, item.updatedAt});
        }
    }
    // What the last run owed and did not get done.
    for (const Uuid& id : owed_) {
        followed_.insert(id);
        ActionItem gone;
        gone.id = id;
        queue({gone, 0, true, false, std::nullopt});
    }
    // Written again only when it lets a to-do go or takes one in.
    if ((fromLedger && followed_.size() != kept) || (!fromLedger && !followed_.empty()) || sentMeanwhile ||
        owedBefore != owed_)
        saveLedger();
    write();
}

void ReminderFollower::track(const AudioRecordingSession& record, const ActionItem& item) {
    items_[item.id] = Seen::of(record.id, item);
    auto& ids = byRecording_[record.id];
    if (std::find(ids.begin(), ids.end(), item.id) == ids.end()) ids.push_back(item.id);
    // A record followed already has its notes' stamp as they stand: follow() keeps it.
    if (!notesOf_.count(record.id)) notesOf_[record.id] = notesStamp(record);
}

void ReminderFollower::look() {
    if (!begun_) return;
    const auto& recordings = deps_.store.recordings();
    const std::size_t knownBefore = known_.size();
    std::size_t stillHeld = 0;
    for (const auto& record : recordings) {
        if (!known_.insert(record.id).second) {
            ++stillHeld;
            if (deps_.store.changedAt(record.id) <= lastSeen_) continue;
        }
        if (!followed_.empty()) follow(record);
    }
    // Every record seen before is still here unless fewer were found.
    if (stillHeld != knownBefore) {
        std::unordered_set<Uuid> present;
        for (const auto& record : recordings) present.insert(record.id);
        for (auto it = known_.begin(); it != known_.end();) {
            if (present.count(*it)) {
                ++it;
                continue;
            }
            if (const auto held = byRecording_.find(*it); held != byRecording_.end()) {
                for (const Uuid& itemId : std::vector<Uuid>(held->second)) removed(itemId, *it);
                byRecording_.erase(*it);
                notesOf_.erase(*it);
            }
            it = known_.erase(it);
        }
    }
    lastSeen_ = deps_.store.changeCount();
    write();
}

void ReminderFollower::follow(const AudioRecordingSession& record) {
    std::vector<Uuid> now;
    for (const ActionItem& item : toDosOf(record)) {
        if (item.id.isNil() || !followed_.count(item.id) || std::find(now.begin(), now.end(), item.id) != now.end())
            continue;
        const Seen seen = Seen::of(record.id, item);
        const auto [held, fresh] = items_.try_emplace(item.id, seen);
        // A to-do is followed in the first record that held it.
        if (held->second.recording != record.id) continue;
        now.push_back(item.id);
        if (fresh) {
            // Back before its removal reached the reminder: the reminder stays, as the to-do now stands.
            if (owed_.erase(item.id)) {
                saveLedger();
                queue({item, Edit::every, false, false, std::nullopt});
            }
            continue;
        }
        unsigned changed = 0;
        if (held->second.task != seen.task) changed |= Edit::task;
        if (held->second.assignee != seen.assignee) changed |= Edit::assignee;
        if (held->second.dueDate != seen.dueDate) changed |= Edit::due;
        if (held->second.isCompleted != seen.isCompleted) changed |= Edit::completion;
        held->second = seen;
        if (changed) queue({item, changed, false, false, std::nullopt});
    }
    const std::size_t notes = notesStamp(record);
    if (const auto before = byRecording_.find(record.id); before != byRecording_.end()) {
        // A to-do gone from notes written again was left out by them, not deleted.
        const bool rewritten = notesOf_[record.id] != notes;
        for (const Uuid& itemId : std::vector<Uuid>(before->second)) {
            if (std::find(now.begin(), now.end(), itemId) != now.end()) continue;
            if (rewritten) released(itemId);
            else removed(itemId, record.id);
        }
    }
    if (now.empty()) {
        byRecording_.erase(record.id);
        notesOf_.erase(record.id);
    } else {
        byRecording_[record.id] = std::move(now);
        notesOf_[record.id] = notes;
    }
}

void ReminderFollower::removed(const Uuid& itemId, const Uuid& recording) {
    const auto held = items_.find(itemId);
    if (held == items_.end() || held->second.recording != recording) return;
    items_.erase(held);
    // Owed on disk before the reminder is touched: a quit or a crash before it is done leaves it owed.
    owed_.insert(itemId);
    saveLedger();
    ActionItem gone;
    gone.id = itemId;
    queue({gone, 0, true, false, std::nullopt});
}

void ReminderFollower::released(const Uuid& itemId) {
    items_.erase(itemId);
    followed_.erase(itemId);
    saveLedger();
    logLine("ReminderFollower", "a to-do the notes written again left out keeps its reminder, no longer followed");
}

void ReminderFollower::sent(const std::vector<Uuid>& ids) {
    if (!begun_) {
        sentEarly_.insert(sentEarly_.end(), ids.begin(), ids.end());
        return;
    }
    std::unordered_set<Uuid> fresh;
    for (const Uuid& id : ids)
        if (!id.isNil() && !followed_.count(id)) fresh.insert(id);
    if (fresh.empty()) return;
    // A to-do gone while its send was on its way is not followed: its reminder is left as it is.
    for (const auto& record : deps_.store.recordings()) {
        for (const ActionItem& item : toDosOf(record)) {
            if (!fresh.erase(item.id)) continue;
            followed_.insert(item.id);
            track(record, item);
            // Changed while the send was on its way.
            queue({item, 0, false, true, item.updatedAt});
        }
    }
    saveLedger();
    write();
}

void ReminderFollower::queue(Edit edit) {
    const Uuid id = edit.item.id;
    // A change the user just made is tried at once, and takes with it what waited for another try.
    if (const auto waiting = waiting_.find(id); waiting != waiting_.end()) {
        edit = combined(std::move(waiting->second), std::move(edit));
        waiting_.erase(waiting);
    }
    const auto [held, fresh] = pending_.try_emplace(id, edit);
    if (!fresh) held->second = combined(std::move(held->second), std::move(edit));
}

void ReminderFollower::wait(Edit edit) {
    const Uuid id = edit.item.id;
    if (const auto newer = pending_.find(id); newer != pending_.end()) {
        newer->second = combined(std::move(edit), std::move(newer->second));
        return;
    }
    const auto [held, fresh] = waiting_.try_emplace(id, edit);
    if (!fresh) held->second = combined(std::move(edit), std::move(held->second));
}

void ReminderFollower::write() {
    if (inFlight_ || pending_.empty()) return;
    batchTakenAt_ = deps_.clock.now();
    // The edits stay here, for those that do not get through to wait again; the bridge takes a copy.
    auto batch = std::make_shared<std::unordered_map<Uuid, Edit>>(std::exchange(pending_, {}));
    std::vector<Edit> sentBatch;
    sentBatch.reserve(batch->size());
    bool removes = false;
    for (const auto& [id, edit] : *batch) {
        removes = removes || edit.removed;
        sentBatch.push_back(edit);
    }
    inFlight_ = true;
    std::weak_ptr<bool> alive = alive_;
    // What is owed is on disk before a reminder goes.
    std::function<void()> first;
    if (removes) first = [&ledger = deps_.ledger] { ledger.persist(kLedgerBound); };
    deps_.calendar.followToDos(
        std::move(sentBatch),
        [this, alive, batch](CalendarManager::Followed done, std::exception_ptr failure) {
            if (!alive.lock()) return;
            inFlight_ = false;
            if (failure) {
                // Nothing of the batch was written: it waits again, under any change made since.
                for (auto& [id, edit] : *batch) wait(std::move(edit));
                whole_ = sentenceOf(failure);
                logLine("ReminderFollower", "the reminders could not follow their to-dos: " + *whole_);
                retryLater();
                refreshProblem();
                write();
                return;
            }
            whole_.reset();
            bool ledgerChanged = false;
            for (const Uuid& id : done.removed) {
                ledgerChanged = owed_.erase(id) > 0 || ledgerChanged;
                // Unless it came back meanwhile.
                if (!items_.count(id)) ledgerChanged = followed_.erase(id) > 0 || ledgerChanged;
            }
            if (ledgerChanged) saveLedger();
            // What is said of each edit is what its last try did.
            if (!left_.empty()) std::erase_if(left_, [&](const auto& l) { return batch->count(l.first) > 0; });
            for (auto& [id, sentence] : done.left) {
                const auto edit = batch->find(id);
                if (edit == batch->end()) continue;
                logLine("ReminderFollower", sentence);
                left_.emplace_back(id, std::move(sentence));
                wait(std::move(edit->second));
            }
            if (waiting_.empty()) {
                retry_.reset();
                retryDelay_ = 0;
                tries_ = 0;
                // Every change made before the batch was taken is written, unless more wait to go.
                if (pending_.empty() && (!upToDateAt_ || batchTakenAt_.secondsSince(*upToDateAt_) >= kUpToDateStep)) {
                    upToDateAt_ = batchTakenAt_;
                    deps_.ledger.setDouble(kUpToDateKey, batchTakenAt_.secondsSinceReferenceDate);
                }
            } else {
                retryLater();
            }
            refreshProblem();
            write();
        },
        std::move(first));
}

void ReminderFollower::retryLater() {
    if (retry_ || waiting_.empty()) return;
    if (tries_ >= kMaxTries) {
        logLine("ReminderFollower",
                "the reminders that could not follow their to-dos are tried again at the next start");
        return;
    }
    ++tries_;
    retryDelay_ = std::clamp(retryDelay_ * 2, kFirstRetrySeconds, kLongestRetrySeconds);
    std::weak_ptr<bool> alive = alive_;
    retry_ = std::make_unique<TimerHandle>(deps_.clock.after(Clock::Duration(retryDelay_), [this, alive] {
        if (!alive.lock()) return;
        retry_.reset();
        for (auto& [id, edit] : std::exchange(waiting_, {})) queue(std::move(edit));
        write();
    }));
}

void ReminderFollower::saveLedger() {
    deps_.ledger.setStringArray(kFollowedKey, textsOf(followed_));
    if (owed_.empty()) deps_.ledger.remove(kOwedKey);
    else deps_.ledger.setStringArray(kOwedKey, textsOf(owed_));
}

void ReminderFollower::refreshProblem() {
    std::vector<std::string> said;
    if (whole_) said.push_back("The reminders could not be brought up to date with your to-dos: " + *whole_);
    for (const auto& [id, sentence] : left_) {
        if (waiting_.count(id) || pending_.count(id)) said.push_back(sentence);
    }
    if (said.empty()) return setProblem(std::nullopt);
    std::string text;
    for (std::size_t i = 0; i < std::min(said.size(), kNamed); ++i) text += (i ? " " : "") + said[i];
    if (said.size() > kNamed) text += " " + std::to_string(said.size() - kNamed) + " more could not be written either.";
    text += retry_ ? " Trying again shortly." : " They are tried again when nembit next starts.";
    setProblem(std::move(text));
}

void ReminderFollower::setProblem(std::optional<std::string> problem) {
    if (problem == problem_) return;
    problem_ = std::move(problem);
    problemChanged.emit();
}

} // namespace nembit
