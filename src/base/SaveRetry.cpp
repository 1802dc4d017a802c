/*
 * Keeps a failed save in mind and calls the owner's save function again until a success is
 * reported. Each try must end in failed() or succeeded(): failed() stores the reason and arms a
 * timer, the timer's fire() calls the save, and that try's outcome arms the next timer or clears
 * everything. The state is held by a shared pointer so that timers and SaveProblems can refer to
 * it weakly. Listeners are signalled when the failure changes, not on each try.
 */
#include "base/SaveRetry.h"

#include "base/AtomicFile.h"
#include "base/Clock.h"
#include "base/Log.h"

#include <sys/statvfs.h>

#include <algorithm>

namespace nembit {

namespace {

// A full disk is looked at often, as the save waits only for room; another failure is tried less and less often.
constexpr double kFullDiskLookSeconds = 2;
constexpr double kFirstRetrySeconds = 5;
constexpr double kLongestRetrySeconds = 60;
// What a write needs beyond the file's own bytes.
constexpr std::uintmax_t kWriteMargin = 64 * 1024;

// A save of 10,000 bytes, for example, needs 75,536 bytes free before it is tried again.
bool hasRoom(const std::filesystem::path& folder, std::uintmax_t bytes) {
    struct statvfs disk {};
    // Not known: the write itself will tell.
    if (::statvfs(folder.c_str(), &disk) != 0) return true;
    // f_bavail counts the blocks an ordinary user may take, in units of f_frsize; the cast comes
    // first so that the product is worked out in the wide type.
    return std::uintmax_t(disk.f_bavail) * disk.f_frsize >= bytes + kWriteMargin;
}

} // namespace

// Takes the exception by reference to its base, so the cast can still find a SaveError and ask it
// for the cause.
SaveFailure SaveFailure::of(const std::exception& error, std::filesystem::path folder, std::uintmax_t bytes) {
    SaveFailure failure{Cause::other, error.what(), std::move(folder), bytes};
    if (const auto* save = dynamic_cast<const SaveError*>(&error)) {
        if (save->diskFull()) failure.cause = Cause::diskFull;
        else if (save->folderNotWritable()) failure.cause = Cause::folderNotWritable;
    }
    return failure;
}

// Has to be made by make_shared, as schedule() takes a weak pointer to it. The clock is held by
// reference and must outlive it.
struct SaveRetry::State : std::enable_shared_from_this<State> {
    State(Clock& c, SaveWording w, std::string t, std::function<void()> again)
        : clock(c), wording(std::move(w)), tag(std::move(t)), saveAgain(std::move(again)) {}

    Clock& clock;
    SaveWording wording;
    std::string tag;
    std::function<void()> saveAgain;
    std::function<void()> lastTry;
    std::optional<SaveFailure> failure;
    std::unique_ptr<TimerHandle> timer;
    // A timer the real clock had posted before it was called off is let go by its number.
    std::uint64_t generation = 0;
    // Seconds to wait after a failure other than a full disk; 0 until a timed try has been made.
    double delay = 0;
    Signal<> changed;

    // Needs `failure` to be set, as it reads the cause without a check.
    void schedule() {
        // One try is pending at a time: saves that fail meanwhile do not put it off.
        if (timer || failure->cause == SaveFailure::Cause::blocked) return;
        const bool full = failure->cause == SaveFailure::Cause::diskFull;
        // With `delay` at 0 the first wait is 5 s. fire() doubles it before each try, so further
        // failures wait 10, 20, 40 and then 60 s, as 80 is cut to the longest.
        const double wait = full ? kFullDiskLookSeconds : std::max(delay, kFirstRetrySeconds);
        const auto number = ++generation;
        timer = std::make_unique<TimerHandle>(
            clock.after(Clock::Duration(wait), [weak = weak_from_this(), number] {
                const auto self = weak.lock();
                if (!self || number != self->generation) return;
                self->fire();
            }));
    }

