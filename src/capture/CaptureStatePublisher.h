#pragma once

#include "base/Signal.h"
#include "capture/AudioCaptureEventStream.h"
#include "capture/AudioCaptureState.h"

#include <atomic>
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
    ~CaptureStatePublisher();
    CaptureStatePublisher(const CaptureStatePublisher&) = delete;
    CaptureStatePublisher& operator=(const CaptureStatePublisher&) = delete;

    AudioCaptureState state() const;
    void set(AudioCaptureState state);

    // A new stream for a run; `onTermination` runs on a background thread
    // whenever that stream ends, for any reason.
    std::shared_ptr<AudioCaptureEventStream> openStream(std::function<void()> onTermination);
    std::shared_ptr<AudioCaptureEventStream> stream() const;
    // Sets the final state of a run, sending it on the open stream, then
    // finishes that stream normally and forgets it.
    void finishRun(AudioCaptureState finalState);
    // Ends the open stream with an error sentence and forgets it.
    void failStream(const std::string& error);

    // Runs `work` on the main thread (directly when already there) unless the
    // owner is gone by then.
    void onMain(std::function<void()> work) const;

private:
    void publish(const AudioCaptureState& state);

    Signal<AudioCaptureState>& published_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    mutable std::mutex mutex_;
    AudioCaptureState state_;
    std::shared_ptr<AudioCaptureEventStream> stream_;
    std::atomic<int> queuedPublications_{0};
};

} // namespace nembit
