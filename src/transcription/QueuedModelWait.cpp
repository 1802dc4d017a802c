#include "transcription/QueuedModelWait.h"

#include "base/Executor.h"
#include "base/Log.h"

#include <cmath>

namespace nembit {

QueuedModelWait::QueuedModelWait(std::shared_ptr<TranscriptionModelWait> model, Changed changed, std::stop_token stop,
                                 Executor& background)
    : model_(std::move(model)), changed_(std::move(changed)), stop_(std::move(stop)), background_(background) {}

void QueuedModelWait::wait(const std::string& model, const std::string& displayName, NoteGenerator::Progress report,
                           std::function<void(Answer)> done) {
    background_.post([wait = model_, changed = changed_, stop = stop_, model, displayName, report,
                      done = std::move(done)] {
        // Posted in order, so the main thread sees the states before the answer.
        auto onState = [&](const TranscriptionModelWait::State& state) {
            Executor::main().post([changed, report, state, displayName] {
                if (changed) changed(state);
                if (report) report(TranscriptionModelWaitWording::text(state, displayName));
            });
        };
        // Whole percents only, so a download does not flood the main thread.
        int lastPercent = -1;
        auto onFraction = [&](double fraction) {
            const int percent = std::isfinite(fraction) ? int(fraction * 100) : 0;
            if (!report || percent == lastPercent) return;
            lastPercent = percent;
            TranscriptionModelWait::showDownloadProgress(report, displayName, fraction);
        };
        TranscriptionModelWait::Outcome outcome;
        try {
            outcome = wait->wait(model, onState, onFraction, stop);
        } catch (const TranscriptionModelWaitCancelled&) {
            Executor::main().post([done] { done(Answer::stop); });
            return;
        }
        // Going ahead without the model never takes it as ready, nor fetches it once more: the
        // transcription uses what is on the disk and falls back to the system's recogniser.
        const bool gaveUp = outcome == TranscriptionModelWait::Outcome::gaveUp;
        if (gaveUp)
            logLine("nembit", "queue: the model " + model + " did not arrive; transcribing without taking it as ready");
        Executor::main().post([changed, report, stop, done, gaveUp] {
            if (stop.stop_requested()) {
                done(Answer::stop);
                return;
            }
            if (changed) changed(std::nullopt);
            // The queue stops a job whose recording another run took while it waited.
            if (stop.stop_requested()) {
                done(Answer::stop);
                return;
            }
            done(gaveUp ? Answer::withoutModel : Answer::ready);
            // After the transcription step's own text, so the recording says how it is heard.
            if (gaveUp && report) report(TranscriptionModelWaitWording::fallingBack());
        });
    });
}

} // namespace nembit
