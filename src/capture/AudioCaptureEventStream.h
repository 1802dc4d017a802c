#pragma once

#include "capture/AudioCaptureEvent.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace nembit {

class Executor;

// The events of one capture run. The producer (a source, on any thread)
// yields events and finishes the stream, normally or with an error sentence;
// the consumer listens on an executor of its choice and receives every event
// in order (buffering has no limit), then the end. Buffer storage handed back
// by the consumer is reused, so a steady stream of buffers does not allocate.
class AudioCaptureEventStream : public std::enable_shared_from_this<AudioCaptureEventStream> {
public:
    using EventHandler = std::function<void(const AudioCaptureEvent&)>;
    // Called once after the last event: no error for a normal finish, else its sentence.
    using EndHandler = std::function<void(const std::optional<std::string>& error)>;

    static std::shared_ptr<AudioCaptureEventStream> make();

    // ---- producer side; safe from any thread
    // Returns false once the stream has terminated (the event is dropped).
    bool yield(AudioCaptureEvent event);
    // A bufferReceived event holding a copy of `samples`, in recycled storage.
    bool yieldBuffer(std::span<const float> samples, double sampleRate);
    void finish(std::optional<std::string> error = std::nullopt);
    // Runs once, on the thread that terminates the stream (finish or cancel).
    // When the stream has already terminated it runs at once.
    void setOnTermination(std::function<void()> handler);

    // ---- consumer side
    // Starts delivery on `executor`; events yielded before this are kept and delivered first.
    void listen(Executor& executor, EventHandler onEvent, EndHandler onEnd = {});
    // The consumer stops listening: nothing more is delivered and the stream terminates.
    void cancel();

    bool isTerminated() const;

    AudioCaptureEventStream(const AudioCaptureEventStream&) = delete;
    AudioCaptureEventStream& operator=(const AudioCaptureEventStream&) = delete;

private:
    AudioCaptureEventStream() = default;
    void terminate(std::unique_lock<std::mutex>& lock);
    void scheduleLocked();
    void deliver();

    mutable std::mutex mutex_;
    std::deque<AudioCaptureEvent> queue_;
    std::vector<std::vector<float>> spare_;
    bool finished_ = false;
    bool cancelled_ = false;
    bool terminated_ = false;
    bool endDelivered_ = false;
    bool deliveryScheduled_ = false;
    std::optional<std::string> error_;
    Executor* executor_ = nullptr;
    std::shared_ptr<const EventHandler> onEvent_;
    EndHandler onEnd_;
    std::function<void()> onTermination_;
};

} // namespace nembit
