/*
 * Binds the queue's operations to the recording store, the tracker, the settings and the note
 * generator. For one recording, transcribe yields a transcription, writeNotes saves it, measures
 * the waveform and asks for the notes, and finish stores both results. The steps share no
 * recording pointer: each looks the recording up by id again, because it can change or vanish
 * between them. A missing recording still runs through to the callbacks, so a job does not hang.
 */
#include "transcription/TranscriptionQueueWork.h"

#include "app/AppSettings.h"
#include "base/Executor.h"
#include "library/AudioRecordingSession.h"
#include "library/ProcessingTracker.h"
#include "library/RecordingStore.h"
#include "platform/audio/AudioWaveform.h"

#include <filesystem>

namespace nembit {

// The operations capture these four objects by reference, so the objects must outlive the returned
// value and its copies. Only effective is moved in.
TranscriptionQueueWork TranscriptionQueueWork::live(RecordingStore& store, ProcessingTracker& tracker,
                                                    AppSettings& settings, NoteGenerator& notes,
                                                    EffectiveMode effective) {
    TranscriptionQueueWork work;
    work.transcribe = [&store, &notes](const TranscriptionQueueItem& item, std::shared_ptr<NoteGenerator::Gate> gate,
                                       std::shared_ptr<NoteGenerator::ModelWait> modelWait, Progress report,
                                       std::function<void(NoteGenerator::Transcription)> done) {
        const AudioRecordingSession* recording = store.recording(item.recordingId);
        if (!recording) {
            // Its notes are written for nothing and its finish finds no recording.
            done(NoteGenerator::Transcription{});
            return;
        }
        // Gate, model wait and both callbacks are handed on untouched, so progress and the result
        // reach the queue straight from the note generator.
        NoteGenerator::TranscribeRequest request;
        request.audioFile = recording->localAudioURL;
        request.gate = std::move(gate);
        request.modelWait = std::move(modelWait);
        notes.transcribe(std::move(request), std::move(report), std::move(done));
    };
    // Lives as long as the queue's copy of these operations: a measure that ends after the queue has gone
    // asks for nothing.
    auto alive = std::make_shared<int>(0);
    work.writeNotes = [&store, &settings, &notes, alive](const TranscriptionQueueItem& item,
                                                         NoteGenerator::Transcription transcription, Progress report,
                                                         std::function<void(NoteGenerator::Outcome, Waveform)> done) {
        std::optional<std::filesystem::path> audio;
        if (const auto* held = store.recording(item.recordingId)) {
            audio = held->localAudioURL;
            // Saved before the notes are asked for, so a quit, crash or failure meanwhile keeps it.
            AudioRecordingSession recording = *held;
            // The stored recording is read-only here, so the change is made on a copy, which
            // update() then writes back.
            notes.applyTranscription(transcription, recording);
            store.update(recording);
        }
        // The notes are asked for last and stored the moment they come, so the note pipeline follows a
        // template picked while they are written until they are stored.
        auto ask = [&settings, &notes, theme = item.theme, audio, report,
                    done = std::move(done)](NoteGenerator::Transcription transcription, Waveform waveform) {
            // The automatic summary setting is read at this point, after the waveform has been
            // measured, so a change made during the measuring still counts. The theme was copied
            // from the item earlier.
            NoteGenerator::NotesRequest request;
            if (audio) request.audioFile = *audio;
            request.templateName = theme;
            request.autoSummarize = settings.autoSummarize();
            // The waveform travels inside the callback, so that done receives it together with the
            // outcome and finish can store both in one update.
            notes.writeNotes(std::move(transcription), std::move(request), report,
                             [done, waveform = std::move(waveform)](NoteGenerator::Outcome outcome) {
                                 done(std::move(outcome), waveform);
                             });
        };
        // With no recording there is no file to measure, so the notes are asked for at once and
        // without a waveform.
        if (!audio) {
            ask(std::move(transcription), std::nullopt);
            return;
        }
        // Reading the whole file stays off the main thread.
        std::weak_ptr<int> living = alive;
        // Only a weak reference goes along, so a running measurement does not itself keep the
        // token alive. The path is captured by value, as the store's recording may be gone by the
        // time the file is read.
        Executor::background().post([living, audio, transcription = std::move(transcription),
                                     ask = std::move(ask)]() mutable {
            Waveform waveform = measureWaveform(*audio, kOverviewWaveformBuckets);
            Executor::main().post([living, transcription = std::move(transcription), waveform = std::move(waveform),
                                   ask = std::move(ask)]() mutable {
                // Checked back on the main thread, just before the notes are asked for. If the
                // token is gone, the waveform is dropped and done is not called.
                if (!living.expired()) ask(std::move(transcription), std::move(waveform));
            });
        });
    };
    work.finish = [&store, &notes](const TranscriptionQueueItem& item, const NoteGenerator::Outcome& outcome,
                                   const Waveform& waveform) {
        // Looked up afresh rather than reusing the copy from writeNotes, so edits made while the
        // notes were written are kept. A recording deleted meanwhile is left alone.
        const AudioRecordingSession* held = store.recording(item.recordingId);
        if (!held) return;
        AudioRecordingSession recording = *held;
        notes.applyNotes(outcome, recording);
        // A missing waveform leaves the samples already stored as they are.
        if (waveform) recording.waveformSamples = waveform;
        store.update(recording);
    };
    work.isReady = [&store](const Uuid& id) {
        const auto* recording = store.recording(id);
        // With an error code, exists() returns false on a file system error instead of throwing,
        // so an unreadable path counts as not ready.
        std::error_code ec;
        return recording && std::filesystem::exists(recording->localAudioURL, ec);
    };
    work.hasNotes = [&store](const Uuid& id) {
        const auto* recording = store.recording(id);
        // A transcript that is present but empty counts as none.
        return recording && recording->transcriptText && !recording->transcriptText->empty();
    };
    work.track = [&tracker](const Uuid& id, const std::optional<std::string>& text) {
        if (text)
            tracker.setStage(*text, id);
        else
            tracker.clearStage(id);
    };
    // Read from the settings on each call, so a new limit applies without building the operations
    // again.
    work.limit = [&settings] { return settings.simultaneousTranscriptions(); };
    work.runs = &tracker;
    work.onDevice = [&settings, effective = std::move(effective)] {
        // Without an effective function the chosen mode decides. With one, its result does: a
        // chosen cloud mode that it maps to onDeviceWhisper gives true.
        const TranscriptionEngineMode chosen = settings.transcriptionEngineMode();
        return (effective ? effective(chosen) : chosen) == TranscriptionEngineMode::onDeviceWhisper;
    };
    return work;
}

} // namespace nembit
