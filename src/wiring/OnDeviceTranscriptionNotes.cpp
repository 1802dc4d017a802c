/*
 * Turns a recording's audio into a transcript with the on-device engine and packs it into an
 * outcome without notes. Both generate and transcribe end in transcribeHere, which reads the
 * settings, runs the engine on the background executor and posts the result to the main one;
 * transcribe may first wait for the model and then for a permit from the gate. Engine failures
 * travel as problem texts inside the result, and apply copies a finished outcome into the
 * recording.
 */
#include "wiring/OnDeviceTranscriptionNotes.h"

#include "app/AppSettings.h"
#include "app/PlatformWording.h"
#include "app/SpokenLanguage.h"
#include "app/TranscriptionQuality.h"
#include "base/Executor.h"
#include "library/AudioRecordingSession.h"
#include "transcription/OnDeviceSpeechEngine.h"
#include "transcription/TranscriptionModelWait.h"
#include "transcription/TranscriptionQueue.h"

#include <atomic>
#include <cmath>

namespace nembit {

namespace {
constexpr const char* kNotesMissing = "Notes are not available in this build yet.";
constexpr const char* kEngineMissing = "This transcription engine is not available in this build yet: choose transcription on this computer.";

std::string qualityWord(TranscriptionQuality quality) {
    return quality == TranscriptionQuality::accurate ? "accurate" : "fast";
}
} // namespace

OnDeviceTranscriptionNotes::OnDeviceTranscriptionNotes(OnDeviceSpeechEngine& engine, AppSettings& settings,
                                                       Executor& background)
    : engine_(engine), settings_(settings), background_(background) {}

// Goes straight to transcribeHere, without the model wait and the gate that transcribe can use.
void OnDeviceTranscriptionNotes::generate(Request request, Progress report, std::function<void(Outcome)> done) {
    const bool notesAsked = request.writeNotes;
    transcribeHere(request.audioFile, report,
                   [this, notesAsked, done = std::move(done)](Transcription transcription) {
                       done(outcomeOf(std::move(transcription), notesAsked));
                   });
}

void OnDeviceTranscriptionNotes::transcribe(TranscribeRequest request, Progress report,
                                            std::function<void(Transcription)> done) {
    // In another engine mode transcribeHere only answers with a problem, so there is no model to
    // wait for. Without a model wait the gate is not used either.
    if (settings_.transcriptionEngineMode() != TranscriptionEngineMode::onDeviceWhisper || !request.modelWait) {
        transcribeHere(request.audioFile, std::move(report), std::move(done));
        return;
    }
    const TranscriptionQuality quality = settings_.effectiveTranscriptionQuality();
    // The model depends on both the spoken language and the quality, so both are settled before
    // the wait begins.
    const std::string model = transcriptionQuality::modelName(settings_.spokenLanguageEntry().whisperCode, quality);
    auto gate = request.gate;
    auto audio = request.audioFile;
    request.modelWait->wait(
        model, qualityWord(quality), report,
        [this, gate, audio, report, done = std::move(done)](bool mayGoAhead) mutable {
            // A wait that ends without leave to go on gives a result marked interrupted, with no
            // problem text, so the caller can tell it from a failed transcription.
            if (!mayGoAhead) {
                Transcription interrupted;
                interrupted.interrupted = true;
                done(std::move(interrupted));
                return;
            }
            if (!gate) {
                transcribeHere(audio, report, std::move(done));
                return;
            }
            // Expects the permit to be held already and gives it back once the transcription has
            // answered, so it must start only after a successful tryAcquire or from acquire.
            auto run = [this, gate, audio, report, done = std::move(done)]() mutable {
                transcribeHere(audio, report, [gate, done = std::move(done)](Transcription t) {
                    // Released before done, so the permit is free again whatever done goes on to
                    // do.
                    gate->release();
                    done(std::move(t));
                });
            };
            // Tried first without waiting, so the waiting text appears only when another holder
            // really keeps this one back.
            if (gate->tryAcquire()) {
                run();
                return;
            }
            if (report) report(TranscriptionQueue::waitingText);
            gate->acquire(std::move(run));
        });
}

void OnDeviceTranscriptionNotes::transcribeHere(const std::filesystem::path& audio, Progress report,
                                                std::function<void(Transcription)> done) {
    // Checked here as well, because generate comes here directly and the mode may have changed
    // while transcribe was waiting.
    if (settings_.transcriptionEngineMode() != TranscriptionEngineMode::onDeviceWhisper) {
        Transcription transcription;
        transcription.problems = {kEngineMissing};
        // Posted rather than called, so done arrives through the main executor just as it does
        // after a real transcription.
        Executor::main().post([done = std::move(done), transcription = std::move(transcription)] { done(transcription); });
        return;
    }
    // The settings are read before the job is posted and captured by value, so the background
    // thread does not touch them and a later change does not affect a job already queued.
    const SpokenLanguage language = settings_.spokenLanguageEntry();
    const std::string locale = settings_.speechLocaleCode();
    const TranscriptionQuality quality = settings_.effectiveTranscriptionQuality();
    const bool diarise = settings_.speakerDiarisation();
    // The user's custom words prime the recogniser.
    const std::vector<std::string> vocabulary = settings_.customWords();
    const std::string device(PlatformWording::deviceName);
    if (report)
        report(diarise ? "Transcribing on this " + device + " and working out who said what\u2026"
                       : "Transcribing on this " + device + "\u2026");
    // The job reaches the engine through this, so this object must outlive every job it posts.
    background_.post([this, audio, report, done = std::move(done), language, locale, quality, diarise, vocabulary] {
        Transcription transcription;
        transcription.vocabulary = vocabulary;
        // Whole percents only, so a download does not flood the main thread.
        auto lastPercent = std::make_shared<std::atomic<int>>(-1);
        const std::string displayName = qualityWord(quality);
        auto progress = [report, lastPercent, displayName](double fraction) {
            // Fractions of 0.254 and 0.259 both give 25, so the second is dropped. The last
            // percent starts at -1, which lets a first 0 through, and a fraction that is not
            // finite counts as 0.
            const int percent = std::isfinite(fraction) ? int(fraction * 100) : 0;
            if (!report || lastPercent->exchange(percent) == percent) return;
            TranscriptionModelWait::showDownloadProgress(report, displayName, fraction);
        };
        try {
            OnDeviceTranscript t = engine_.transcribeWithSpeakers(audio, vocabulary, locale, language, diarise, quality, progress);
            transcription.transcript = t.text;
            transcription.timestamps = std::move(t.words);
            // Speaker indexes start at zero and the short codes at one: index 0 becomes S1 and
            // index 2 becomes S3, while a span without a speaker gets a question mark.
            for (const DiarisedSpan& span : t.spans)
                transcription.speakers.push_back(SpeakerSegment::make(
                    Uuid::random(), span.label(),
                    span.speakerIndex ? "S" + std::to_string(*span.speakerIndex + 1) : std::string("?"), span.start,
                    span.end, span.text));
            // A problem does not mean failure: the speaker note and the summary of dropped speech
            // are reported beside a transcript that is kept.
            if (t.speakerNote) transcription.problems.push_back(*t.speakerNote);
            if (auto dropped = DictationCleanup::SpeechGate::droppedSummary(t.dropped))
                transcription.problems.push_back(*dropped);
        } catch (const std::exception& e) {
            // Caught here so that done is still called, which is also what gives a gate permit
            // back after a failure.
            transcription.problems.push_back(e.what());
        }
        Executor::main().post([done, transcription = std::move(transcription)] { done(transcription); });
    });
}

void OnDeviceTranscriptionNotes::writeNotes(Transcription transcription, NotesRequest request, Progress,
                                            std::function<void(Outcome)> done) {
    // Here autoSummarize says whether notes were wanted, so the text about missing notes is added
    // only then.
    Outcome outcome = outcomeOf(std::move(transcription), request.autoSummarize);
    Executor::main().post([done = std::move(done), outcome = std::move(outcome)] { done(outcome); });
}

NoteGenerator::Outcome OnDeviceTranscriptionNotes::outcomeOf(Transcription transcription, bool notesAsked) const {
    Outcome outcome;
    outcome.transcript = std::move(transcription.transcript);
    outcome.timestamps = std::move(transcription.timestamps);
    outcome.speakers = std::move(transcription.speakers);
    outcome.problems = std::move(transcription.problems);
    if (notesAsked) outcome.problems.push_back(kNotesMissing);
    // Set whether or not notes were asked for, since no summary is written in either case.
    outcome.summarySkipped = true;
    return outcome;
}

void OnDeviceTranscriptionNotes::apply(const Outcome& outcome, AudioRecordingSession& recording) const {
    // With neither text nor timestamps, as after an engine failure, the recording keeps the
    // transcript it had.
    if (outcome.transcript.empty() && !outcome.timestamps) return;
    recording.transcriptText = outcome.transcript;
    recording.wordTimestamps = outcome.timestamps;
    // Earlier speaker segments are replaced only by new ones; an outcome without speakers leaves
    // them in place.
    if (!outcome.speakers.empty()) recording.speakerSegments = outcome.speakers;
}

} // namespace nembit
