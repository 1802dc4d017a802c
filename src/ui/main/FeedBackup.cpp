/*
 * Runs one back-up pass as a chain of callbacks rather than a blocking loop. The card's sync comes
 * first, then the archive settings are checked, the ids of unsynced recordings are collected, and
 * uploads go out one at a time, each completion starting the next. The pass owns itself through
 * the shared pointers its callbacks capture, while a set shared by all passes keeps two of them
 * from sending the same recording.
 */
#include "ui/main/FeedBackup.h"

#include "account/AccountManager.h"
#include "app/AppSettings.h"
#include "base/Error.h"
#include "library/RecordingStore.h"
#include "outputs/ArchiveDestination.h"
#include "outputs/CloudflareR2Uploader.h"

#include <set>
#include <vector>

namespace nembit {

namespace {

// The recordings some pass is uploading now, across every feed of the app.
std::set<Uuid>& inFlight() {
    static std::set<Uuid> ids;
    return ids;
}

} // namespace

// Holds references to the stores and the uploader through `deps`, so those must outlive the pass.
struct FeedBackup::Pass : std::enable_shared_from_this<FeedBackup::Pass> {
    Dependencies deps;
    std::function<void(Toast)> done;
    std::vector<Uuid> pending;
    // Moves on before an upload starts, so a failed recording is not retried within this pass.
    std::size_t next = 0;
    int backedUp = 0;
    std::vector<std::string> failures;

    Pass(Dependencies d, std::function<void(Toast)> finish) : deps(std::move(d)), done(std::move(finish)) {}

    void start() {
        auto self = shared_from_this();
        if (!deps.syncCard) {
            afterCard();
            return;
        }
        deps.syncCard([self] { self->afterCard(); });
    }

    void afterCard() {
        const ArchiveDestination destination = archiveDestination::current(deps.settings, deps.account);
        if (!archiveDestination::isConfigured(destination)) {
            done({*archiveDestination::unconfiguredNotice(destination), Toast::Kind::failure});
            return;
        }
        // Collected after the card's run, so what that run changed in the store is taken into
        // account.
        for (const auto& recording : deps.store.recordings())
            if (!recording.isSyncedToR2) pending.push_back(recording.id);
        uploadNext();
    }

    void uploadNext() {
        // The loop only skips entries; the first upload started leaves it, and the callback comes
        // back for the rest.
        while (next < pending.size()) {
            const Uuid id = pending[next++];
            // Read again: deleted, archived meanwhile, or on its way in another pass.
            const AudioRecordingSession* current = deps.store.recording(id);
            if (!current || current->isSyncedToR2 || inFlight().count(id)) continue;
            CloudflareR2Uploader::Request request{current->localAudioURL,
                                                  id,
                                                  deps.settings.r2BucketName(),
                                                  deps.settings.r2AccountId(),
                                                  deps.settings.r2AccessKeyId(),
                                                  deps.settings.r2SecretAccessKey(),
                                                  deps.serviceAddress,
                                                  deps.account.bearerToken()};
            // Copied, because the recording may be gone from the store by the time the callback
            // names it.
            const std::string title = current->title;
            inFlight().insert(id);
            auto self = shared_from_this();
            deps.uploader.upload(std::move(request), [self, id, title](CloudflareR2Uploader::Uploaded uploaded,
                                                                        std::exception_ptr error) {
                // Released on failure as well, or no later pass could try this recording again.
                inFlight().erase(id);
                if (error) {
                    self->failures.push_back("\u201C" + title + "\u201D: " + sentenceOf(error));
                } else if (self->deps.store.modify(id, [&](AudioRecordingSession& r) {
                               r.r2RemotePath = uploaded.key;
                               r.isSyncedToR2 = true;
                           })) {
                    // Counts only when the store took the change; a recording deleted during its
                    // upload is neither a success nor a failure.
                    ++self->backedUp;
                }
                self->uploadNext();
            });
            return;
        }
        finish();
    }

    void finish() {
        if (failures.empty()) {
            done({backedUp == 0 ? "Every recording is already in your archive." : backedUpSentence(backedUp),
                  Toast::Kind::success});
            return;
        }
        // With two uploads and one failure: "Backed up 2 recordings to your archive. One recording
        // was not backed up: " and then the title and reason.
        std::string message = backedUp > 0 ? backedUpSentence(backedUp) + " " : std::string();
        message += failures.size() == 1 ? "One recording was not backed up: " 
                                        : std::to_string(failures.size()) + " recordings were not backed up: ";
        for (std::size_t i = 0; i < failures.size(); ++i) message += (i ? "; " : "") + failures[i];
        done({message, Toast::Kind::failure});
    }
};

void FeedBackup::run(Dependencies deps, std::function<void(Toast)> done) {
    // `shared_from_this` in `start` needs the pass to be owned by a shared pointer already.
    std::make_shared<Pass>(std::move(deps), std::move(done))->start();
}

std::string FeedBackup::backedUpSentence(int count) {
    return "Backed up " + std::to_string(count) + (count == 1 ? " recording" : " recordings") + " to your archive.";
}

} // namespace nembit
