#pragma once

#include "app/Toast.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nembit {

class AccountManager;
class AppSettings;
class CloudflareR2Uploader;
class RecordingStore;

// The feed's back-up pass: after the card's own sync run, uploads to the audio
// archive every recording not archived yet, one after another, and reports
// the outcome as one toast. A recording that cannot be uploaded (its audio is
// gone, say) is named in the report and the pass goes on with the rest; a
// recording already archived, or being uploaded by another pass, is not sent
// again. Main thread.
class FeedBackup {
public:
    static constexpr const char* kStatus = "Checking the Pocket card and your archive\u2026";

    struct Dependencies {
        RecordingStore& store;
        AppSettings& settings;
        AccountManager& account;
        CloudflareR2Uploader& uploader;
        std::string serviceAddress;
        // The card's sync run; `done` runs when it is over.
        std::function<void(std::function<void()> done)> syncCard;
    };

    // Starts the pass; `done` gets the toast to show.
    static void run(Dependencies deps, std::function<void(Toast)> done);

    // "Backed up 3 recordings to your archive."
    static std::string backedUpSentence(int count);

private:
    struct Pass;
};

} // namespace nembit
