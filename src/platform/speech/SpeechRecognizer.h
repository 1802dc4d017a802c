#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nembit {

class SpeechRecognitionRequest;

// One recognised word of a result, with its place in the audio.
struct SpeechRecognitionSegment {
    // The word as it stands in the formatted text.
    std::string substring;
    // Seconds from the start of the request's audio.
    double timestamp = 0;
    double duration = 0;
    // 0 to 1.
    float confidence = 0;
};

struct SpeechRecognitionResult {
    // The whole text of the request so far, formatted for reading.
    std::string formattedString;
    bool isFinal = false;
    // The words of a final result, in order; empty in partial results.
    std::vector<SpeechRecognitionSegment> segments{};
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
