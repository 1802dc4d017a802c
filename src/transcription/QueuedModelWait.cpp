#include "transcription/QueuedModelWait.h"

#include "base/Executor.h"
#include "base/Log.h"
#include "transcription/TranscriptionModelWait.h"

#include <atomic>
#include <cmath>

namespace nembit {

QueuedModelWait::QueuedModelWait(std::shared_ptr<TranscriptionModelWait> model, Changed changed, std::stop_token stop,
                                 Executor& background)
    : model_(std::move(model)), changed_(std::move(changed)), stop_(std::move(stop)), background_(background) {}

void QueuedModelWait::wait(const std::string& model, const std::string& displayName, NoteGenerator::Progress report,
                           std::function<void(bool)> done) {
    background_.post([model_ = model_, changed = changed_, stop = stop_, model, displayName, report,
                      done = std::move(done)] {
        auto onState = [changed, report, displayName](const TranscriptionModelWaitState& state) {
            Executor::main().post([changed, report, displayName, state] {
                if (changed) changed(state);
                if (report) report(TranscriptionModelWaitWording::text(state, displayName));
            });
        };
        // Whole percents only, so a download does not flood the main thread.
        auto lastPercent = std::make_shared<std::atomic<int>>(-1);
        auto onProgress = [report, displayName, lastPercent](double fraction) {
            const int percent = std::isfinite(fraction) ? int(fraction * 100) : 0;
            if (!report || lastPercent->exchange(percent) == percent) return;
            TranscriptionModelWait::showDownloadProgress(report, displayName, fraction);
        };
        std::optional<TranscriptionModelWait::Outcome> outcome;
        try {
            outcome = model_->wait(model, onState, onProgress, stop);
        } catch (const TranscriptionModelWaitCancelled&) {
        }
        if (outcome == TranscriptionModelWait::Outcome::gaveUp)
            logLine("nembit", "queue: the model " + model + " did not arrive; transcribing without taking it as ready");
        Executor::main().post([outcome, stop, changed, done] {
            if (!outcome || stop.stop_requested()) return done(false);
            if (changed) changed(std::nullopt);
            done(true);
        });
    });
}

} // namespace nembit
