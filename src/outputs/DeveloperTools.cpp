/*
 * Tests the user's own bucket by sending a tiny file through the normal uploader. A private
 * temporary folder is made, the probe is written into it, and the upload request carries no
 * service address or token, which leaves the own bucket as the only possible destination. The
 * folder has to stay until the upload reports back, so the completion removes it.
 */
#include "outputs/DeveloperTools.h"

#include "app/AppSettings.h"
#include "base/AtomicFile.h"
#include "base/Error.h"
#include "base/Text.h"
#include "base/Executor.h"
#include "base/Uuid.h"
#include "outputs/ArchiveDestination.h"
#include "outputs/CloudflareR2Uploader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace nembit {

namespace {

// A folder only this user can enter, so no one else can plant or swap the probe file.
std::filesystem::path makePrivateFolder(const std::filesystem::path& root) {
    // mkdtemp replaces the six X in place and creates the folder with mode 0700, so the string
    // must be writable and afterwards holds the real path.
    std::string pattern = (root / "nembit-probe-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw Error("The probe file could not be written: " + std::string(std::strerror(errno)) + ".");
    return pattern;
}

void removeQuietly(const std::filesystem::path& folder) {
    // With an error_code, a failed removal does not throw and so cannot hide the result of the
    // probe.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace

// The bucket name gets its own check because resolve is not given it.
bool DeveloperTools::canProbeOwnBucket(const AppSettings& s) {
    // Empty service address and token: the rule can only give direct or unconfigured.
    return archiveDestination::resolve("", "", s.r2AccountId(), s.r2AccessKeyId(), s.r2SecretAccessKey(), false) ==
               ArchiveDestination::direct &&
           !text::isBlankOfSpaces(s.r2BucketName());
}

void DeveloperTools::probeOwnBucket(AppSettings& settings, CloudflareR2Uploader& uploader, ProbeCompletion done,
                                    const std::filesystem::path& tempRoot) {
    // Declared outside the try so that the catch can tell a failed mkdtemp (still empty) from a
    // failed write (folder to remove).
    std::filesystem::path folder;
    try {
        folder = makePrivateFolder(tempRoot);
        writeFileAtomically(folder / probeFileName, probeContent);
    } catch (const std::exception&) {
        if (!folder.empty()) removeQuietly(folder);
        done({}, std::current_exception());
        return;
    }
    // A fresh random ID gives each probe its own object key, so it does not overwrite a recording
    // or an earlier probe.
    CloudflareR2Uploader::Request request{folder / probeFileName,
                                          Uuid::random(),
                                          settings.r2BucketName(),
                                          settings.r2AccountId(),
                                          settings.r2AccessKeyId(),
                                          settings.r2SecretAccessKey(),
                                          "",
                                          ""};
    // `settings` is held by reference and must outlive the upload.
    uploader.upload(std::move(request), [&settings, folder, done = std::move(done)](
                                             CloudflareR2Uploader::Uploaded uploaded, std::exception_ptr error) {
        removeQuietly(folder);
        if (error) {
            done({}, error);
            return;
        }
        done("Wrote " + uploaded.key + " to " + settings.r2BucketName() +
                 ". Delete that probe object when you are done.",
             nullptr);
    });
}

} // namespace nembit
