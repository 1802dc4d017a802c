#include "wiring/ProductionQueue.h"

#include "app/AppSettings.h"
#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "library/DefaultsTranscriptionQueueLedger.h"
#include "library/ProcessingTracker.h"
#include "library/RecordingStore.h"
#include "transcription/TranscriptionQueue.h"
#include "wiring/ProductionNotes.h"

#include <memory>

namespace nembit {

namespace {

// Nothing to wait for until the on-device engine and its models are in this build.
class NoModelToWaitFor final : public NoteGenerator::ModelWait {
public:
    explicit NoModelToWaitFor(std::stop_token stop) : stop_(std::move(stop)) {}
    void wait(const std::string&, const std::string&, NoteGenerator::Progress,
              std::function<void(bool)> done) override {
        done(!stop_.stop_requested());
    }

private:
    std::stop_token stop_;
};

} // namespace

void installProductionQueue() {
    TranscriptionQueue::installSharedFactory([] {
        static DefaultsTranscriptionQueueLedger ledger(UserDefaults::standard());
        return std::make_unique<TranscriptionQueue>(
            ledger,
            TranscriptionQueueWork::live(RecordingStore::shared(), ProcessingTracker::shared(), AppSettings::shared(),
                                         productionNotes()),
            [](auto, std::stop_token stop) { return std::make_shared<NoModelToWaitFor>(std::move(stop)); },
            Clock::system());
    });
}

} // namespace nembit
