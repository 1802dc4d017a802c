#pragma once

#include "base/Signal.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nembit {

class AccountManager;
class AppSettings;
class ArchiveSyncFacts;
class CloudflareR2Uploader;
class RecordingStore;

// Catches up on the archive: every recording whose audio is on this computer
// but not archived, or archived only as an old unencrypted copy, is uploaded
// sealed, one at a time, and marked with the key of its copy. Publishes
// whether a run is uploading and the last problem, for the sync section.
// Main thread.
class AudioArchiver {
public:
    struct Dependencies {
        RecordingStore& store;
        const AppSettings& settings;
        const AccountManager& account;
        ArchiveSyncFacts& sync;
        CloudflareR2Uploader& uploader;
        // The service's archive address, "https://" and the API host.
        std::string serviceAddress;
    };

    static constexpr std::string_view archiveOffProblem =
        "Notes sync, but audio stays on the device that recorded it until Back up audio is turned on.";
    static constexpr std::string_view uploadProblemPrefix =
        "Audio is not archived yet, so your other devices cannot play it: ";

    explicit AudioArchiver(Dependencies deps);
    ~AudioArchiver();
    AudioArchiver(const AudioArchiver&) = delete;
    AudioArchiver& operator=(const AudioArchiver&) = delete;

    // Told after isArchiving or lastProblem changed.
    Signal<> changed;
    bool isArchiving() const { return isArchiving_; }
    const std::optional<std::string>& lastProblem() const { return lastProblem_; }

    // One run over the library; a call while a run uploads returns at once.
    // `done` runs when this call's work is over. Never fails: a problem ends
    // the run and is published.
    void archivePending(std::function<void()> done = {});

private:
    struct Run;
    void uploadNext(const std::shared_ptr<Run>& run);
    void finish(const std::shared_ptr<Run>& run, std::optional<std::string> problem);
    void setProblem(std::optional<std::string> problem);

    Dependencies deps_;
    bool isArchiving_ = false;
    std::optional<std::string> lastProblem_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace nembit
