#pragma once

#include "account/CalendarManager.h"
#include "base/Signal.h"
#include "base/Uuid.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace nembit {

class Clock;
class RecordingStore;
class TimerHandle;
struct AudioRecordingSession;

// Keeps the reminder of each to-do sent to the reminders list saying what the
// to-do says. A to-do renamed, given to someone else, given other due words,
// ticked or opened again, here or by sync, has its reminder rewritten; one
// deleted, or whose recording is deleted, has its reminder deleted. A to-do
// never sent gets no reminder. Main thread; the bridge writes off it. Changes
// that come while a write is under way wait for it, each to-do's last change
// standing for those before; a write that fails is said and tried again.
class ReminderFollower {
public:
    struct Dependencies {
        RecordingStore& store;
        CalendarManager& calendar;
        Clock& clock;
    };

    // Follows the store once its records are in whole.
    explicit ReminderFollower(Dependencies deps);
    ~ReminderFollower();
    ReminderFollower(const ReminderFollower&) = delete;
    ReminderFollower& operator=(const ReminderFollower&) = delete;

    static ReminderFollower& shared();

    // What the screens say while the reminders lag behind their to-dos because
    // a write failed; none once a write got through.
    const std::optional<std::string>& problem() const { return problem_; }
    Signal<> problemChanged;
    // Whether changes wait to reach their reminders, or are on their way.
    bool busy() const { return inFlight_ || !pending_.empty(); }

private:
    using Edit = CalendarManager::ToDoEdit;
    // A to-do as last seen: what its reminder shows of it.
    struct Seen {
        Uuid recording;
        std::string task;
        std::optional<std::string> assignee;
        std::optional<std::string> dueDate;
        bool isCompleted = false;
    };

    void start();
    // Finds what changed in the records since the last look.
    void look();
    void follow(const AudioRecordingSession& record);
    void removed(const Uuid& itemId, const Uuid& recording);
    void queue(Edit edit);
    void write();
    void setProblem(std::optional<std::string> problem);

    Dependencies deps_;
    std::shared_ptr<bool> alive_;
    Connection changed_;
    bool started_ = false;
    std::uint64_t lastSeen_ = 0;
    std::unordered_map<Uuid, Seen> items_;
    std::unordered_map<Uuid, std::vector<Uuid>> byRecording_;
    std::unordered_map<Uuid, Edit> pending_;
    bool inFlight_ = false;
    std::unique_ptr<TimerHandle> retry_;
    double retryDelay_ = 0;
    std::optional<std::string> problem_;
};

} // namespace nembit
