#include "transcription/SpeechFileTranscriber.h"

#include "base/QuitStop.h"
#include "platform/audio/MonoResampler.h"
#include "platform/audio/AudioFileReader.h"
#include "platform/speech/PocketSphinxRecognizer.h"
#include "platform/speech/SpeechAuthorisation.h"
#include "platform/speech/SpeechRecognitionRequest.h"
#include "transcription/OneShotGate.h"
#include "transcription/SpeechAuthorisationDecision.h"
#include "transcription/WhisperEngineError.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <future>

namespace nembit {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReadFrames = 16384;

// Turns the recogniser's callbacks into one result, delivered exactly once:
// a final result usually arrives first and a later end-of-task call is ignored.
class SpeechTaskBridge {
public:
    std::future<SystemSpeechTranscriber::Result> future() { return promise_.get_future(); }
    // The result (or the failure) is in: no more audio can change it.
    bool isDone() const { return done_; }

    void onResult(std::optional<SpeechRecognitionResult> result, std::optional<std::string> error) {
        if (result && result->isFinal) {
            SystemSpeechTranscriber::Result output;
            output.text = result->formattedString;
            for (const auto& segment : result->segments)
                output.words.push_back({segment.substring, segment.timestamp, segment.timestamp + segment.duration,
                                        segment.confidence});
            return finish([&] { promise_.set_value(std::move(output)); });
        }
        if (error) {
            return finish([&] {
                promise_.set_exception(std::make_exception_ptr(Error(std::move(*error))));
            });
        }
        if (!result) finish([&] { promise_.set_exception(std::make_exception_ptr(WhisperEngineError::speechEndedWithoutResult())); });
    }

    // Stopped: the result is given up on, whatever the recogniser still does.
    void abandon() {
        finish([&] { promise_.set_exception(std::make_exception_ptr(MainLoopStopped())); });
    }

private:
    template <typename Deliver>
    void finish(Deliver deliver) {
        if (!gate_.claim()) return;
        deliver();
        done_ = true;
    }

    OneShotGate gate_;
    std::atomic<bool> done_{false};
    std::promise<SystemSpeechTranscriber::Result> promise_;
};

// Decodes the file to 16 kHz mono samples, its channels mixed down, and hands them to the request as it goes,
// until the file ends or `wanted` says no more (a recogniser that has already failed reads nothing more).
// False when the file does not open as audio.
bool feed(const fs::path& file, SpeechRecognitionRequest& request, const std::function<bool()>& wanted) {
    AudioFileReader reader(file);
    if (!reader.isOpen()) return false;
    auto resampler = MonoResampler::make(reader.info().sampleRate, 1);
    if (!resampler) return false;
    std::vector<float> input(kReadFrames), output(resampler->maxOutputFrames(kReadFrames) + 1024);
    std::vector<std::int16_t> samples;
    auto append = [&](long made) {
        if (made <= 0) return;
        samples.resize(static_cast<std::size_t>(made));
        for (long i = 0; i < made; ++i)
            samples[static_cast<std::size_t>(i)] =
                static_cast<std::int16_t>(std::lround(std::clamp(output[static_cast<std::size_t>(i)], -1.0f, 1.0f) * 32767.0f));
        request.append(samples);
    };
    // Every channel is heard: a voice on the second channel of a call counts as much as the first.
    const float mix = 1.0f / static_cast<float>(std::max(1, reader.info().channelCount));
    while (wanted()) {
        const std::size_t got = reader.readSummedChannels(input.data(), input.size());
        if (got == 0) break;
        for (std::size_t i = 0; i < got; ++i) input[i] *= mix;
        append(resampler->convert(input.data(), got, output));
    }
    append(resampler->drain(output));
    request.endAudio();
    return true;
}

} // namespace

SpeechFileTranscriber::SpeechFileTranscriber(Dependencies dependencies) : deps_(std::move(dependencies)) {}

SpeechFileTranscriber::Dependencies SpeechFileTranscriber::live() {
    return {[](std::string_view locale) -> std::unique_ptr<SpeechRecognizer> {
                return PocketSphinxRecognizer::make(locale);
            },
            [] { return SpeechAuthorisation::currentStatus(); }};
}

SystemSpeechTranscriber::Result SpeechFileTranscriber::transcribe(const fs::path& file,
                                                                  const std::string& localeIdentifier,
                                                                  std::stop_token stop) {
    const QuitStop quit(std::move(stop));
    const auto decision = SpeechAuthorisation::decision(deps_.authorisation());
    if (!decision.proceeds()) throw WhisperEngineError::speechNotAuthorised(*decision.refusal);

    std::unique_ptr<SpeechRecognizer> recognizer = deps_.makeRecognizer(localeIdentifier);
    if (!recognizer) recognizer = deps_.makeRecognizer("en-US");
    if (!recognizer || !recognizer->isAvailable()) throw WhisperEngineError::pipelineNotReady();

    auto request = std::make_shared<SpeechRecognitionRequest>();
    request->requiresOnDeviceRecognition = true;
    request->shouldReportPartialResults = false;
    request->recognisesWholeAudio = true;
    auto bridge = std::make_shared<SpeechTaskBridge>();
    auto result = bridge->future();
    auto task = recognizer->recognitionTask(request, [bridge](std::optional<SpeechRecognitionResult> r,
                                                              std::optional<std::string> e) {
        bridge->onResult(std::move(r), std::move(e));
    });
    // A stop ends the wait and the reading at once; the task, dropped on the way out, stops the
    // recogniser within its next step.
    const std::stop_callback giveUp(quit.token(), [bridge] { bridge->abandon(); });
    if (!feed(file, *request, [&bridge] { return !bridge->isDone(); })) {
        task->cancel();
        throw Error("The recording could not be read for speech recognition.");
    }
    return result.get();
}

} // namespace nembit
