/*
 * Checks the rules that judge an archived recording from its synced flag and remote key: whether
 * it is an old unsealed copy, whether it can be archived, and what status text the user reads. The
 * helper archived() builds the recordings for all three tests. Key prefix and ending carry the
 * meaning: "users/" marks the service's archive and ".nsa" a sealed copy.
 */
#include "library/AudioRecordingSession.h"
#include "outputs/ArchivePolicy.h"
#include "outputs/LegacyArchiveCopy.h"
#include "support/TempDir.h"
#include "sync/account/SyncWording.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

// Sets just the fields these rules look at. The random id keeps recordings distinct, and
// localAudioURL is left for the caller to fill in.
AudioRecordingSession archived(bool synced, std::optional<std::string> key) {
    AudioRecordingSession r;
    r.id = Uuid::random();
    r.isSyncedToR2 = synced;
    r.r2RemotePath = std::move(key);
    return r;
}

// Three things must hold together: the recording is synced, its key starts with "users/" in
// exactly that case, and it does not end in ".nsa" in whatever case. The bare key "users/" has no
// such ending, so it counts as old.
TEST(LegacyArchiveCopy, OnlyAnUnsealedCopyUnderTheServicesUsersKeysIsTheOldKind) {
    const struct {
        const char* what;
        bool synced;
        std::optional<std::string> key;
        bool legacy;
    } cases[] = {
        {"old unencrypted copy", true, "users/a/b.m4a", true},
        {"sealed copy, ending in any case", true, "users/a/b.NSA", false},
        {"prefix is case-sensitive", true, "Users/a/b.m4a", false},
        {"not archived", false, "users/a/b.m4a", false},
        {"own bucket", true, "recordings/a.m4a", false},
        {"no key", true, std::nullopt, false},
        {"key shorter than the ending", true, "users/", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LegacyArchiveCopy::applies(archived(c.synced, c.key)), c.legacy);
    }
    // Removal is offered only when the archiver cannot replace the copy itself, and to a signed-in user.
    EXPECT_TRUE(LegacyArchiveCopy::offersRemoval(true, false, true));
    // Each refusal differs from the accepted call in one argument, which shows that each condition
    // is needed by itself.
    EXPECT_FALSE(LegacyArchiveCopy::offersRemoval(true, true, true));
    EXPECT_FALSE(LegacyArchiveCopy::offersRemoval(true, false, false));
    EXPECT_FALSE(LegacyArchiveCopy::offersRemoval(false, false, true));
}

// The disk is looked at on each call: the same recording is refused before the file is written and
// accepted after. Four bytes are enough, so the check does not depend on the file being playable
// audio.
TEST(ArchivePolicy, ARecordingCanBeArchivedOnlyWithItsAudioOnDiskAndTheLibraryKey) {
    test::TempDir dir;
    AudioRecordingSession r = archived(false, std::nullopt);
    r.localAudioURL = dir / "a.wav";
    EXPECT_FALSE(ArchivePolicy::canArchiveRecording(true, true, r)) << "no file";
    test::writeFile(r.localAudioURL, "RIFF");
    EXPECT_TRUE(ArchivePolicy::canArchiveRecording(true, true, r));
    EXPECT_FALSE(ArchivePolicy::canArchiveRecording(true, false, r)) << "no library key, on either route";
    EXPECT_FALSE(ArchivePolicy::canArchiveRecording(false, true, r)) << "archiving off";
    r.localAudioURL.clear();
    EXPECT_FALSE(ArchivePolicy::canArchiveRecording(true, true, r)) << "no path at all";
}

// The flag is judged first, so a "users/" key on an unsynced recording still reads "Not archived".
// After that, a key without the "users/" prefix, or no key, is worded as the user's own bucket.
TEST(SyncWording, ArchiveStatusNamesWhereTheCopyIsAndWhetherItIsSealed) {
    const struct {
        const char* what;
        bool synced;
        std::optional<std::string> key;
        bool canArchive;
        const char* status;
        // Comes last with a default so that rows not about expiry can leave it out. Expiry changes
        // the wording for a service copy but not for one in the user's own bucket.
        bool expired = false;
    } cases[] = {
        {"not archived", false, "users/a.nsa", true, "Not archived"},
        {"own bucket sealed", true, "recordings/a.NSA", false, "Your own bucket, end-to-end encrypted"},
        {"own bucket unsealed", true, "recordings/a.m4a", false, "Your own R2 bucket"},
        {"service sealed", true, "users/u/a.nsa", false, "nembit archive, end-to-end encrypted"},
        {"old copy, sealed again on the next pass", true, "users/u/a.m4a", true,
         "nembit archive, encrypting on next sync"},
        {"old copy, staying", true, "users/u/a.m4a", false,
         "nembit archive, stored before 26 November 2026 without encryption, so nembit can read it"},
        {"any other key", true, "elsewhere/a.m4a", false, "Your own R2 bucket"},
        {"archived without a key", true, std::nullopt, false, "Your own R2 bucket"},
        {"expired in the service's archive", true, "users/u/a.nsa", true, "No longer backed up.", true},
        {"expired flag on an own-bucket copy", true, "recordings/a.nsa", false,
         "Your own bucket, end-to-end encrypted", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SyncWording::archiveStatus(archived(c.synced, c.key), c.canArchive, c.expired), c.status);
    }
}

} // namespace
} // namespace nembit
