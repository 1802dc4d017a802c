#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace nembit {

class AudioArchiver;
class CloudflareR2Uploader;
struct AudioRecordingSession;

// A private (0700) folder of the app's for temporary copies of the user's
// audio: under $XDG_RUNTIME_DIR, which only this user can enter, else under
// the app's cache folder; never loose in the shared /tmp.
std::filesystem::path privateTemporaryFolder(std::string_view name);

// Installs what sync tells the archive (the library key, the expiry list).
// Runs before anything asks the archive rules.
void installProductionArchive();
// The app's one archive uploader: the service's archive or the own bucket,
// one upload at a time, over the app's HTTP client.
CloudflareR2Uploader& productionArchiveUploader();
// The archiver over the library, the settings, the account and that uploader.
AudioArchiver& productionAudioArchiver();
// Removes a recording's old unencrypted copy from the service's archive and
// unmarks it; `done` gets the uploader's error, or nothing.
void removeLegacyArchiveCopy(const AudioRecordingSession& recording, std::function<void(std::exception_ptr)> done);
// The own-bucket section's test upload with the settings as they are now.
void probeOwnBucket(std::function<void(std::string message, std::exception_ptr error)> done);

} // namespace nembit
