#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace nembit {

class CloudflareR2Uploader;
class RecordingStore;
struct AudioRecordingSession;

// The copy that earlier versions left unencrypted in the service's archive:
// how to recognise it, when the recording screen offers to remove it, and the
// texts of that offer.
class LegacyArchiveCopy {
public:
    static constexpr std::string_view removeTitle = "Remove the unencrypted copy";
    static constexpr std::string_view confirmTitle = "Remove this audio from your archive?";
    static constexpr std::string_view confirmMessage =
        "The copy stored before 26 November 2026, which nembit can read, is deleted from your nembit archive. "
        "The audio stays on any device that holds it. If none does, it cannot be played again.";
    static constexpr std::string_view removedNotice = "The unencrypted copy was removed from your archive.";

    // Archived under the service's "users/" keys (case as written) without the
    // sealed ".nsa" ending (any case).
    static bool applies(const AudioRecordingSession& recording);
    // Whether an archive key names a sealed copy: it ends in ".nsa", in any case.
    static bool isSealedKey(std::string_view key);
    // While the recording can be archived again, the archiver replaces the old
    // copy by itself, so removal is offered only when it cannot.
    static bool offersRemoval(bool applies, bool canArchiveRecording, bool isSignedIn) {
        return applies && !canArchiveRecording && isSignedIn;
    }
    // Deletes the service's copy, then marks the store's current record as not
    // archived (nothing when it was deleted meanwhile). The uploader's error is
    // passed on unchanged and leaves the record as it was. Main thread.
    static void remove(const AudioRecordingSession& recording, RecordingStore& store, CloudflareR2Uploader& uploader,
                       std::string serviceAddress, std::string bearerToken,
                       std::function<void(std::exception_ptr)> done);
};

} // namespace nembit
