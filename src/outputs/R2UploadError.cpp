/*
 * Turns each way an archive upload can fail into the sentence the user reads, worded for the
 * platform and completed with the detail where a case has one. The constructor passes the case and
 * that sentence to CaseError, so sentence() is the single place where the wording is chosen.
 */
#include "outputs/R2UploadError.h"

#include "app/PlatformWording.h"
#include "outputs/AudioDestinationWording.h"
#include "outputs/OwnArchiveWording.h"

namespace nembit {

R2UploadError::R2UploadError(R2UploadFailure which, const std::string& detail)
    : CaseError(which, sentence(which, detail)) {}

std::string R2UploadError::sentence(R2UploadFailure which, const std::string& detail) {
    switch (which) {
    case R2UploadFailure::invalidEndpoint: return "That Cloudflare account ID does not make a valid address: " + detail;
    case R2UploadFailure::uploadFailed: return "The upload did not finish: " + detail;
    case R2UploadFailure::deleteFailed: return "The archived copy was not removed: " + detail;
    case R2UploadFailure::fileNotFound:
        return "The audio for this recording is no longer on this " + std::string(PlatformWording::deviceName) + ".";
    case R2UploadFailure::emptyFile: return "That recording has no audio to back up.";
    case R2UploadFailure::notConfigured:
        return "Sign in to nembit to back up to your archive, or add a Cloudflare account ID, bucket and R2 access "
               "keys under " +
               std::string(PlatformWording::ownBucketPath) + ".";
    case R2UploadFailure::syncNeeded: return AudioDestinationWording::archiveNeedsSync();
    case R2UploadFailure::ownBucketNeedsSync: return std::string(OwnArchiveWording::needsSyncNotice);
    }
    // The switch has no default, so a compiler can warn when a new failure lacks a sentence; a
    // value outside the enum gives empty text.
    return {};
}

} // namespace nembit
