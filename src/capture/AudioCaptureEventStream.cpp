/*
 * Carries events from a source to one listener through a queue guarded by a mutex. Yielding
 * appends an event and schedules a delivery task on the listener's executor; until listen is
 * called, events wait in the queue. finish lets the queue drain before the end is delivered, while
 * cancel drops what is left and delivers no end. Whichever comes first runs the termination
 * handler, once.
 */
#include "capture/AudioCaptureEventStream.h"

#include "base/Executor.h"

#include <utility>

namespace nembit {

namespace {
// Enough spare buffers to cover a consumer a few events behind.
constexpr std::size_t kMaxSpareBuffers = 8;
} // namespace

std::shared_ptr<AudioCaptureEventStream> AudioCaptureEventStream::make() {
    return std::shared_ptr<AudioCaptureEventStream>(new AudioCaptureEventStream());
}

bool AudioCaptureEventStream::yield(AudioCaptureEvent event) {
    std::lock_guard lock(mutex_);
    if (finished_ || cancelled_) return false;
    queue_.push_back(std::move(event));
    scheduleLocked();
    return true;
}

bool AudioCaptureEventStream::yieldBuffer(std::span<const float> samples, double sampleRate) {
    std::lock_guard lock(mutex_);
    if (finished_ || cancelled_) return false;
    AudioPcmBuffer buffer;
    // A spare vector handed back by deliver keeps its capacity, so assign allocates only when this
    // block is larger.
    if (!spare_.empty()) {
        buffer.samples = std::move(spare_.back());
        spare_.pop_back();
    }
    buffer.samples.assign(samples.begin(), samples.end());
    buffer.sampleRate = sampleRate;
    queue_.push_back(AudioCaptureEvent::bufferReceived(std::move(buffer)));
    scheduleLocked();
    return true;
}

void AudioCaptureEventStream::finish(std::optional<std::string> error) {
    std::unique_lock lock(mutex_);
    if (finished_ || cancelled_) return;
    finished_ = true;
    error_ = std::move(error);
    // Scheduled first, as terminate gives up the lock.
    scheduleLocked();
    terminate(lock);
}

void AudioCaptureEventStream::cancel() {
    std::unique_lock lock(mutex_);
    onEvent_ = nullptr;
    onEnd_ = nullptr;
    queue_.clear();
    // The handlers and queue are cleared before this check, so cancelling a finished stream still
    // stops its delivery.
    if (finished_ || cancelled_) return;
    cancelled_ = true;
    terminate(lock);
}

void AudioCaptureEventStream::terminate(std::unique_lock<std::mutex>& lock) {
    if (terminated_) return;
    terminated_ = true;
    auto handler = std::exchange(onTermination_, nullptr);
    // Called without the lock, so the handler may use the stream.
    lock.unlock();
    if (handler) handler();
}

void AudioCaptureEventStream::setOnTermination(std::function<void()> handler) {
    std::unique_lock lock(mutex_);
    if (!terminated_) {
        onTermination_ = std::move(handler);
        return;
    }
    lock.unlock();
    if (handler) handler();
}

bool AudioCaptureEventStream::isTerminated() const {
    std::lock_guard lock(mutex_);
    return terminated_;
}

void AudioCaptureEventStream::listen(Executor& executor, EventHandler onEvent, EndHandler onEnd) {
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    executor_ = &executor;
    onEvent_ = std::make_shared<const EventHandler>(std::move(onEvent));
    onEnd_ = std::move(onEnd);
    scheduleLocked();
}

void AudioCaptureEventStream::scheduleLocked() {
    // One delivery task at a time drains everything queued so far.
    if (!executor_ || deliveryScheduled_ || endDelivered_) return;
    // A finished stream with an empty queue still needs a task, to deliver the end.
    if (queue_.empty() && !finished_) return;
    deliveryScheduled_ = true;
    executor_->post([self = shared_from_this()] { self->deliver(); });
}

void AudioCaptureEventStream::deliver() {
    std::unique_lock lock(mutex_);
    while (!queue_.empty()) {
        auto event = std::move(queue_.front());
        queue_.pop_front();
        // The copy keeps the handler alive if cancel clears onEvent_ during the call, which runs
        // unlocked.
        auto handler = onEvent_;
        lock.unlock();
        if (handler && *handler) (*handler)(event);
        lock.lock();
        if (event.is(AudioCaptureEvent::Kind::bufferReceived) && spare_.size() < kMaxSpareBuffers)
            spare_.push_back(std::move(event.buffer().samples));
    }
    // Cleared under the same lock that saw the queue empty, so a later yield schedules a new task
    // and no event is stranded.
    deliveryScheduled_ = false;
    if (finished_ && !endDelivered_ && !cancelled_) {
        endDelivered_ = true;
        auto onEnd = std::exchange(onEnd_, nullptr);
        onEvent_ = nullptr;
        auto error = error_;
        lock.unlock();
        if (onEnd) onEnd(error);
    }
}

} // namespace nembit
