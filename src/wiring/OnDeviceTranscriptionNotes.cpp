#include "wiring/OnDeviceTranscriptionNotes.h"

#include "app/AppSettings.h"
#include "app/PlatformWording.h"
#include "app/SpokenLanguage.h"
#include "base/Executor.h"
#include "library/AudioRecordingSession.h"
#include "transcription/OnDeviceSpeechEngine.h"
#include "transcription/TranscriptionModelWait.h"

#include <atomic>
#include <cmath>

namespace nembit {

namespace {
constexpr const char* kNotesMissing = "Notes are not available in this build yet.";
constexpr const char* kEngineMissing = "This transcription engine is not available in this build yet: choose transcription on this computer.";
} // namespace

OnDeviceTranscriptionNotes::OnDeviceTranscriptionNotes(OnDeviceSpeechEngine& engine, AppSettings& settings,
                                                       Executor& background)
    : engine_(engine), settings_(settings), background_(background) {}

void OnDeviceTranscriptionNotes::generate(Request request, Progress report, std::function<void(Outcome)> done) {
    if (settings_.transcriptionEngineMode() != TranscriptionEngineMode::onDeviceWhisper) {
        Outcome outcome;
        outcome.problems = {kEngineMissing, kNotesMissing};
        outcome.summarySkipped = true;
        Executor::main().post([done = std::move(done), outcome = std::move(outcome)] { done(outcome); });
        return;
    }
    const SpokenLanguage language = settings_.spokenLanguageEntry();
    const std::string locale = settings_.speechLocaleCode();
    const TranscriptionQuality quality = settings_.effectiveTranscriptionQuality();
    const bool diarise = settings_.speakerDiarisation();
    const std::string device(PlatformWording::deviceName);
    if (report)
        report(diarise ? "Transcribing on this " + device + " and working out who said what\u2026"
                       : "Transcribing on this " + device + "\u2026");
    background_.post([this, request = std::move(request), report, done = std::move(done), language, locale, quality,
                      diarise] {
        Outcome outcome;
        // Whole percents only, so a download does not flood the main thread.
        auto lastPercent = std::make_shared<std::atomic<int>>(-1);
        const std::string displayName = quality == TranscriptionQuality::accurate ? "accurate" : "fast";
        auto progress = [report, lastPercent, displayName](double fraction) {
            const int percent = std::isfinite(fraction) ? int(fraction * 100) : 0;
            if (!report || lastPercent->exchange(percent) == percent) return;
            TranscriptionModelWait::showDownloadProgress(report, displayName, fraction);
        };
        try {
            OnDeviceTranscript t = engine_.transcribeWithSpeakers(request.audioFile, {}, locale, language, diarise,
                                                                  quality, progress);
            outcome.transcript = t.text;
            outcome.timestamps = std::move(t.words);
            for (const DiarisedSpan& span : t.spans)
                outcome.speakers.push_back(SpeakerSegment::make(
                    Uuid::random(), span.label(),
                    span.speakerIndex ? "S" + std::to_string(*span.speakerIndex + 1) : std::string("?"), span.start,
                    span.end, span.text));
            if (t.speakerNote) outcome.problems.push_back(*t.speakerNote);
            if (auto dropped = DictationCleanup::SpeechGate::droppedSummary(t.dropped))
                outcome.problems.push_back(*dropped);
        } catch (const std::exception& e) {
            outcome.problems.push_back(e.what());
        }
        if (request.writeNotes) outcome.problems.push_back(kNotesMissing);
        outcome.summarySkipped = true;
        Executor::main().post([done, outcome = std::move(outcome)] { done(outcome); });
    });
}

void OnDeviceTranscriptionNotes::apply(const Outcome& outcome, AudioRecordingSession& recording) const {
    if (outcome.transcript.empty() && !outcome.timestamps) return;
    recording.transcriptText = outcome.transcript;
    recording.wordTimestamps = outcome.timestamps;
    if (!outcome.speakers.empty()) recording.speakerSegments = outcome.speakers;
}

} // namespace nembit