    void fire() {
        // Cleared first: schedule() does nothing while a timer is set, so neither the look for
        // room nor a failed try could arm the next one.
        timer.reset();
        if (!failure) return;
        if (failure->cause == SaveFailure::Cause::diskFull && !hasRoom(failure->folder, failure->bytes))
            return schedule();
        // A try that fails again waits longer before the next.
        delay = std::min(std::max(delay, kFirstRetrySeconds) * 2, kLongestRetrySeconds);
        // Reached on a full disk only once there is room, so looking for room does not lengthen
        // `delay` or fill the log.
        logLine(tag, "saving again after a failed save");
        saveAgain();
    }
};

SaveRetry::SaveRetry(Clock& clock, SaveWording wording, std::string logTag, std::function<void()> saveAgain)
    : state_(std::make_shared<State>(clock, std::move(wording), std::move(logTag), std::move(saveAgain))) {}

SaveRetry::~SaveRetry() = default;

void SaveRetry::failed(SaveFailure failure) {
    // Compared before the move below empties `failure`. All fields count, so the same cause with
    // another sentence or size is news too.
    const bool news = state_->failure != failure;
    state_->failure = std::move(failure);
    if (state_->failure->cause == SaveFailure::Cause::declined) {
        // Asked again by a timer, the user would be asked again and again.
        state_->timer.reset();
        // Resetting the handle may come too late for a callback already posted; the new number
        // makes that one return.
        ++state_->generation;
    } else {
        state_->schedule();
    }
    if (news) state_->changed();
}

// Also stops a pending try, and sets the wait back so that a later failure starts at 5 s again. A
// success with no failure before it sends no signal.
void SaveRetry::succeeded() {
    state_->timer.reset();
    ++state_->generation;
    state_->delay = 0;
    if (!state_->failure) return;
    state_->failure.reset();
    state_->changed();
}

std::optional<std::string> SaveRetry::writeFile(const std::filesystem::path& file,
                                                const std::function<std::string()>& encode) {
    // Declared outside the try so that the handler knows the size the disk must have room for; it
    // is 0 when `encode` itself threw.
    std::string bytes;
    try {
        bytes = encode();
        writeFileAtomically(file, bytes);
    } catch (const std::exception& e) {
        logLine(state_->tag, std::string("Error saving: ") + e.what());
        failed(SaveFailure::of(e, file.parent_path(), bytes.size()));
        return e.what();
    }
    succeeded();
    return std::nullopt;
}

void SaveRetry::retryNow() { retryNowOf(*state_); }

// Leaves a pending timer and `delay` as they are; if this try succeeds, succeeded() calls the
// timer off.
void SaveRetry::retryNowOf(State& state) {
    if (state.failure) state.saveAgain();
}

void SaveRetry::setLastTry(std::function<void()> lastTry) { state_->lastTry = std::move(lastTry); }

void SaveRetry::lastTryOf(State& state) {
    // An own last try runs even when no failure is known; the fallback does nothing without one.
    if (state.lastTry) state.lastTry();
    else retryNowOf(state);
}

void SaveRetry::setWording(SaveWording wording) {
    state_->wording = std::move(wording);
    // The text from problem() has changed with the wording, so whoever shows it must read it
    // again.
    if (state_->failure) state_->changed();
}

bool SaveRetry::waitsForUser(const State& state) {
    return state.failure && state.failure->cause == SaveFailure::Cause::declined;
}

const std::optional<SaveFailure>& SaveRetry::failure() const { return state_->failure; }

std::optional<std::string> SaveRetry::problem() const { return problemOf(*state_); }

// Builds the text from the cause and the wording. For the cause `other`, with "Your settings" as
// `what`, it reads "Your settings could not be saved.", then the error's own sentence, then "
// Nothing is lost:" and the promise to keep trying. A blocked save returns its sentence alone,
// since it is not tried again and that promise would be untrue.
std::optional<std::string> SaveRetry::problemOf(const State& state) {
    const auto& failure = state.failure;
    if (!failure) return std::nullopt;
    const SaveWording& w = state.wording;
    const std::string kept = " Nothing is lost: " + w.kept + " while nembit is open";
    const std::string tryingOn = kept + ", and nembit keeps trying to save " + w.pronoun + ".";
    switch (failure->cause) {
    case SaveFailure::Cause::diskFull:
        return w.what + " could not be saved: the disk is full. Free some space on the disk that holds " +
               failure->folder.string() + " (empty the trash, or remove large files you no longer need)." + kept +
               ", and saved as soon as there is room.";
    case SaveFailure::Cause::folderNotWritable:
        return w.what + " could not be saved: the folder " + failure->folder.string() +
               " cannot be written. Check that you may write to it and that its disk is not read-only." + tryingOn;
    case SaveFailure::Cause::declined:
        return w.what + " could not be saved. " + failure->sentence + kept + ", and saved once you choose Try again.";
    case SaveFailure::Cause::blocked: return failure->sentence;
    case SaveFailure::Cause::other: break;
    }
    return w.what + " could not be saved. " + failure->sentence + tryingOn;
}

Signal<>& SaveRetry::changed() { return state_->changed; }

} // namespace nembit
