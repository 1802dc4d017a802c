#pragma once

#include "base/Executor.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nembit {

class DictationAudioEngine;
class SpeechRecognitionRequest;


// The audio side of quick dictation: runs the input engine on its own serial
// queue and sends each buffer to whichever recognition request is current.
class DictationAudio {
public:
    static constexpr const char* kQueueLabel = "com.nembit.mac.dictation.audio";
    static constexpr const char* kNoInputSentence = "No microphone input is available right now.";

    explicit DictationAudio(std::shared_ptr<DictationAudioEngine> engine);
    ~DictationAudio();
    DictationAudio(const DictationAudio&) = delete;
    DictationAudio& operator=(const DictationAudio&) = delete;

    DictationAudioEngine& engine() { return *engine_; }

    // Makes `request` current and starts the engine. `done` runs on the main
    // executor with nothing on success or the failure's sentence.
    void start(std::shared_ptr<SpeechRecognitionRequest> request,
               std::function<void(std::optional<std::string> error)> done);
    // Makes `request` current without touching the engine.
    void use(std::shared_ptr<SpeechRecognitionRequest> request, std::function<void()> done);
    // Stops the engine, removes the tap and forgets the request.
    void stop(std::function<void()> done);

private:
    struct Current;
    std::shared_ptr<DictationAudioEngine> engine_;
    std::shared_ptr<Current> current_;
    SerialQueue queue_{kQueueLabel}; // last: drained before the rest goes
};

} // namespace nembit
