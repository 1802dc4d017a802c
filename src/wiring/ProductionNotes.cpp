#include "wiring/ProductionNotes.h"

#include "base/Executor.h"
#include "library/NoteGenerator.h"

namespace nembit {

namespace {

constexpr const char* kNotesMissing = "Transcription and notes are not available in this build yet.";

// Leaves the recording as stored ("The notes have not been made yet.") and
// says why, so it ends "Saved with warnings" rather than pretending.
class NotesNotAvailable final : public NoteGenerator {
public:
    void generate(Request, Progress, std::function<void(Outcome)> done) override {
        Outcome outcome;
        outcome.problems.push_back(kNotesMissing);
        Executor::main().post([done = std::move(done), outcome = std::move(outcome)] { done(outcome); });
    }
    void transcribe(TranscribeRequest, Progress, std::function<void(Transcription)> done) override {
        Transcription transcription;
        transcription.problems.push_back(kNotesMissing);
        Executor::main().post([done = std::move(done), transcription = std::move(transcription)] { done(transcription); });
    }
    void writeNotes(Transcription transcription, NotesRequest, Progress, std::function<void(Outcome)> done) override {
        Outcome outcome;
        outcome.problems = std::move(transcription.problems);
        outcome.summarySkipped = true;
        Executor::main().post([done = std::move(done), outcome = std::move(outcome)] { done(outcome); });
    }
    void apply(const Outcome&, AudioRecordingSession&) const override {}
};

} // namespace

NoteGenerator& productionNotes() {
    static NotesNotAvailable notes;
    return notes;
}

} // namespace nembit
