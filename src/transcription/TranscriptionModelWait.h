#pragma once

#include "base/Date.h"
#include "base/Error.h"
#include "base/Signal.h"

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

class AppSettings;
class Clock;
class OnDeviceSpeechEngine;
class Reachability;
class UserDefaults;

// The wait was cancelled; nothing went wrong.
class TranscriptionModelWaitCancelled : public Error {
public:
    TranscriptionModelWaitCancelled() : Error("The wait for the transcription model was cancelled.") {}
};

// Gets the on-device model onto the disk before a recording is transcribed: downloads it while
// the network may be reachable, waits while it is not or while another download runs, and
// retries a failed download after 5, 30 and 120 seconds before giving up. Blocking; run it off
// the main thread. Several waits may run at once: one downloads, the others look again.
// Once a wait gave up on a model, later waits for it give up at once, so the recordings after
// it fall back without waiting out the retries again, until the network or the chosen model
// changes or the model arrives; the give-up outlives a restart when the wait has defaults to
// keep it in. While it holds, one wait after each start, and then one an hour, tries a single
// download with no retries: a failure falls back at once, a success ends the give-up. The
// transcriptions that wait for nothing (a live recording, an import, Transcribe again) ask
// mayFetch, so they keep to the same give-up and share the same turns.
class TranscriptionModelWait {
public:
    struct State {
        enum class Kind { retrying, offline, downloading, anotherIsFetching };
        Kind kind = Kind::downloading;
        int seconds = 0; // retrying only
        static State retrying(int seconds) { return {Kind::retrying, seconds}; }
        static State offline() { return {Kind::offline, 0}; }
        static State downloading() { return {Kind::downloading, 0}; }
        static State anotherIsFetching() { return {Kind::anotherIsFetching, 0}; }
        friend bool operator==(const State&, const State&) = default;
    };
    enum class Outcome { ready, gaveUp };

    struct Environment {
        std::function<bool(const std::string& model)> isDownloaded;
        // Throws TranscriptionModelWaitCancelled when the app quits before it could tell.
        std::function<bool()> isOnline;
        // Throws what the download throws; ends early once `stop` is requested.
        std::function<void(const std::string& model, const std::function<void(double)>& progress, std::stop_token stop)>
            download;
        // Waits that long; throws TranscriptionModelWaitCancelled once `stop` is requested.
        std::function<void(int seconds, std::stop_token stop)> sleep;
        // The time, for spacing the downloads tried under a give-up; none reads the system clock.
        std::function<Date()> now;

        // The engine's model and download, reachability read on the main thread, and sleeps
        // on the clock's timers; every one of them ends when the app quits.
        static Environment live(OnDeviceSpeechEngine& engine, Clock& clock);
    };

    static constexpr std::array<int, 3> retryDelays = {5, 30, 120};
    static constexpr int pollSeconds = 2;
    // Offline this long, as long as the retries would have taken, the wait gives up: the
    // recording is then transcribed without the model rather than never.
    static constexpr int offlineLimitSeconds = retryDelays[0] + retryDelays[1] + retryDelays[2];

    // Where a give-up is kept across launches.
    static constexpr std::string_view gaveUpKey = "transcriptionQueue.modelGaveUp";
    // Under a give-up, the least time between two downloads tried within one run.
    static constexpr int tryAgainAfterGiveUpSeconds = 60 * 60;

    // Without `remembered`, a give-up lasts as long as this object.
    explicit TranscriptionModelWait(Environment environment, UserDefaults* remembered = nullptr);

    // `ready` only once the model is on the disk; `gaveUp` after the last retry, or after
    // offlineLimitSeconds offline, or (after at most one download) at once after an earlier wait
    // for the model gave up under the same network. Throws only TranscriptionModelWaitCancelled.
    Outcome wait(const std::string& model, const std::function<void(const State&)>& report,
                 const std::function<void(double)>& progress, std::stop_token stop = {});

    // For a transcription that does not wait: whether it may download the model itself, once.
    // Yes unless a give-up holds for the model; then only when this is the turn a start and an
    // hour allow, which it takes. Any thread; never blocks on the network.
    bool mayFetch(const std::string& model);

    // Posts the downloading text to the main thread and returns at once.
    static void showDownloadProgress(std::function<void(const std::string&)> reporter, const std::string& displayName,
                                     double fraction);

    // The network is now usable or not: a give-up made under the other state is forgotten.
    void networkChanged(bool mayBeOnline);
    // The model transcriptions now ask for: a give-up on any other is forgotten.
    void modelChosen(const std::string& model);
    // Main thread. Hands the two above what `reachability` and `settings` report, while the
    // connections live; they must not outlive this object.
    std::vector<Connection> followChanges(Reachability& reachability, AppSettings& settings);

private:
    struct GaveUp {
        std::string model;
        bool online = true;
    };
    bool gaveUpBefore(const std::string& model);
    Outcome giveUp(const std::string& model, bool online);
    void forgetGiveUp();
    void modelArrived(const std::string& model);
    // Whether this wait may try the download once under the give-up; it takes that turn.
    bool takeTurnToTryAgain();
    Outcome tryOnceMore(const std::string& model, const std::function<void(const State&)>& report,
                        const std::function<void(double)>& progress, std::stop_token stop);
    Date now() const;

    Environment environment_;
    std::atomic<bool> fetching_{false};
    UserDefaults* remembered_;
    std::mutex gaveUpMutex_;
    std::optional<GaveUp> gaveUp_;
    // When a download was last tried under the give-up in this run; none yet after a start.
    std::optional<Date> triedUnderGiveUp_;
};

// What the recording shows while it waits for the model.
namespace TranscriptionModelWaitWording {
inline constexpr const char* offline = "Waiting for an internet connection to download the transcription model.";
std::string text(const TranscriptionModelWait::State& state, const std::string& displayName);
std::string downloading(const std::string& displayName, double fraction);
std::string retrying(int seconds);
// The wait gave up: the recording is transcribed by the system's recogniser instead.
std::string fallingBack();
bool isModelWaitText(const std::string& text);
} // namespace TranscriptionModelWaitWording

} // namespace nembit
