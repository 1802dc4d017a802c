/*
 * Picks the archive route from six plain values: the service, the user's own bucket, or none. The
 * rule reads no shared state. The current overloads feed it the settings and the account's token
 * at each call, so a change in either shows the next time someone asks. The result can then be
 * tested or turned into a notice.
 */
#include "outputs/ArchiveDestination.h"

#include "account/AccountManager.h"
#include "app/AppSettings.h"
#include "app/PlatformWording.h"
#include "base/Text.h"

namespace nembit::archiveDestination {

ArchiveDestination resolve(std::string_view serviceAddress, std::string_view bearerToken, std::string_view accountId,
                           std::string_view accessKeyId, std::string_view secretAccessKey, bool preferOwnBucket) {
    const bool serviceUsable = !text::isBlankOfSpaces(serviceAddress) && !text::isBlankOfSpaces(bearerToken);
    const bool ownBucketComplete = !text::isBlankOfSpaces(accountId) && !text::isBlankOfSpaces(accessKeyId) &&
                                   !text::isBlankOfSpaces(secretAccessKey);
    // The preference decides only when both routes are usable. With all three bucket texts filled
    // and a blank token, preferOwnBucket false still gives direct.
    if (ownBucketComplete) return preferOwnBucket || !serviceUsable ? ArchiveDestination::direct : ArchiveDestination::worker;
    // A partly filled bucket counts as none, even when preferred: without the secret, the answer
    // rests on the service alone.
    return serviceUsable ? ArchiveDestination::worker : ArchiveDestination::unconfigured;
}

bool isConfigured(ArchiveDestination destination) { return destination != ArchiveDestination::unconfigured; }

ArchiveDestination current(const AppSettings& settings, const AccountManager& account) {
    return resolve(AppSettings::apiHost, account.bearerToken(), settings.r2AccountId(), settings.r2AccessKeyId(),
                   settings.r2SecretAccessKey(), settings.archiveToOwnBucket());
}

ArchiveDestination current() { return current(AppSettings::shared(), AccountManager::shared()); }

std::optional<std::string> unconfiguredNotice(ArchiveDestination destination) {
    if (destination != ArchiveDestination::unconfigured) return std::nullopt;
    return "No archive is set up. Sign in to nembit to back up recordings, or add your own R2 bucket under " +
           std::string(PlatformWording::ownBucketPath) + ".";
}

} // namespace nembit::archiveDestination
