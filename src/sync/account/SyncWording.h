#pragma once

#include "library/sync/SyncKind.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/Date.h"

namespace nembit {

struct AudioRecordingSession;
struct SyncDevice;

// Every text of sync, pairing and archived audio, so the section, the sheets,
// the account and the recording views say the same thing.
class SyncWording {
public:
    static constexpr std::string_view sectionTitle = "Sync";
    static constexpr std::string_view explanation =
        "Sync keeps your notes, transcripts, chats, clients and Ask nembit conversations the same on every device "
        "you sign in on. They are encrypted on this device with a key only your devices hold, so nembit stores them "
        "without being able to read them. Audio is archived the same way and downloads when you play it.";
    static constexpr std::string_view turnOnTitle = "Turn on sync";
    static constexpr std::string_view audioStaysNote =
        "Notes sync, but audio stays on the device that recorded it until Back up audio is turned on.";
    static constexpr std::string_view recoveryKeyTitle = "Your recovery key";
    static constexpr std::string_view recoveryKeyWarning =
        "Keep this key somewhere safe, away from this device. Without it, and without a device that already syncs, "
        "the synced copy of your notes cannot be read, by you or by nembit. The recordings on each device are not "
        "affected.";
    static constexpr std::string_view recoveryKeyShownOnce =
        "It is shown once. nembit does not have a copy and cannot show it to you again.";
    static constexpr std::string_view recoveryKeySaved = "I have saved it";
    static constexpr std::string_view mustJoinTitle = "This account already syncs";
    static constexpr std::string_view mustJoinMessage =
        "Add this device from one that already syncs, or enter your recovery key.";
    static constexpr std::string_view approveFromAnotherDevice = "Approve from another device";
    static constexpr std::string_view enterRecoveryKey = "Enter recovery key";
    static constexpr std::string_view waitingForApprovalMessage =
        "On a device that already syncs, open Settings \u203A Account \u203A Sync and approve this one.";
    static constexpr std::string_view joinCodeQuestion =
        "Does your other device show exactly these six digits? Confirm here, then approve it there. Continue only if "
        "every digit matches.";
    static constexpr std::string_view joinConfirmed = "Confirmed. Approve this device on the other one to finish.";
    static constexpr std::string_view requestChanged =
        "Part of the request changed while it was being approved, so it was stopped. Nothing was shared. Start again "
        "on this device.";
    static constexpr std::string_view approvalTitle = "A device is asking to sync";
    static constexpr std::string_view approvalMessage =
        "Approve only a device you are holding. You will be asked to check that both show the same six digits.";
    static constexpr std::string_view approvalCodeQuestion =
        "Does the other device show exactly these six digits? Approve only if every digit matches.";
    static constexpr std::string_view approveMatch = "They match, approve";
    static constexpr std::string_view confirmMatch = "They match";
    static constexpr std::string_view codesDoNotMatch = "They do not match";
    static constexpr std::string_view requestDeclined =
        "The request was declined. If you are adding a device of your own, start again on it.";
    static constexpr std::string_view recoveryKeyWrong =
        "That recovery key does not open this account's synced notes. Check it and try again.";
    static constexpr std::string_view recoveryKeyMistyped =
        "That key has a character wrong. Recovery keys are fourteen groups of four letters and numbers.";
    static constexpr std::string_view recoveryKeyUnproven =
        "Nothing synced on this account is left to check that key against. Approve this device from one that "
        "already syncs.";
    static constexpr std::string_view keyDidNotMatch =
        "That device's key did not match what it asked with, so the request was declined.";
    static constexpr std::string_view removeDeviceTitle = "Remove this device from sync?";
    static constexpr std::string_view removeDeviceMessage =
        "It leaves this list and is not offered your key again. If it is still signed in, it turns sync off the next "
        "time it checks in. To cut off a lost or stolen device straight away, also use Sign out everywhere.";
    static constexpr std::string_view removedFromSyncHere =
        "This device was removed from sync on another device, so sync is off here. Your notes stay on it.";
    static constexpr std::string_view libraryQuestionTitle = "Notes from another account";
    static constexpr std::string_view libraryQuestionAdd = "Add them to this account";
    static constexpr std::string_view libraryQuestionKeepOff = "Keep them off";
    static constexpr std::string_view unsentChanges = "Some changes made here have not been sent yet. Sync will try again.";
    static constexpr std::string_view turnOffTitle = "Turn off sync on this device?";
    static constexpr std::string_view turnOffMessage =
        "This device stops syncing and forgets its key. Your notes stay on it, and the synced copy stays on your "
        "account for your other devices.";
    static constexpr std::string_view removedByExplanation =
        "When a note, chat or client is deleted on another device, it is kept here with its audio until you restore "
        "it or empty this list. Restoring brings it back on every device.";
    static constexpr std::string_view emptyRemovedTitle = "Empty Removed by sync?";
    static constexpr std::string_view emptyRemovedMessage =
        "The notes, chats, clients and audio kept here are deleted from this device. They cannot be restored after "
        "this.";
    static constexpr std::string_view removedTitle = "Removed by sync";
    static constexpr std::string_view couldNotRestore = "That could not be restored.";
    static constexpr std::string_view archivedAudioNote =
        "The audio is in your archive. It downloads to this device when you press play.";
    static constexpr std::string_view archiveDownloadFailed =
        "The audio could not be downloaded from your archive. Check the connection and try again.";
    static constexpr std::string_view archiveLegacyPlain =
        "nembit archive, stored before 26 November 2026 without encryption, so nembit can read it";
    // Failures of the account's actions.
    static constexpr std::string_view unreachable = "nembit could not be reached. Check the connection and try again.";
    static constexpr std::string_view signInAgain = "Sign in again to set up sync.";
    static constexpr std::string_view packageUnopenable =
        "The key from the other device could not be opened. Start again on this device.";
    static constexpr std::string_view syncOffline = "nembit could not be reached. Sync will try again.";
    static constexpr std::string_view syncSignedOut = "Sign in again to keep syncing.";
    static constexpr std::string_view audioDamaged =
        "The archived audio came back damaged or incomplete, so nothing was kept.";

