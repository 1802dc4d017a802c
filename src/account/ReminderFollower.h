#pragma once

#include "account/CalendarManager.h"
#include "base/Date.h"
#include "base/Signal.h"
#include "base/Uuid.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace nembit {

class Clock;
class RecordingStore;
class TimerHandle;
class UserDefaults;
struct AudioRecordingSession;

// Keeps the reminder of each to-do sent to the reminders list saying what the
// to-do says. A to-do renamed, given to someone else, given other due words,
// ticked or opened again, here or by sync, has its reminder rewritten; one
// deleted, or whose recording is deleted, has its reminder deleted. A reminder
// is the user's once sent: a to-do that notes written again leave out keeps
// it as it is, no longer followed. A to-do never sent gets no reminder.
//
// Which to-dos are followed, and which removals are owed, are kept in the
// ledger, an owed removal on disk before its write, so the next start takes
// up what this run could not. Main thread; the bridge writes off it. Changes
// that come while a write is under way wait for it, each to-do's last change
// standing for those before; a write that fails is said, naming the
// reminder, and tried again after a pause, a few times.
class ReminderFollower {
public:
    struct Dependencies {
        RecordingStore& store;
        CalendarManager& calendar;
        Clock& clock;
        UserDefaults& ledger;
    };

    static constexpr const char* kFollowedKey = "reminders.followed";
    static constexpr const char* kOwedKey = "reminders.owedRemovals";
    // When every change made before it had reached its reminder: a start looks again only at those since.
    static constexpr const char* kUpToDateKey = "reminders.upToDateAt";
    // The tries a change that failed gets by itself in one run, the pause between them doubling.
    static constexpr int kMaxTries = 8;

    // Follows the store once its list is in.
    explicit ReminderFollower(Dependencies deps);
    ~ReminderFollower();
    ReminderFollower(const ReminderFollower&) = delete;
    ReminderFollower& operator=(const ReminderFollower&) = delete;

    static ReminderFollower& shared();

    // What the screens say while the reminders lag behind their to-dos because
    // a write failed: which reminder and why; none once the writes got through.
    const std::optional<std::string>& problem() const { return problem_; }
    Signal<> problemChanged;
    // Whether changes wait to reach their reminders, or are on their way, or the start still looks for
    // the reminders to follow.
    bool busy() const { return (started_ && !begun_) || inFlight_ || !pending_.empty() || !waiting_.empty(); }

private:
    using Edit = CalendarManager::ToDoEdit;
    // A followed to-do as last seen: digests of what its reminder shows of it, as the library may hold
    // thousands.
    struct Seen {
        Uuid recording;
        std::size_t task = 0, assignee = 0, dueDate = 0;
        bool isCompleted = false;
        static Seen of(const Uuid& recording, const ActionItem& item);
    };

    void start();
    // Takes up the ledger once it says which to-dos are followed.
    void begin(std::vector<Uuid> followed, bool fromLedger);
    // Finds what changed in the records since the last look.
    void look();
    void follow(const AudioRecordingSession& record);
    void track(const AudioRecordingSession& record, const ActionItem& item);
    void removed(const Uuid& itemId, const Uuid& recording);
    void released(const Uuid& itemId);
    // After a send: the to-dos that now have a reminder are followed.
    void sent(const std::vector<Uuid>& ids);
    void queue(Edit edit);
    // A change that did not get through waits for the next try, under a change made since.
    void wait(Edit edit);
    void write();
    void retryLater();
    void saveLedger();
    void refreshProblem();
    void setProblem(std::optional<std::string> problem);

    Dependencies deps_;
    std::shared_ptr<bool> alive_;
    Connection changed_;
    Connection loading_;
    Connection sends_;
    bool started_ = false;
    bool begun_ = false;
    std::uint64_t lastSeen_ = 0;
    std::unordered_set<Uuid> known_;
    std::vector<Uuid> sentEarly_;
    std::unordered_set<Uuid> followed_;
    std::unordered_set<Uuid> owed_;
    std::unordered_map<Uuid, Seen> items_;
    // The followed to-dos of each record holding some, and what its notes were.
    std::unordered_map<Uuid, std::vector<Uuid>> byRecording_;
    std::unordered_map<Uuid, std::size_t> notesOf_;
    std::unordered_map<Uuid, Edit> pending_;
    std::unordered_map<Uuid, Edit> waiting_;
    bool inFlight_ = false;
    // When the batch under way was taken, and the last moment the ledger says all was written by.
    Date batchTakenAt_;
    std::optional<Date> upToDateAt_;
    std::unique_ptr<TimerHandle> retry_;
    double retryDelay_ = 0;
    int tries_ = 0;
    // Why the last write got nowhere, and each change left, by its to-do, in the order they failed.
    std::optional<std::string> whole_;
    std::vector<std::pair<Uuid, std::string>> left_;
    std::optional<std::string> problem_;
};

} // namespace nembit
