#include "capture/CaptureStatePublisher.h"

#include "base/Executor.h"

namespace nembit {

CaptureStatePublisher::CaptureStatePublisher(Signal<AudioCaptureState>& published) : published_(published) {}

CaptureStatePublisher::~CaptureStatePublisher() { alive_.reset(); }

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
    publish(state);
}

std::shared_ptr<AudioCaptureEventStream> CaptureStatePublisher::openStream(std::function<void()> onTermination) {
    auto stream = AudioCaptureEventStream::make();
    std::weak_ptr<bool> alive = alive_;
    stream->setOnTermination([alive, onTermination = std::move(onTermination)] {
        Executor::background().post([alive, onTermination] {
            if (alive.lock()) onTermination();
        });
    });
    std::lock_guard lock(mutex_);
    stream_ = stream;
    return stream;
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
    std::weak_ptr<bool> alive = alive_;
    Executor::main().post([alive, work = std::move(work)] {
        if (alive.lock()) work();
    });
}

void CaptureStatePublisher::publish(const AudioCaptureState& state) {
    // A direct emission must not overtake one still queued, or observers
    // would end on an older state.
    if (Executor::isMainThread() && queuedPublications_ == 0) {
        published_.emit(state);
        return;
    }
    ++queuedPublications_;
    std::weak_ptr<bool> alive = alive_;
    Executor::main().post([this, alive, state] {
        if (!alive.lock()) return;
        --queuedPublications_;
        published_.emit(state);
    });
}

} // namespace nembit
