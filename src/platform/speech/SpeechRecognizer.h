#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nembit {

class SpeechRecognitionRequest;

struct SpeechRecognitionResult {
    // The whole text of the request so far, formatted for reading.
    std::string formattedString;
    bool isFinal = false;
};

// Called on the recogniser's own thread with a result, an error sentence, or both absent.
using SpeechResultHandler =
    std::function<void(std::optional<SpeechRecognitionResult> result, std::optional<std::string> error)>;

class SpeechRecognitionTask {
public:
    virtual ~SpeechRecognitionTask() = default;
    // Stops recognising; the handler is not called once this returns.
    virtual void cancel() = 0;
};

// A speech recogniser for one language. A task ends after its final result:
// at the end of the request's audio, or when the speaker pauses.
class SpeechRecognizer {
public:
    virtual ~SpeechRecognizer() = default;
    virtual bool isAvailable() const = 0;
    virtual bool supportsOnDeviceRecognition() const = 0;
    virtual std::unique_ptr<SpeechRecognitionTask> recognitionTask(std::shared_ptr<SpeechRecognitionRequest> request,
                                                                   SpeechResultHandler handler) = 0;
};

} // namespace nembit
