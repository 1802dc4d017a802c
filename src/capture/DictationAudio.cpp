/*
 * Feeds microphone buffers to the current speech request while requests come and go. Engine
 * control is posted to one serial queue, so start, use and stop take effect in the order they were
 * called, and their callbacks go to the main executor. The tap shares only the Current holder with
 * that queue, which lets use() redirect audio without a restart.
 */
#include "capture/DictationAudio.h"

#include "platform/audio/DictationAudioEngine.h"
#include "platform/speech/SpeechRecognitionRequest.h"

#include <atomic>

namespace nembit {

// The request the tap feeds. Swapped atomically, so a buffer goes whole to
// either the old request or the new one.
struct DictationAudio::Current {
    std::atomic<std::shared_ptr<SpeechRecognitionRequest>> request;
};

namespace {

void onMain(std::function<void()> work) {
    if (work) Executor::main().post(std::move(work));
}

} // namespace

DictationAudio::DictationAudio(std::shared_ptr<DictationAudioEngine> engine)
    : engine_(std::move(engine)), current_(std::make_shared<Current>()) {}

// The last job captures the engine and holder themselves, not `this`. Earlier jobs do use `this`,
// which holds because queue_ is the first member destroyed.
DictationAudio::~DictationAudio() {
    queue_.post([engine = engine_, current = current_] {
        engine->stop();
        engine->removeTap();
        current->request.store(nullptr);
    });
}

void DictationAudio::start(std::shared_ptr<SpeechRecognitionRequest> request,
                              std::function<void(std::optional<std::string> error)> done) {
    queue_.post([this, request = std::move(request), done = std::move(done)]() mutable {
        // Stored before the engine starts, so the first buffer already has a target. Stopping and
        // removing the tap next lets start() follow an earlier start().
        current_->request.store(std::move(request));
        engine_->stop();
        engine_->removeTap();
        std::optional<std::string> failure;
        if (!(engine_->inputSampleRate() > 0)) {
            failure = kNoInputSentence;
        } else {
            // The weak pointer keeps an installed tap from holding the request holder alive.
            std::weak_ptr<Current> weak = current_;
            engine_->installTap([weak](std::span<const std::int16_t> samples) {
                if (auto current = weak.lock()) {
                    // load() returns an owning pointer, so the request lives until append()
                    // returns even if it is swapped meanwhile.
                    if (auto target = current->request.load()) target->append(samples);
                }
            });
            try {
                engine_->start();
            } catch (const std::exception& error) {
                engine_->removeTap();
                failure = error.what();
            }
        }
        // done is wrapped here, so the empty check in onMain() does not cover it: start() needs a
        // callable one, while use() and stop() accept an empty one.
        onMain([done = std::move(done), failure = std::move(failure)] { done(failure); });
    });
}

void DictationAudio::use(std::shared_ptr<SpeechRecognitionRequest> request, std::function<void()> done) {
    queue_.post([this, request = std::move(request), done = std::move(done)]() mutable {
        current_->request.store(std::move(request));
        onMain(std::move(done));
    });
}

void DictationAudio::stop(std::function<void()> done) {
    queue_.post([this, done = std::move(done)]() mutable {
        // The request is cleared last, so buffers that arrive while the engine is stopping still
        // have a target.
        engine_->stop();
        engine_->removeTap();
        current_->request.store(nullptr);
        onMain(std::move(done));
    });
}

} // namespace nembit
