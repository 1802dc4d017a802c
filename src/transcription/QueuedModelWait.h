#pragma once

#include "library/NoteGenerator.h"
#include "transcription/TranscriptionModelWaitState.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace nembit {

class Executor;
class TranscriptionModelWait;

// What a queued job hands the transcription step: the queue's wait for the on-device model, run
// off the main thread, its states passed to `changed` and shown as the job's progress.
// A wait that gave up lets the transcription go on, but the model is not taken as ready: the
// engine fetches it with its check when it loads, and falls back when it is still missing.
class QueuedModelWait final : public NoteGenerator::ModelWait {
public:
    using Changed = std::function<void(std::optional<TranscriptionModelWaitState>)>;

    QueuedModelWait(std::shared_ptr<TranscriptionModelWait> model, Changed changed, std::stop_token stop,
                    Executor& background);

    // `done` runs on the main thread: false once the job was withdrawn.
    void wait(const std::string& model, const std::string& displayName, NoteGenerator::Progress report,
              std::function<void(bool mayGoAhead)> done) override;

private:
    std::shared_ptr<TranscriptionModelWait> model_;
    Changed changed_;
    std::stop_token stop_;
    Executor& background_;
};

} // namespace nembit
