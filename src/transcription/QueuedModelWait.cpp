#include "transcription/QueuedModelWait.h"

#include "base/Executor.h"

namespace nembit {

QueuedModelWait::QueuedModelWait(std::shared_ptr<TranscriptionModelWait> model, Changed changed, std::stop_token stop,
                                 Executor& background)
    : model_(std::move(model)), changed_(std::move(changed)), stop_(std::move(stop)), background_(background) {}

void QueuedModelWait::wait(const std::string& model, const std::string& displayName, NoteGenerator::Progress report,
                           std::function<void(bool)> done) {
    background_.post([wait = model_, changed = changed_, stop = stop_, model, displayName, report,
                      done = std::move(done)] {
        // Posted in order, so the main thread sees the states before the answer.
        auto onState = [&](const TranscriptionModelWait::State& state) {
            Executor::main().post([changed, report, state, displayName] {
                if (changed) changed(state);
                if (report) report(TranscriptionModelWaitWording::text(state, displayName));
            });
        };
        auto onFraction = [&](double fraction) {
            if (report) TranscriptionModelWait::showDownloadProgress(report, displayName, fraction);
        };
        try {
            wait->wait(model, onState, onFraction, stop);
        } catch (const TranscriptionModelWaitCancelled&) {
            Executor::main().post([done] { done(false); });
            return;
        }
        Executor::main().post([changed, stop, done] {
            if (stop.stop_requested()) {
                done(false);
                return;
            }
            if (changed) changed(std::nullopt);
            done(true);
        });
    });
}

} // namespace nembit
