/*
 * Decides from the stored key whether a recording has an unsealed archive copy, and removes that
 * copy on request. Removal goes to the uploader first and touches the local record only after
 * success, so a failed request leaves the record still naming the copy. The record is found again
 * by its id once the answer is in.
 */
#include "outputs/LegacyArchiveCopy.h"

#include "library/AudioRecordingSession.h"
#include "library/RecordingStore.h"
#include "outputs/CloudflareR2Uploader.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace nembit {

bool LegacyArchiveCopy::isSealedKey(std::string_view key) {
    constexpr std::string_view suffix = ".nsa";
    // Without this, the start of the comparison would lie before the beginning of a key shorter
    // than four characters.
    if (key.size() < suffix.size()) return false;
    // Only the ASCII letters of the ending matter to the comparison.
    return std::equal(suffix.begin(), suffix.end(), key.end() - suffix.size(),
                      [](char a, char b) { return a == char(std::tolower(static_cast<unsigned char>(b))); });
}

bool LegacyArchiveCopy::applies(const AudioRecordingSession& recording) {
    if (!recording.isSyncedToR2) return false;
    // A missing path lacks the prefix and gives false; "users/7/a.m4a" gives true and
    // "users/7/a.NSA" false.
    const std::string path = recording.r2RemotePath.value_or(std::string());
    return path.starts_with("users/") && !isSealedKey(path);
}

void LegacyArchiveCopy::remove(const AudioRecordingSession& recording, RecordingStore& store,
                               CloudflareR2Uploader& uploader, std::string serviceAddress, std::string bearerToken,
                               std::function<void(std::exception_ptr)> done) {
    // Copied because the callback may run after the recording reference has gone; the store is
    // held by reference and must outlive the request.
    const Uuid id = recording.id;
    uploader.deleteFromService(id, std::move(serviceAddress), std::move(bearerToken),
                               [&store, id, done = std::move(done)](std::exception_ptr error) {
                                   if (!error) {
                                       // Read again: edits made while the request ran survive.
                                       for (const auto& current : store.recordings()) {
                                           if (current.id != id) continue;
                                           AudioRecordingSession copy = current;
                                           copy.isSyncedToR2 = false;
                                           copy.r2RemotePath.reset();
                                           store.update(copy);
                                           break;
                                       }
                                   }
                                   // Also reached without an error when the record is no longer in
                                   // the store, which counts as success.
                                   if (done) done(error);
                               });
}

} // namespace nembit
