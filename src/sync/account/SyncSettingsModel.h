#pragma once

#include "base/Clock.h"
#include "base/Signal.h"
#include "sync/account/SyncAccount.h"

#include <optional>
#include <string>
#include <vector>

namespace nembit {

class AudioArchiver;

// What the Sync section of the settings shows and what its buttons do, apart
// from any toolkit: the layout for the account's set-up, the join card's
// shape, the status lines and the device rows, and the refresh loop while the
// section is on screen. Main thread; `changed` tells every change.
class SyncSettingsModel {
public:
    enum class Layout { off, mustJoin, waitingForApproval, on };
    // The main section's content in each layout.
    struct JoinCard {
        bool keyField = false;
        bool approveButton = false;
        bool enterKeyButton = false;
        bool joinButton = false;
        bool joinEnabled = false;
        friend bool operator==(const JoinCard&, const JoinCard&) = default;
    };
    struct DeviceRow {
        SyncDevice device;
        bool isThisDevice = false;
    };

    static constexpr std::string_view waitingTitle = "Adding this computer";
    static constexpr std::string_view keyFieldTitle = "Recovery key";
    static constexpr std::string_view keyFieldPlaceholder = "XXXX-XXXX-XXXX-\u2026";
    static constexpr std::string_view joinWithKeyTitle = "Join with recovery key";
    static constexpr std::string_view devicesTitle = "Devices";
    static constexpr std::string_view statusTitle = "On";
    static constexpr std::string_view syncNowTitle = "Sync now";
    static constexpr std::string_view turnOffButtonTitle = "Turn off sync on this computer";
    static constexpr std::string_view thisDeviceTag = "This device";
    static constexpr std::string_view removeTitle = "Remove";
    static constexpr std::string_view waitingForCode = "Waiting for the other device to show its code.";
    static constexpr double kRefreshSeconds = 5;

    // One note under the status row; `alert` in the alert colour, else the secondary ink.
    struct StatusNote {
        std::string text;
        bool alert = true;
        friend bool operator==(const StatusNote&, const StatusNote&) = default;
    };

    // `archiver`: the run that archives audio for the other devices, shown in the
    // status; none: not shown.
    SyncSettingsModel(SyncAccount& account, Clock& clock, AudioArchiver* archiver = nullptr);
    ~SyncSettingsModel();
    SyncSettingsModel(const SyncSettingsModel&) = delete;
    SyncSettingsModel& operator=(const SyncSettingsModel&) = delete;

    Signal<> changed;

    Layout layout() const;
    std::string title() const;
    const std::string& notice() const;
    bool isWorking() const { return account_.isWorking(); }
    const std::optional<std::string>& message() const { return account_.message(); }

    // off
    bool turnOnEnabled() const { return !account_.isWorking(); }
    void turnOn();

    // mustJoin
    JoinCard joinCard() const;
    const std::string& recoveryKeyEntry() const { return recoveryKeyEntry_; }
    void setRecoveryKeyEntry(std::string text);
    void enterRecoveryKey();
    void joinWithRecoveryKey();
    void requestToJoin() {
        if (!account_.isWorking()) account_.requestToJoin();
    }

    // waitingForApproval
    bool joinConfirmed() const { return account_.joinConfirmed(); }
    void confirmJoinCode() { account_.confirmJoinCode(); }
    void cancelJoin() { account_.cancelJoin(); }

    // Requests to join from other devices, and the approval sheet while one is under way.
    std::vector<SyncDevice> pendingDevices() const { return account_.pendingDevices(); }
    void approve(const SyncDevice& device) { account_.approve(device); }
    void decline(const SyncDevice& device) { account_.decline(device); }
    const std::optional<SyncAccount::Approval>& approval() const { return account_.approval(); }
    std::string approvalTitle() const;
    void confirmApproval() { account_.confirmApproval(); }
    void declineApproval() { account_.decline(); }

    std::optional<std::string> waitingCode() const;
    std::string waitingNote() const;

    // on
    bool showsLibraryQuestion() const { return account_.libraryQuestion().has_value(); }
    std::string libraryQuestionMessage() const;
    void keepLibraryOff() { account_.keepLibraryOff(); }
    void addLibraryToAccount() { account_.addLibraryToAccount(); }
    std::string statusSubtitle() const;
    bool isSyncing() const;
    void syncNow() { account_.syncOnActivation(); }
    // The notes of the status, in their order: the engine's problem, the
    // archiver's run or its last problem, synced copies kept out by cause and
    // the changes waiting on them, a sync record set aside, expired items, the
    // account's message.
    std::vector<StatusNote> statusNotes() const;
    std::vector<DeviceRow> deviceRows() const;
    void turnOff() { account_.turnOff(); }
    void removeDevice(const Uuid& device) { account_.removeDevice(device); }

    // The removed-by-sync group: shown while it lists an entry or loose audio.
    struct RemovedRow {
        SyncRemovedStore::Entry entry;
        std::string subtitle;
    };
    struct LooseAudioRow {
        std::string title;
        std::string size;
        friend bool operator==(const LooseAudioRow&, const LooseAudioRow&) = default;
    };
    static constexpr std::string_view restoreTitle = "Restore";
    static constexpr std::string_view emptyTitle = "Empty";
    bool showsRemoved() const;
    std::vector<RemovedRow> removedRows() const;
    std::optional<LooseAudioRow> looseAudioRow() const;
    void restore(const SyncRemovedStore::Entry& entry) { account_.restore(entry); }
    void emptyRemoved() { account_.emptyRemoved(); }

    // The recovery key sheet: open while this holds a key.
    const std::optional<std::string>& recoveryKeyToShow() const { return account_.recoveryKeyToShow(); }
    void recoveryKeySaved() { account_.clearRecoveryKey(); }

    // The refresh loop runs while the section is on screen; closing the
    // section forgets the typed key.
    void setVisible(bool visible);
    bool isRefreshing() const { return refreshing_; }
    void close();
    // A typed recovery key is not kept past its use: forgotten when the
    // settings window closes, and whenever sync is off (sign-out included).
    void forgetTypedKey();

private:
    void refreshPass();
    void accountChanged();

    SyncAccount& account_;
    Clock& clock_;
    AudioArchiver* archiver_;
    Connection accountConnection_;
    Connection archiverConnection_;
    std::string recoveryKeyEntry_;
    bool enteringRecoveryKey_ = false;
    bool refreshing_ = false;
    int loop_ = 0;
    TimerHandle sleep_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace nembit
