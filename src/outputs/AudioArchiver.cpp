/*
 * Uploads pending recordings one after another. archivePending collects their ids into a shared
 * Run, uploadNext starts one upload, and its completion marks the recording and calls uploadNext
 * again until the ids run out or an error ends the run. The run keeps the token it started with,
 * while the bucket settings are read again for each upload.
 */
#include "outputs/AudioArchiver.h"

#include "account/AccountManager.h"
#include "app/AppSettings.h"
#include "base/Error.h"
#include "library/RecordingStore.h"
#include "outputs/ArchiveDestination.h"
#include "outputs/ArchivePolicy.h"
#include "outputs/ArchiveSyncFacts.h"
#include "outputs/CloudflareR2Uploader.h"
#include "outputs/LegacyArchiveCopy.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

namespace nembit {

namespace {

// The pointer is for immediate use. Uploads can outlast changes to the store, so callers keep the
// id and search again.
const AudioRecordingSession* currentRecording(const RecordingStore& store, const Uuid& id) {
    for (const auto& recording : store.recordings())
        if (recording.id == id) return &recording;
    return nullptr;
}

// A recording marked as synced still qualifies while its copy is a legacy one.
bool needsArchiving(const AudioRecordingSession& recording) {
    return !recording.isSyncedToR2 || LegacyArchiveCopy::applies(recording);
}

bool audioIsHere(const AudioRecordingSession& recording) {
    std::error_code ec;
    return !recording.localAudioURL.empty() && std::filesystem::exists(recording.localAudioURL, ec);
}

// Excluded ids are in lower case, so the id must be folded before the lookup.
std::string lowerId(const Uuid& id) {
    std::string text = id.toString();
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

} // namespace

// Holds ids, not recordings, because the library can change between uploads. The index moves on
// before an upload starts, so no entry is tried twice in a run.
struct AudioArchiver::Run {
    std::vector<Uuid> candidates;
    std::size_t next = 0;
    std::string token;
    std::function<void()> done;
};

AudioArchiver::AudioArchiver(Dependencies deps) : deps_(std::move(deps)) {}

AudioArchiver::~AudioArchiver() = default;

void AudioArchiver::archivePending(std::function<void()> done) {
    // Captures done by reference, so it may be used only before done is moved into the run.
    const auto finishCall = [&done] {
        if (done) done();
    };
    // A call during a run does not wait for it: its own done runs at once.
    if (isArchiving_ || deps_.sync.libraryQuestionOpen()) return finishCall();
    const std::string token = deps_.account.bearerToken();
    const ArchiveDestination destination = archiveDestination::current(deps_.settings, deps_.account);
    if (destination == ArchiveDestination::unconfigured) return finishCall();
    const bool archiveOn = deps_.settings.archiveRecordings();
    if (!ArchivePolicy::decide(archiveOn, destination,
                               destination == ArchiveDestination::direct && deps_.sync.storedLibraryKey())) {
        // Two refusals end here. Archiving switched off publishes its sentence, while an own
        // bucket without a library key clears the last problem.
        setProblem(archiveOn ? std::nullopt : std::optional<std::string>(archiveOffProblem));
        return finishCall();
    }

    auto run = std::make_shared<Run>();
    const std::set<std::string> excluded = deps_.sync.excludedIds();
    for (const auto& recording : deps_.store.recordings()) {
        if (!needsArchiving(recording) || !audioIsHere(recording)) continue;
        if (deps_.sync.libraryQuestionOpen() || excluded.count(lowerId(recording.id))) continue;
        run->candidates.push_back(recording.id);
    }
    if (run->candidates.empty()) {
        setProblem(std::nullopt);
        return finishCall();
    }
    run->token = token;
    run->done = std::move(done);
    // Set before the signal, so a listener that calls archivePending again is turned away instead
    // of starting a second run.
    isArchiving_ = true;
    lastProblem_.reset();
    changed();
    uploadNext(run);
}

void AudioArchiver::uploadNext(const std::shared_ptr<Run>& run) {
    while (run->next < run->candidates.size()) {
        const Uuid id = run->candidates[run->next++];
        // Read again: deleted, or archived sealed, while earlier uploads ran.
        const AudioRecordingSession* current = currentRecording(deps_.store, id);
        if (!current || !needsArchiving(*current)) continue;
        const AppSettings& s = deps_.settings;
        CloudflareR2Uploader::Request request{current->localAudioURL, id,           s.r2BucketName(),
                                              s.r2AccountId(),        s.r2AccessKeyId(), s.r2SecretAccessKey(),
                                              deps_.serviceAddress,   run->token};
        // Expires with the archiver. The completion checks it before touching any member, and in
        // that case the run's done is not called.
        std::weak_ptr<int> alive = alive_;
        deps_.uploader.upload(std::move(request), [this, alive, run, id](CloudflareR2Uploader::Uploaded uploaded,
                                                                         std::exception_ptr error) {
            if (alive.expired()) return;
            // The first error ends the run. If the second of three uploads fails, the first stays
            // marked and the third waits for a later call.
            if (error) return finish(run, std::string(uploadProblemPrefix) + sentenceOf(error));
            // Read again: edits made during the upload survive the marking.
            if (const AudioRecordingSession* again = currentRecording(deps_.store, id)) {
                // Only the key and the flag change on the fresh copy. A recording deleted
                // meanwhile is passed over and the run goes on.
                AudioRecordingSession copy = *again;
                copy.r2RemotePath = uploaded.key;
                copy.isSyncedToR2 = true;
                deps_.store.update(copy);
            }
            uploadNext(run);
        });
        return;
    }
    finish(run, std::nullopt);
}

void AudioArchiver::finish(const std::shared_ptr<Run>& run, std::optional<std::string> problem) {
    // Cleared before the signal and done, so either may start a new run.
    isArchiving_ = false;
    lastProblem_ = std::move(problem);
    changed();
    if (run->done) run->done();
}

void AudioArchiver::setProblem(std::optional<std::string> problem) {
    // An unchanged problem raises no signal, so repeated refusals stay silent.
    if (problem == lastProblem_) return;
    lastProblem_ = std::move(problem);
    changed();
}

} // namespace nembit
