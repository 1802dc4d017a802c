/*
 * Brings a model onto the disk through a polling loop, and remembers when that failed so that
 * later callers need not repeat the whole wait. `wait` loops over disk, network and download until
 * the model is there or the retries or the offline time run out; `mayFetch` answers from the same
 * memory without looping. Two pieces of state are shared between threads: `fetching_`, which lets
 * one download run at a time, and the give-up with the time of its last try, both guarded by
 * `gaveUpMutex_`. The live environment and the status texts follow at the end.
 */
#include "transcription/TranscriptionModelWait.h"

#include "app/AppSettings.h"
#include "app/PlatformWording.h"
#include "app/Reachability.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/QuitStop.h"
#include "base/UserDefaults.h"
#include "transcription/OnDeviceSpeechEngine.h"
#include "transcription/WhisperEngineError.h"

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace nembit {

TranscriptionModelWait::TranscriptionModelWait(Environment environment, UserDefaults* remembered)
    : environment_(std::move(environment)), remembered_(remembered) {
    if (!remembered_) return;
    const auto bytes = remembered_->data(gaveUpKey);
    if (!bytes) return;
    // A value that cannot be read only costs one more wait.
    try {
        const json::Json stored = json::parse(*bytes);
        // `triedUnderGiveUp_` stays empty here, which is what grants one try after each start.
        gaveUp_ = GaveUp{json::get<std::string>(stored, "model"), json::get<bool>(stored, "online")};
    } catch (const json::DecodeError&) {
    }
}

// Asking about another model drops the stored give-up, since it holds for one model only. After a
// false answer no give-up is left at that moment.
bool TranscriptionModelWait::gaveUpBefore(const std::string& model) {
    std::lock_guard lock(gaveUpMutex_);
    if (!gaveUp_) return false;
    if (gaveUp_->model == model) return true;
    forgetGiveUp();
    return false;
}

TranscriptionModelWait::Outcome TranscriptionModelWait::giveUp(const std::string& model, bool online) {
    std::lock_guard lock(gaveUpMutex_);
    // `online` records the network state the give-up was made under; `networkChanged` compares
    // against it later.
    gaveUp_ = GaveUp{model, online};
    // The downloads this wait just tried count as this run's turn.
    triedUnderGiveUp_ = now();
    if (remembered_) {
        json::Json stored = json::Json::object();
        json::put(stored, "model", model);
        json::put(stored, "online", online);
        try {
            remembered_->setData(gaveUpKey, json::dump(stored));
        } catch (const json::EncodeError&) {
            // Kept for this run only.
        }
    }
    return Outcome::gaveUp;
}

// The caller must hold `gaveUpMutex_`. It is not taken here because the callers already have it,
// and locking a std::mutex twice on one thread is undefined.
void TranscriptionModelWait::forgetGiveUp() {
    gaveUp_.reset();
    triedUnderGiveUp_.reset();
    if (remembered_) remembered_->remove(gaveUpKey);
}

void TranscriptionModelWait::modelArrived(const std::string& model) {
    std::lock_guard lock(gaveUpMutex_);
    if (gaveUp_ && gaveUp_->model == model) forgetGiveUp();
}

Date TranscriptionModelWait::now() const { return environment_.now ? environment_.now() : Clock::system().now(); }

// Checks and takes the turn under one lock, so two threads asking together cannot both get it.
// After a try at 10:00, a call at 10:59 is refused and one at 11:00 is granted, which moves the
// next turn to 12:00.
bool TranscriptionModelWait::takeTurnToTryAgain() {
    std::lock_guard lock(gaveUpMutex_);
    if (!gaveUp_) return false;
    const Date at = now();
    // A clock set back does not hold the next turn off for as long.
    if (triedUnderGiveUp_) {
        // Negative when the clock was set back; the turn is then granted at once.
        const double since = at.secondsSince(*triedUnderGiveUp_);
        if (since >= 0 && since < tryAgainAfterGiveUpSeconds) return false;
    }
    triedUnderGiveUp_ = at;
    return true;
}

TranscriptionModelWait::Outcome TranscriptionModelWait::tryOnceMore(const std::string& model,
                                                                    const std::function<void(const State&)>& report,
                                                                    const std::function<void(double)>& progress,
                                                                    std::stop_token stop) {
    bool expected = false;
    // The network is asked first, so `fetching_` is claimed only when a download can follow. Being
    // offline, or losing the claim to another wait, falls back without a download.
    if (!environment_.isOnline() || !fetching_.compare_exchange_strong(expected, true)) {
        logLine("nembit", "queue: the wait for the model " + model + " gave up before; not waiting again");
        return Outcome::gaveUp;
    }
    if (report) report(State::downloading());
    if (stop.stop_requested()) {
        fetching_ = false;
        throw TranscriptionModelWaitCancelled();
    }
    std::optional<std::string> failure;
    try {
        environment_.download(model, progress, stop);
    } catch (const std::exception& e) {
        // Kept as text instead of leaving the function, so that `fetching_` is cleared below; left
        // set, it would keep other waits polling for a download that has ended.
        failure = e.what();
    }
    fetching_ = false;
    if (stop.stop_requested()) throw TranscriptionModelWaitCancelled();
    // A download that returned without an error is not enough: the model must also be found on the
    // disk.
    if (!failure && environment_.isDownloaded(model)) {
        logLine("nembit", "queue: the model " + model + " downloaded after all");
        modelArrived(model);
        return Outcome::ready;
    }
    // No retries here: this recording goes on without the model now.
    logLine("nembit", "queue: the model " + model + " still did not download (" +
                          failure.value_or("not on the device afterwards") + "); trying again in an hour at the earliest");
    return Outcome::gaveUp;
}

bool TranscriptionModelWait::mayFetch(const std::string& model) {
    if (environment_.isDownloaded(model)) {
        modelArrived(model);
        return true;
    }
    if (!gaveUpBefore(model)) return true;
    // `fetching_` is looked at first so that a download already running does not use up the turn.
    if (!fetching_ && takeTurnToTryAgain()) {
        logLine("nembit", "the model " + model + " did not download before; this recording tries it once more");
        return true;
    }
    logLine("nembit", "the model " + model + " did not download before; this recording is transcribed without it");
    return false;
}

void TranscriptionModelWait::networkChanged(bool mayBeOnline) {
    std::lock_guard lock(gaveUpMutex_);
    // A give-up made offline is dropped once the network may be usable, and one made online once
    // it is not; a report of the same state leaves it in place.
    if (gaveUp_ && gaveUp_->online != mayBeOnline) forgetGiveUp();
}

void TranscriptionModelWait::modelChosen(const std::string& model) {
    std::lock_guard lock(gaveUpMutex_);
    if (gaveUp_ && gaveUp_->model != model) forgetGiveUp();
}

std::vector<Connection> TranscriptionModelWait::followChanges(Reachability& reachability, AppSettings& settings) {
    std::vector<Connection> connections;
    connections.push_back(reachability.statusChanged.connect([this](const NetworkStatus& status) {
        // Not knowing yet is no change: the monitor's first answer after a start may follow it.
        if (status.kind() != NetworkStatus::Kind::unknown) networkChanged(status.mayBeOnline());
    }));
    // Runs on every settings change, whichever setting it was; `modelChosen` does nothing while
    // the model's name is the same.
    connections.push_back(
        settings.changed.connect([this, &settings](std::string_view) { modelChosen(settings.onDeviceModelName()); }));
    return connections;
}

// Each round starts again from the disk check, so a model fetched by another wait is noticed. Only
// a failed download that ends with the network still up uses up an attempt; time offline and time
// behind another download do not.
TranscriptionModelWait::Outcome TranscriptionModelWait::wait(const std::string& model,
                                                             const std::function<void(const State&)>& report,
                                                             const std::function<void(double)>& progress,
                                                             std::stop_token stop) {
    auto checkCancelled = [&] {
        if (stop.stop_requested()) throw TranscriptionModelWaitCancelled();
    };
    int attempt = 0;
    std::optional<State> last;
    // Reports a state only when it differs from the last one, so polling every 2 seconds does not
    // repeat the same report. The seconds count as part of the state: retrying(5) and retrying(30)
    // are both reported.
    auto tell = [&](const State& state, bool always = false) {
        if (!always && last == state) return;
        last = state;
        if (report) report(state);
    };
    checkCancelled();
    int offlineSeconds = 0;
    for (bool first = true;; first = false) {
        if (environment_.isDownloaded(model)) {
            modelArrived(model);
            return Outcome::ready;
        }
        // Looked at in the first round only: a give-up that another wait makes while this one runs
        // does not end this one.
        if (first && gaveUpBefore(model)) {
            if (!fetching_ && takeTurnToTryAgain()) return tryOnceMore(model, report, progress, stop);
            logLine("nembit", "queue: the wait for the model " + model +
                                  " gave up before, and neither the network nor the model has changed since; not "
                                  "waiting again");
            return Outcome::gaveUp;
        }
        if (fetching_) {
            tell(State::anotherIsFetching());
            environment_.sleep(pollSeconds, stop);
            checkCancelled();
            continue;
        }
        if (!environment_.isOnline()) {
            // The count adds up over the whole wait and is not reset when the network returns.
            // With 2-second sleeps and a limit of 155, it still waits at 154 and gives up at 156.
            if (offlineSeconds >= offlineLimitSeconds) {
                logLine("nembit", "queue: still offline after " + std::to_string(offlineSeconds) +
                                      " s; the model " + model + " did not download");
                return giveUp(model, false);
            }
            tell(State::offline());
            environment_.sleep(pollSeconds, stop);
            offlineSeconds += pollSeconds;
            checkCancelled();
            continue;
        }
        bool expected = false;
        // Another wait can claim the download between the check above and this line; the exchange
        // settles which one goes on, and the loser starts a new round.
        if (!fetching_.compare_exchange_strong(expected, true)) continue; // another wait began meanwhile
        tell(State::downloading());
        // The report above may have taken time or led to a stop. The flag must be cleared before
        // throwing, or the other waits would go on seeing a download.
        if (stop.stop_requested()) {
            fetching_ = false;
            throw TranscriptionModelWaitCancelled();
        }
        std::optional<std::string> failure;
        bool busy = false;
        try {
            environment_.download(model, progress, stop);
        } catch (const WhisperEngineError& e) {
            // A busy model means that a download outside this object's `fetching_` is under way,
            // so it is waited for like one of our own and costs no attempt.
            busy = e.which() == WhisperEngineErrorCase::modelBusy;
            failure = e.what();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        fetching_ = false;
        checkCancelled();
        if (busy) {
            tell(State::anotherIsFetching(), true);
            environment_.sleep(pollSeconds, stop);
            checkCancelled();
            continue;
        }
        if (!failure && environment_.isDownloaded(model)) return Outcome::ready;
        // The network went away during the download, so the failure is left to the offline branch
        // of the next round and no retry is spent on it.
        if (!environment_.isOnline()) {
            checkCancelled();
            continue;
        }
        // Three delays allow four downloads: failures at attempts 0, 1 and 2 wait 5, 30 and 120
        // seconds, and the failure at attempt 3 gives up.
        if (attempt == 3) return giveUp(model, true);
        const int delay = retryDelays[size_t(attempt)];
        logLine("nembit", "queue: the model did not download (" + failure.value_or("not on the device afterwards") +
                              "); trying again in " + std::to_string(delay) + " s");
        tell(State::retrying(delay));
        environment_.sleep(delay, stop);
        checkCancelled();
        ++attempt;
    }
}

void TranscriptionModelWait::showDownloadProgress(std::function<void(const std::string&)> reporter,
                                                  const std::string& displayName, double fraction) {
    // The text is made here, on the calling thread, and moved along with the reporter, so the
    // posted task holds no reference to `displayName`.
    Executor::main().post([reporter = std::move(reporter), text = TranscriptionModelWaitWording::downloading(
                                                                 displayName, fraction)] { reporter(text); });
}

// The functions keep references to `engine` and `clock`, so both must outlive the environment and
// any wait that uses it.
TranscriptionModelWait::Environment TranscriptionModelWait::Environment::live(OnDeviceSpeechEngine& engine,
                                                                              Clock& clock) {
    Environment env;
    env.isDownloaded = [&engine](const std::string& model) { return engine.isModelDownloaded(model); };
    env.isOnline = [] {
        try {
            // Blocks the calling thread until the main thread has answered. If the main loop stops
            // instead, that is turned into a cancellation, the one error `wait` lets out.
            return answerFromMain<bool>(Executor::main(), [] {
                Reachability::shared().start();
                return Reachability::shared().status().mayBeOnline();
            });
        } catch (const MainLoopStopped&) {
            throw TranscriptionModelWaitCancelled();
        }
    };
    env.download = [&engine](const std::string& model, const std::function<void(double)>& progress,
                             std::stop_token stop) { engine.ensureModelDownloaded(model, progress, std::move(stop)); };
    env.now = [&clock] { return clock.now(); };
    env.sleep = [&clock](int seconds, std::stop_token stop) {
        struct Alarm {
            std::mutex mutex;
            std::condition_variable_any rang;
            bool done = false;
        };
        // Shared with the timer's callback, so the mutex and condition stay alive even if the
        // callback is still finishing when the sleep returns.
        auto alarm = std::make_shared<Alarm>();
        // The clock's timers fire on the main loop, which runs nothing once the app quits: the
        // quit ends this wait as a cancellation does.
        QuitStop quit(std::move(stop));
        TimerHandle timer = clock.after(std::chrono::seconds(seconds), [alarm] {
            {
                // Setting `done` under the mutex keeps the ring from falling between the waiter's
                // check and its going to sleep, where it would be missed.
                std::lock_guard lock(alarm->mutex);
                alarm->done = true;
            }
            alarm->rang.notify_all();
        });
        std::unique_lock lock(alarm->mutex);
        // Returns the value of `done`, so false means that a stop ended the wait. If the alarm
        // rang as well, it counts as a finished sleep, and the caller's own check finds the stop.
        const bool rang = alarm->rang.wait(lock, quit.token(), [&] { return alarm->done; });
        // Unlocked before the cancel, so that a callback running at that moment can take the mutex
        // and finish.
        lock.unlock();
        timer.cancel();
        if (!rang) throw TranscriptionModelWaitCancelled();
    };
    return env;
}

std::string TranscriptionModelWaitWording::downloading(const std::string& displayName, double fraction) {
    // Cuts off rather than rounds, so 0.999 shows 99% and not 100%. A fraction that is infinite or
    // not a number shows 0%, as converting it to an integer would be undefined.
    const double percent = std::isfinite(fraction) ? std::trunc(fraction * 100) : 0;
    return "Downloading the " + displayName + " model, " + std::to_string((long long)percent) + "%\u2026";
}

std::string TranscriptionModelWaitWording::retrying(int seconds) {
    return "The transcription model did not download. Trying again in " + std::to_string(seconds) + " seconds.";
}

std::string TranscriptionModelWaitWording::text(const TranscriptionModelWait::State& state,
                                                const std::string& displayName) {
    using Kind = TranscriptionModelWait::State::Kind;
    switch (state.kind) {
    case Kind::offline: return offline;
    case Kind::downloading: return downloading(displayName, 0);
    case Kind::anotherIsFetching: return "Waiting to be transcribed";
    case Kind::retrying: return retrying(state.seconds);
    }
    return {};
}

std::string TranscriptionModelWaitWording::fallingBack() {
    return "The transcription model could not be downloaded, so this recording is transcribed with " +
           std::string(PlatformWording::fallbackRecogniser) + " instead.";
}

// Compares whole texts, so the wording here must stay equal to what `text` gives for the same
// states. The retrying texts are rebuilt from the delays; a downloading text, with its changing
// percentage, is not recognised.
bool TranscriptionModelWaitWording::isModelWaitText(const std::string& text) {
    if (text == "Waiting to be transcribed" || text == offline) return true;
    for (int delay : TranscriptionModelWait::retryDelays)
        if (text == retrying(delay)) return true;
    return false;
}

} // namespace nembit
