#pragma once

#include "base/Signal.h"
#include "capture/AudioCaptureEventStream.h"
#include "capture/AudioCaptureState.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace nembit {

// The state and the open event stream of one capture source, kept under one
// lock so that any thread may read them. Every change is sent at once as
// `stateChanged` on the open stream and published on the main thread
// (directly when already there); a publication queued after the source is
// gone does nothing.
class CaptureStatePublisher {
public:
    explicit CaptureStatePublisher(Signal<AudioCaptureState>& published);
    // Calls shutdown().
    ~CaptureStatePublisher();
    // Work queued from now on is skipped; waits for work already running.
    // The owner calls it first in its destructor, before its members go.
    void shutdown();
    CaptureStatePublisher(const CaptureStatePublisher&) = delete;
    CaptureStatePublisher& operator=(const CaptureStatePublisher&) = delete;

    AudioCaptureState state() const;
    void set(AudioCaptureState state);

    // A new stream for a new run; `onTermination` runs on a background thread
    // whenever that stream ends, for any reason, with the run's number. The
    // owner ends that run only while it is still current(), so a late
    // termination never stops a newer run.
    std::shared_ptr<AudioCaptureEventStream> openStream(std::function<void(std::uint64_t run)> onTermination);
    std::uint64_t currentRun() const;
    std::shared_ptr<AudioCaptureEventStream> stream() const;
    // Sets the final state of a run, sending it on the open stream, then
    // finishes that stream normally and forgets it.
    void finishRun(AudioCaptureState finalState);
    // Ends the open stream with an error sentence and forgets it.
    void failStream(const std::string& error);

    // Runs `work` on the main thread (directly when already there) unless the
    // owner is gone by then.
    void onMain(std::function<void()> work) const;
    // Runs `work` on a background thread unless the owner is gone by then.
    void onBackground(std::function<void()> work) const;

private:
    void publish(const AudioCaptureState& state);
    // Whether the owner is still there; counts the queued work running now.
    struct Liveness {
        std::mutex mutex;
        std::condition_variable idle;
        bool alive = true;
        int running = 0;
    };
    // Runs `work` unless the owner is gone, keeping the owner alive meanwhile.
    static void runIfAlive(const std::shared_ptr<Liveness>& liveness, const std::function<void()>& work);

    Signal<AudioCaptureState>& published_;
    std::shared_ptr<Liveness> liveness_ = std::make_shared<Liveness>();
    mutable std::mutex mutex_;
    AudioCaptureState state_;
    std::shared_ptr<AudioCaptureEventStream> stream_;
    std::atomic<int> queuedPublications_{0};
    std::uint64_t run_ = 0;
};

} // namespace nembit
