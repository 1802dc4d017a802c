#pragma once

#include "outputs/ArchiveDestination.h"

namespace nembit {

class AccountManager;
class AppSettings;
class ArchiveSyncFacts;
struct AudioRecordingSession;

// Whether new recordings go to the archive, and whether one recording's audio
// can go there now.
class ArchivePolicy {
public:
    // Archiving is on and its destination usable: the service route seals with
    // the key it asks for at upload time; the own bucket is written only sealed.
    static bool decide(bool archiveRecordings, ArchiveDestination destination, bool hasLibraryKey);
    // The rule over the settings, the account and sync as they are now; nothing
    // is archived while the user has still to say whose library this is.
    static bool canArchive(const AppSettings& settings, const AccountManager& account, const ArchiveSyncFacts& sync);
    static bool canArchive();

    // `canArchive`: archiving is on and its destination usable. The audio is
    // always sealed before it leaves, so the library key is needed on either
    // route, and there must be a local file to send.
    static bool canArchiveRecording(bool canArchive, bool hasLibraryKey, const AudioRecordingSession& recording);
    static bool canArchiveRecording(const AudioRecordingSession& recording);
};

} // namespace nembit
