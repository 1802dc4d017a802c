#pragma once

#include "library/NoteGenerator.h"
#include "transcription/TranscriptionModelWait.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace nembit {

class Executor;

// The queue's wait for the on-device model as one job sees it: each state goes
// first to the job's `changed`, then to the recording's progress text; none is
// handed to `changed` once the transcription may go ahead.
class QueuedModelWait final : public NoteGenerator::ModelWait {
public:
    using Changed = std::function<void(std::optional<TranscriptionModelWait::State>)>;

    QueuedModelWait(std::shared_ptr<TranscriptionModelWait> model, Changed changed, std::stop_token stop,
                    Executor& background);

    // Blocks a background thread, never the main one. After giving up on the
    // download the transcription still goes ahead, without the model; a stop
    // ends the wait with no.
    void wait(const std::string& model, const std::string& displayName, NoteGenerator::Progress report,
              std::function<void(Answer)> done) override;

private:
    std::shared_ptr<TranscriptionModelWait> model_;
    Changed changed_;
    std::stop_token stop_;
    Executor& background_;
};

} // namespace nembit