    // Texts that name this device with the platform's word for it.
    static const std::string& keyNotSaved();
    static const std::string& encryptionNotice();
    static const std::string& archiveNeedsSync();
    static const std::string& playNeedsSync();
    static const std::string& audioUndecryptable();
    // The engine's state file could not be read and was set aside: all of it,
    // or some of its items.
    static const std::string& stateStartedOver();
    static const std::string& statePartlyRead();
    static const std::string& archivingAudioFromThisComputer();

    // One line on where the recording's audio is archived. `canArchiveRecording`:
    // whether the archiver could seal it again now, which decides the words for
    // an old unencrypted copy.
    // `backupExpired`: the service has expired the copy in its archive.
    static std::string archiveStatus(const AudioRecordingSession& recording, bool canArchiveRecording,
                                     bool backupExpired = false);
    static std::string noLongerBackedUp(bool audioIsHere);
    // A recovery key file that could not be written, with the file system's sentence.
    static std::string recoveryKeyNotSaved(std::string_view reason);
    // Synced items whose copy the service no longer keeps.
    static std::string expiredItems(std::int64_t count);
    static std::string libraryQuestionMessage(int notes, int others);
    // "Synced just now" below a minute, else the relative phrase in en_AU.
    static std::string syncedStatus(const std::optional<Date>& lastSynced, Date now);
    static std::string unreadableItems(std::int64_t count);
    // Synced copies kept out for another cause than the key, and the local
    // changes that wait for them.
    static std::string tooLargeItems(std::int64_t count);
    static std::string unstoredItems(std::int64_t count);
    static std::string heldChanges(std::int64_t count);
    static std::string audioFiles(std::int64_t count);
    // A removed entry's subtitle: its kind word, ", removed " and the day, month and time in en_AU.
    static std::string removedEntryLine(SyncKind kind, Date removedAt);
    // A device's second line: "Asking to sync" while pending, else when it was added, or "Syncing" when that is unknown.
    static std::string deviceDetail(const SyncDevice& device);
    // The saved recovery key file: heading, key and warning, with no final line feed.
    static std::string recoveryKeyDocument(std::string_view key);
    // The key in four lines of groups for reading: 4, 4, 4 and 2 groups; any other key as it is.
    static std::string groupedKey(std::string_view key);
};

} // namespace nembit
