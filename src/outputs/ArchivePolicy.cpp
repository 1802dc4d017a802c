/*
 * Decides whether audio may be archived, in general and for one recording. The overloads taking
 * plain flags hold the rules, and the others gather those flags from the settings, the account and
 * the installed sync facts. The check for one recording starts from the general answer and adds
 * the key and the file.
 */
#include "outputs/ArchivePolicy.h"

#include "account/AccountManager.h"
#include "app/AppSettings.h"
#include "library/AudioRecordingSession.h"
#include "outputs/ArchiveSyncFacts.h"

#include <filesystem>
#include <system_error>

namespace nembit {

bool ArchivePolicy::decide(bool archiveRecordings, ArchiveDestination destination, bool hasLibraryKey) {
    if (!archiveRecordings) return false;
    switch (destination) {
    case ArchiveDestination::worker: return true;
    case ArchiveDestination::direct: return hasLibraryKey;
    case ArchiveDestination::unconfigured: return false;
    }
    return false;
}

bool ArchivePolicy::canArchive(const AppSettings& settings, const AccountManager& account,
                               const ArchiveSyncFacts& sync) {
    if (sync.libraryQuestionOpen()) return false;
    const ArchiveDestination destination = archiveDestination::current(settings, account);
    // The key is read only when the answer depends on it: it comes from the keyring.
    return decide(settings.archiveRecordings(), destination,
                  destination == ArchiveDestination::direct && sync.storedLibraryKey().has_value());
}

bool ArchivePolicy::canArchive() {
    return canArchive(AppSettings::shared(), AccountManager::shared(), ArchiveSyncFacts::installed());
}

bool ArchivePolicy::canArchiveRecording(bool canArchive, bool hasLibraryKey, const AudioRecordingSession& recording) {
    if (!canArchive || !hasLibraryKey || recording.localAudioURL.empty()) return false;
    // With the error code, a lookup that fails counts as no file instead of throwing.
    std::error_code ec;
    return std::filesystem::exists(recording.localAudioURL, ec);
}

bool ArchivePolicy::canArchiveRecording(const AudioRecordingSession& recording) {
    if (!canArchive()) return false;
    // The key is asked for here because canArchive says yes on the service route without looking
    // at it.
    return canArchiveRecording(true, ArchiveSyncFacts::installed().storedLibraryKey().has_value(), recording);
}

} // namespace nembit
