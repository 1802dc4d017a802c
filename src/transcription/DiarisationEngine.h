#pragma once

#include "transcription/DiarisedSpan.h"

#include "base/Error.h"

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

namespace nembit {

class SpeakerDiariser;
struct SpeechTranscription;

class DiarisationError : public Error {
public:
    DiarisationError() : Error("The models for who said what could not be loaded.") {}
};

// Works out who said what in a recording transcribed on this computer: the diariser's turns,
// attached to the recogniser's words, become speaker spans. Calls may come from any thread;
// each runs on the caller's thread.
class DiarisationEngine {
public:
    // Makes the diariser; may throw, and then nothing is kept.
    using Factory = std::function<std::shared_ptr<SpeakerDiariser>()>;

    DiarisationEngine();
    explicit DiarisationEngine(Factory factory);
    static DiarisationEngine& shared();

    void prepare();
    bool isReady() const;
    void unload();
    // samples: 16 kHz mono; results: the recogniser's output for the same audio, with word times.
    // Throws MainLoopStopped soon after `stop` is requested or the app quits.
    std::vector<DiarisedSpan> diarise(const std::vector<float>& samples, const std::vector<SpeechTranscription>& results,
                                      std::stop_token stop = {});

    // Neighbours of the same speaker (or both without one) become one span.
    static std::vector<DiarisedSpan> mergeAdjacentSpans(const std::vector<DiarisedSpan>& spans);

private:
    Factory factory_;
    mutable std::mutex mutex_;
    std::shared_ptr<SpeakerDiariser> diariser_;
};

} // namespace nembit
