#pragma once

#include "base/Error.h"
#include "capture/AudioCaptureProvider.h"
#include "capture/CaptureStatePublisher.h"
#include "capture/RecordingFiles.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace nembit::test {

// A capture source without audio, for testing what consumes sources. The test
// decides whether start fails, which file stop returns, and drives the run:
// levels, a failure while running, or an end on its own.
template <typename Base>
class FakeCaptureProvider : public Base {
public:
    explicit FakeCaptureProvider(std::string id, std::string deviceName)
        : id_(std::move(id)), deviceName_(std::move(deviceName)) {}

    // ---- configuration
    void setDeviceName(std::string name) {
        std::lock_guard lock(mutex_);
        deviceName_ = std::move(name);
    }
    // The next starts throw this sentence; nothing clears it.
    void setStartError(std::optional<std::string> sentence) {
        std::lock_guard lock(mutex_);
        startError_ = std::move(sentence);
    }
    // The next starts find the recordings' disk full, as RecordingFiles does.
    void setDiskFull(bool full) {
        std::lock_guard lock(mutex_);
        diskFull_ = full;
    }
    // The file that a run "writes"; none means stop returns nothing.
    void setRecordedFile(std::optional<std::filesystem::path> file) {
        std::lock_guard lock(mutex_);
        recordedFile_ = std::move(file);
    }

    // ---- driving a run
    void emitLevel(float level) {
        if (auto s = publisher_.stream()) s->yield(AudioCaptureEvent::audioLevel(level));
    }
    void emitEvent(AudioCaptureEvent event) {
        if (auto s = publisher_.stream()) s->yield(std::move(event));
    }
    // What the source says of its first audio: it arrived `seconds` ago (none: it does not say).
    void setSecondsSinceFirstAudio(std::optional<double> seconds) {
        std::lock_guard lock(mutex_);
        firstAudioAgo_ = seconds;
    }
    // A failure the consumer shows; the run goes on.
    void failWhileRunning(std::string reason) { publisher_.set(AudioCaptureState::failed(std::move(reason))); }
    // The audio system ended the run: the same path as stop.
    void endOnItsOwn() { stop(); }
    // The same, saying why, as a source that stops taking audio does.
    void endOnItsOwn(std::string why) {
        {
            std::lock_guard lock(mutex_);
            endedWhy_ = std::move(why);
        }
        stop();
    }
    std::optional<std::string> endedUnexpectedly() const override {
        std::lock_guard lock(mutex_);
        return endedWhy_;
    }

    int startCount() const { return startCount_; }
    int stopCount() const { return stopCount_; }
    // How often a start was prepared for.
    int prepares() const { return prepares_; }
    bool isRunning() const {
        std::lock_guard lock(mutex_);
        return running_;
    }

    // ---- AudioCaptureProvider
    std::string id() const override { return id_; }
    std::string deviceName() const override {
        std::lock_guard lock(mutex_);
        return deviceName_;
    }
    AudioCaptureType captureType() const override { return AudioCaptureType::liveStream; }
    AudioCaptureState state() const override { return publisher_.state(); }

    void prepare() override { ++prepares_; }
    std::optional<double> secondsSinceFirstAudio() const override {
        std::lock_guard lock(mutex_);
        return firstAudioAgo_;
    }

    std::shared_ptr<AudioCaptureEventStream> start() override {
        std::lock_guard run(runMutex_);
        ++startCount_;
        if (!publisher_.state().allowsStart()) throw Error("A recording is already running.");
        std::optional<std::string> error;
        bool diskFull = false;
        {
            std::lock_guard lock(mutex_);
            error = startError_;
            diskFull = diskFull_;
            endedWhy_.reset();
        }
        if (diskFull) {
            publisher_.set(AudioCaptureState::failed(std::string(RecordingFiles::diskFullAtStart)));
            throw RecordingFiles::DiskFullError();
        }
        if (error) {
            publisher_.set(AudioCaptureState::failed(*error));
            throw Error(*error);
        }
        {
            std::lock_guard lock(mutex_);
            running_ = true;
            ranOnce_ = true;
        }
        auto stream = publisher_.openStream([this](std::uint64_t run) {
            std::lock_guard lock(runMutex_);
            if (publisher_.currentRun() == run) stopLocked();
        });
        publisher_.set(AudioCaptureState::streaming(0));
        return stream;
    }

    std::optional<std::filesystem::path> stop() override {
        std::lock_guard run(runMutex_);
        return stopLocked();
    }

protected:
    CaptureStatePublisher& publisher() { return publisher_; }

private:
    std::optional<std::filesystem::path> stopLocked() {
        ++stopCount_;
        std::optional<std::filesystem::path> file;
        {
            std::lock_guard lock(mutex_);
            running_ = false;
            if (ranOnce_) file = recordedFile_;
        }
        publisher_.finishRun(file ? AudioCaptureState::completed(*file) : AudioCaptureState::idle());
        return file;
    }

    std::string id_;
    mutable std::mutex mutex_;
    std::mutex runMutex_;
    std::string deviceName_;
    std::optional<std::string> startError_;
    bool diskFull_ = false;
    std::optional<std::string> endedWhy_;
    std::optional<std::filesystem::path> recordedFile_;
    std::optional<double> firstAudioAgo_;
    bool running_ = false;
    bool ranOnce_ = false;
    std::atomic<int> startCount_{0};
    std::atomic<int> stopCount_{0};
    std::atomic<int> prepares_{0};
    CaptureStatePublisher publisher_{this->stateDidChange};
};

} // namespace nembit::test
