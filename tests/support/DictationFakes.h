/*
 * Replaces the audio input and the speech recogniser of dictation with objects the test drives by
 * hand. Samples given to `feed` go to the installed tap, and results given to a Task go to the
 * handler that came with the recognition request. Both calls run on the calling thread and return
 * after the callback has finished.
 */
#pragma once

#include "base/Error.h"
#include "platform/audio/DictationAudioEngine.h"
#include "platform/speech/SpeechRecognitionRequest.h"
#include "platform/speech/SpeechRecognizer.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace nembit::test {

// An input that records what is asked of it; tests push samples through its tap.
class FakeDictationEngine final : public DictationAudioEngine {
public:
    double rate = 16000;
    std::string startFailure;

    double inputSampleRate() override { return rate; }
    void installTap(Tap tap) override {
        std::lock_guard lock(mutex_);
        tap_ = std::move(tap);
    }
    void removeTap() override {
        std::lock_guard lock(mutex_);
        tap_ = nullptr;
    }
    void start() override {
        // A failing start throws before the count and the flag change, so `starts` counts
        // successful starts only.
        if (!startFailure.empty()) throw Error(startFailure);
        ++starts;
        running = true;
    }
    // The tap stays installed; only removeTap clears it.
    void stop() override { running = false; }
    bool hasTap() const {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(tap_);
    }
    // The lock is held while the tap runs, so removeTap cannot return in the middle of a call. The
    // tap must therefore not call installTap, removeTap or hasTap itself, as the mutex is not
    // recursive. Samples fed without a tap are dropped.
    void feed(std::span<const std::int16_t> samples) {
        std::lock_guard lock(mutex_);
        if (tap_) tap_(samples);
    }

    std::atomic<int> starts{0};
    std::atomic<bool> running{false};

private:
    mutable std::mutex mutex_;
    Tap tap_;
};

// A recogniser whose tasks report what the test tells them to.
class FakeRecognizer final : public SpeechRecognizer {
public:
    struct Task {
        std::shared_ptr<SpeechRecognitionRequest> request;
        SpeechResultHandler handler;
        bool cancelled = false;
        // `cancelled` is not looked at here, so a test can still send a late result after
        // cancellation.
        void say(const std::string& text, bool isFinal = false) { handler(SpeechRecognitionResult{text, isFinal}, {}); }
        void failWith(const std::string& error) { handler(std::nullopt, error); }
    };

    bool available = true;
    bool onDevice = true;
    std::vector<std::shared_ptr<Task>> tasks; // kept after their owner lets go

    bool isAvailable() const override { return available; }
    bool supportsOnDeviceRecognition() const override { return onDevice; }
    std::unique_ptr<SpeechRecognitionTask> recognitionTask(std::shared_ptr<SpeechRecognitionRequest> request,
                                                           SpeechResultHandler handler) override {
        auto task = std::make_shared<Task>();
        task->request = std::move(request);
        task->handler = std::move(handler);
        // The list and the returned handle share the task, so the test can read `cancelled` after
        // the handle is destroyed.
        tasks.push_back(task);
        struct Handle final : SpeechRecognitionTask {
            std::shared_ptr<Task> task;
            void cancel() override { task->cancelled = true; }
        };
        auto handle = std::make_unique<Handle>();
        handle->task = task;
        return handle;
    }
};

} // namespace nembit::test
