/*
 * Records a capture source's state and passes each change to the open event stream, then to the
 * published signal. mutex_ guards the state, stream and run number, while the separate mutex in
 * Liveness guards whether queued work may still run. Queued tasks share ownership of Liveness and
 * check it before touching the publisher, so they can outlive it. openStream() begins a run, and
 * finishRun() or failStream() lets its stream go.
 */
#include "capture/CaptureStatePublisher.h"

#include "base/Executor.h"

namespace nembit {

CaptureStatePublisher::CaptureStatePublisher(Signal<AudioCaptureState>& published) : published_(published) {}

CaptureStatePublisher::~CaptureStatePublisher() { shutdown(); }

// The flag falls under the lock that runIfAlive() counts under, so a task is either counted and
// waited for or finds alive false and skips. Calling this from inside such a task would wait for
// itself.
void CaptureStatePublisher::shutdown() {
    std::unique_lock lock(liveness_->mutex);
    liveness_->alive = false;
    liveness_->idle.wait(lock, [&] { return liveness_->running == 0; });
}

void CaptureStatePublisher::runIfAlive(const std::shared_ptr<Liveness>& liveness, const std::function<void()>& work) {
    {
        std::lock_guard lock(liveness->mutex);
        if (!liveness->alive) return;
        ++liveness->running;
    }
    // Runs unlocked, so work can lead back into runIfAlive() without locking the same mutex twice.
    // The raised count is what holds shutdown() back.
    work();
    std::lock_guard lock(liveness->mutex);
    --liveness->running;
    liveness->idle.notify_all();
}

AudioCaptureState CaptureStatePublisher::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void CaptureStatePublisher::set(AudioCaptureState state) {
    {
        std::lock_guard lock(mutex_);
        state_ = state;
        if (stream_) stream_->yield(AudioCaptureEvent::stateChanged(state));
    }
    // Outside the lock, because an observer reached by a direct emission may call state(), which
    // takes mutex_ again.
    publish(state);
}

std::shared_ptr<AudioCaptureEventStream> CaptureStatePublisher::openStream(
    std::function<void(std::uint64_t run)> onTermination) {
    auto stream = AudioCaptureEventStream::make();
    std::lock_guard lock(mutex_);
    const auto run = ++run_;
    // The stream may end after the publisher is gone, so `this` is used only behind the liveness
    // check. onBackground() checks again when its task starts.
    stream->setOnTermination([this, liveness = liveness_, run, onTermination = std::move(onTermination)] {
        runIfAlive(liveness, [&] { onBackground([run, onTermination] { onTermination(run); }); });
    });
    stream_ = stream;
    return stream;
}

std::uint64_t CaptureStatePublisher::currentRun() const {
    std::lock_guard lock(mutex_);
    return run_;
}

std::shared_ptr<AudioCaptureEventStream> CaptureStatePublisher::stream() const {
    std::lock_guard lock(mutex_);
    return stream_;
}

void CaptureStatePublisher::finishRun(AudioCaptureState finalState) {
    std::shared_ptr<AudioCaptureEventStream> stream;
    {
        std::lock_guard lock(mutex_);
        state_ = finalState;
        stream = std::exchange(stream_, nullptr);
        if (stream) stream->yield(AudioCaptureEvent::stateChanged(finalState));
    }
    if (stream) stream->finish();
    publish(finalState);
}

// Leaves state_ alone and publishes nothing, so showing the failure as a state takes a separate
// call.
void CaptureStatePublisher::failStream(const std::string& error) {
    std::shared_ptr<AudioCaptureEventStream> stream;
    {
        std::lock_guard lock(mutex_);
        stream = std::exchange(stream_, nullptr);
    }
    if (stream) stream->finish(error);
}

void CaptureStatePublisher::onMain(std::function<void()> work) const {
    if (Executor::isMainThread()) {
        work();
        return;
    }
    Executor::main().post([liveness = liveness_, work = std::move(work)] { runIfAlive(liveness, work); });
}

void CaptureStatePublisher::onBackground(std::function<void()> work) const {
    Executor::background().post([liveness = liveness_, work = std::move(work)] { runIfAlive(liveness, work); });
}

void CaptureStatePublisher::publish(const AudioCaptureState& state) {
    // A direct emission must not overtake one still queued, or observers
    // would end on an older state.
    if (Executor::isMainThread() && queuedPublications_ == 0) {
        published_.emit(state);
        return;
    }
    // If a background set(A) has raised the count to 1, a set(B) on the main thread queues as well
    // instead of emitting ahead of A.
    ++queuedPublications_;
    Executor::main().post([this, liveness = liveness_, state] {
        runIfAlive(liveness, [&] {
            --queuedPublications_;
            published_.emit(state);
        });
    });
}

} // namespace nembit
