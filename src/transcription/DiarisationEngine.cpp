/*
 * Turns a recogniser's timed words and a diariser's speaker turns into labelled spans of text. The
 * diariser is made on first use, shared by all callers and dropped by unload(). The mutex guards
 * only the pointer to it, so neither making it nor running it blocks isReady() or unload().
 * diarise() prepares the diariser, attaches words to turns one transcription at a time, then
 * merges neighbours over the whole list.
 */
#include "transcription/DiarisationEngine.h"

#include "base/Text.h"
#include "platform/speech/SpeechDecodingOptions.h"
#include "platform/speech/diarisation/SpeakerDiariser.h"

namespace nembit {

DiarisationEngine::DiarisationEngine() : DiarisationEngine([] { return std::make_shared<SpeakerDiariser>(); }) {}
DiarisationEngine::DiarisationEngine(Factory factory) : factory_(std::move(factory)) {}

DiarisationEngine& DiarisationEngine::shared() {
    static DiarisationEngine engine;
    return engine;
}

void DiarisationEngine::prepare() {
    {
        std::lock_guard lock(mutex_);
        if (diariser_) return;
    }
    // Made outside the lock, as creation may take long; the last one made stays.
    auto made = factory_();
    std::lock_guard lock(mutex_);
    if (made) diariser_ = std::move(made);
}

bool DiarisationEngine::isReady() const {
    std::lock_guard lock(mutex_);
    return diariser_ != nullptr;
}

void DiarisationEngine::unload() {
    std::lock_guard lock(mutex_);
    diariser_.reset();
}

std::vector<DiarisedSpan> DiarisationEngine::diarise(const std::vector<float>& samples,
                                                     const std::vector<SpeechTranscription>& results,
                                                     std::stop_token stop) {
    prepare();
    std::shared_ptr<SpeakerDiariser> diariser;
    {
        std::lock_guard lock(mutex_);
        // This copy keeps the diariser alive through the run below, even if another thread calls
        // unload() meanwhile.
        diariser = diariser_;
    }
    if (!diariser) throw DiarisationError();
    const std::vector<SpeakerTurn> turns = diariser->diarise(samples, std::move(stop));
    std::vector<DiarisedSpan> spans;
    for (const SpeechTranscription& result : results) {
        std::vector<DiarisedWord> words;
        for (const SpeechSegment& segment : result.segments)
            for (const SpeechWordTiming& w : segment.words) words.push_back({w.word, w.start, w.end});
        for (const DiarisedSegment& segment : SpeakerDiariser::attach(turns, words)) {
            std::string joined;
            // Words are joined with nothing between them, so the spacing must come from the word
            // texts themselves.
            for (const DiarisedWord& w : segment.words) joined += w.text;
            std::string text = text::trimmed(joined);
            // Text that is not empty also proves the segment has a word, which front() and back()
            // below rely on.
            if (text.empty()) continue;
            DiarisedSpan span;
            if (segment.speakers.size() == 1) span.speakerIndex = segment.speakers.front();
            span.start = double(segment.words.front().start);
            span.end = double(segment.words.back().end);
            span.text = std::move(text);
            spans.push_back(std::move(span));
        }
    }
    return mergeAdjacentSpans(spans);
}

std::vector<DiarisedSpan> DiarisationEngine::mergeAdjacentSpans(const std::vector<DiarisedSpan>& spans) {
    std::vector<DiarisedSpan> out;
    for (const DiarisedSpan& span : spans) {
        // Two empty indexes compare equal, so unattributed neighbours merge too. Speaker 0 at 0-2
        // s and again at 2-3 s gives one span of 0-3 s, while speakers 0, 1, 0 stay three spans.
        if (!out.empty() && out.back().speakerIndex == span.speakerIndex) {
            out.back().end = span.end;
            out.back().text += " " + span.text;
        } else {
            out.push_back(span);
        }
    }
    return out;
}

} // namespace nembit
