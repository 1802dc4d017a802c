#pragma once

#include "base/Clock.h"
#include "base/Date.h"
#include "base/Signal.h"
#include "base/Uuid.h"
#include "library/sync/SyncRemovedStore.h"
#include "platform/crypto/SecretBytes.h"
#include "sync/account/SyncRestore.h"
#include "sync/crypto/SyncClient.h"
#include "sync/crypto/SyncDevice.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

class Executor;
class KeychainStore;
class SyncEngine;
class SyncWrites;
class UserDefaults;
class JoinPairing;
class X25519PrivateKey;

// Sync at the level of the signed-in account: its keys in the keyring, the
// engine it builds, turning sync on and off and joining. Main thread; its
// requests run on the background executor. Actions never throw: they report
// through `isWorking` and `message`, and every change is told by `changed`.
class SyncAccount {
public:
    struct Setup {
        enum class Case { off, mustJoin, waitingForApproval, on };
        Case which = Case::off;
        // mustJoin
        bool hasOtherDevices = false;
        // waitingForApproval: the safety code once both sides know it.
        std::optional<std::string> code;

        static Setup off() { return {}; }
        static Setup mustJoin(bool hasOtherDevices) { return {Case::mustJoin, hasOtherDevices, std::nullopt}; }
        static Setup waitingForApproval(std::optional<std::string> code) {
            return {Case::waitingForApproval, false, std::move(code)};
        }
        static Setup on() { return {Case::on, false, std::nullopt}; }
        friend bool operator==(const Setup&, const Setup&) = default;
    };
    // Library items never synced, found when another account starts sync here.
    struct LibraryQuestion {
        int notes = 0;
        int others = 0;
        std::vector<Uuid> ids;
        friend bool operator==(const LibraryQuestion&, const LibraryQuestion&) = default;
    };

    // An approval under way on this computer as the approving device.
    struct Approval {
        SyncDevice device;
        std::string nonce;
        std::string commitment;
        std::optional<std::string> code;
        std::optional<std::string> newDevicePublicKey;
        friend bool operator==(const Approval&, const Approval&) = default;
    };
    // One poll; `done(true)` ends the polling.
    using PollStep = std::function<void(std::function<void(bool stop)> done)>;
    static constexpr double kPollSeconds = 2;
    static constexpr double kPollDeadlineSeconds = 900;

    // What a device list was fetched for, so a late reply is not applied.
    struct DeviceListRequest {
        std::optional<std::string> user;
        std::optional<Uuid> deviceId;
        Date at;
    };

    // Builds the engine over the library for this library key and state file;
    // nothing while the library is not at hand.
    using EngineFactory =
        std::function<std::shared_ptr<SyncEngine>(const SecretBytes& key, const std::filesystem::path& stateFile)>;

    struct Dependencies {
        // The signed-in account's id, or nothing.
        std::function<std::optional<std::string>()> userId{};
        // Told when the signed-in account may have changed.
        Signal<>* accountChanged = nullptr;
        // The service client of the signed-in account, or nothing.
        std::function<std::optional<SyncClient>()> client{};
        KeychainStore* keychain = nullptr;
        UserDefaults* defaults = nullptr;
        Clock* clock = nullptr;
        Executor* background = nullptr;
        // Application Support/Sync: state files and journals.
        std::filesystem::path syncFolder{};
        // Where the journals are written: a journal moved to the account takes what still waits for them.
        std::shared_ptr<SyncWrites> syncWrites{};
        EngineFactory makeEngine{};
        // The name this computer registers under.
        std::function<std::string()> deviceName{};
        // The audio archiver's run after each start and activation.
        std::function<void()> archivePending{};
        // Asks the service for the profile again; a refused token signs out.
        std::function<void(std::function<void()> done)> refreshProfile{};
        // The items sync set aside and the stores they go back to; none: nothing is listed.
        SyncRestore::Parts removedItems{};
        // Runs a step once the library has loaded, at once when it has; none:
        // the library is always at hand.
        std::function<void(std::function<void()> step)> whenLibraryLoaded{};
    };

    static constexpr std::string_view keyItemPrefix = "nembit.sync.key.";
    static constexpr std::string_view deviceKeyItemPrefix = "nembit.sync.devicekey.";
    static constexpr std::string_view deviceIdItemPrefix = "nembit.sync.deviceid.";
    static constexpr std::string_view listedItemPrefix = "nembit.sync.listed.";
    static constexpr std::string_view oldDeviceIdDefaultsPrefix = "nembit.sync.deviceId.";
    static constexpr std::int64_t kProofPageSize = 50;
    // How long lists must keep lacking this computer before it counts as removed.
    static constexpr double kRemovalConfirmSeconds = 600;

    explicit SyncAccount(Dependencies deps);
    ~SyncAccount();
    SyncAccount(const SyncAccount&) = delete;
    SyncAccount& operator=(const SyncAccount&) = delete;

    static SyncAccount& shared();
    // How the shared account is made; the composition root installs it at launch.
    static void installShared(std::function<std::unique_ptr<SyncAccount>()> make);

    Signal<> changed;

    const Setup& setup() const { return setup_; }
    const std::vector<SyncDevice>& devices() const { return devices_; }
    const std::shared_ptr<SyncEngine>& engine() const { return engine_; }
    bool hasEngine() const { return engine_ != nullptr; }
    bool isWorking() const { return isWorking_; }
    const std::optional<std::string>& message() const { return message_; }
    void clearMessage();
    const std::optional<std::string>& recoveryKeyToShow() const { return recoveryKeyToShow_; }
    void clearRecoveryKey();
    const std::optional<LibraryQuestion>& libraryQuestion() const { return libraryQuestion_; }
    const std::optional<Date>& keyStoredAt() const { return keyStoredAt_; }
    // Requests, to the service or of the keys to the keyring, whose answer has not come back to the main thread yet.
    int requestsInFlight() const { return requestsInFlight_; }

    // Builds, rebuilds or stops the engine to match the signed-in account.
    void start();
    // Asks the engine for a pass, then archives; `done` runs when that is over.
    void syncOnActivation(std::function<void()> done = {});

    std::optional<SecretBytes> storedLibraryKey() const;
    std::optional<X25519PrivateKey> storedDeviceKey() const;
    // This computer's id for the signed-in account, made and stored when there is none.
    std::optional<Uuid> deviceId();
    // The stored device id, without making one.
    std::optional<Uuid> knownDeviceId() const;
    bool wasListed(std::string_view accountId, const Uuid& device) const;
    std::filesystem::path stateURL(std::string_view accountId) const;
    // The tag under which local changes are journaled now.
    std::string libraryOwnerTag() const;
    // Whether the service has expired the recording's archived audio, as the
    // engine saw it or as a download found it.
    bool isBackupExpired(const Uuid& recordingId) const;
    // The sentence for a failure of an account action.
    static std::string failureMessage(const std::exception_ptr& failure);

    // The answers to the library question.
    void keepLibraryOff();
    void addLibraryToAccount();

    void turnOn(std::function<void()> done = {});
    void turnOff(std::function<void()> done = {});
    void joinWithRecoveryKey(std::string_view typed, std::function<void()> done = {});
    // Fetches the device list and judges it: a list that keeps lacking this
    // computer pauses sync, and ten minutes on, with the service answering,
    // turns it off.
    void refreshDevices(std::function<void()> done = {});
    void applyDeviceList(std::vector<SyncDevice> list, const DeviceListRequest& record);
    // Removes a device from the account; this computer's own removal is turning off.
    void removeDevice(const Uuid& device, std::function<void()> done = {});
    // Adding a device by approval, the approving half.
    const std::optional<Approval>& approval() const { return approval_; }
    std::vector<SyncDevice> pendingDevices() const;
    void approve(const SyncDevice& device, std::function<void()> done = {});
    void confirmApproval(std::function<void()> done = {});
    void decline(std::optional<SyncDevice> device = std::nullopt, std::function<void()> done = {});
    // The joining half.
    void requestToJoin(std::function<void()> done = {});
    bool joinConfirmed() const { return joinConfirmed_; }
    void confirmJoinCode();
    void cancelJoin(std::function<void()> done = {});
    bool isPolling() const { return static_cast<bool>(pollStep_); }

    // Items sync set aside here, newest first, and the set-aside audio no entry names.
    const std::vector<SyncRemovedStore::Entry>& removed() const { return removed_; }
    std::int64_t looseRemovedAudio() const { return looseRemovedAudio_; }
    std::int64_t looseRemovedBytes() const { return looseRemovedBytes_; }
    // Reads the removed-by-sync store again.
    void refreshRemoved();
    // Puts one entry back in its store; a failure is told through `message`.
    void restore(const SyncRemovedStore::Entry& entry);
    // Deletes everything set aside; the section asks first.
    void emptyRemoved();
    bool isRemovalSuspected() const { return removalSuspectedAt_.has_value(); }

private:
    template <class T>
    void request(std::function<T()> work, std::function<void(std::optional<T>, std::exception_ptr)> then);

    std::optional<std::string> user() const;
    std::optional<std::string> readItem(std::string_view prefix, const std::string& user) const;
    // Queued on the keyring's own queue, so the window never waits on its unlock prompt; reads meanwhile answer
    // with the value queued. `stored` is told on the main thread, while this account is there.
    void writeItem(std::string_view prefix, const std::string& user, std::string text,
                   std::function<void(bool stored)> stored = {});
    void removeItem(std::string_view prefix, const std::string& user);
    // Writes both keys, or neither: a half-stored pair is taken back. `then` is told whether both were stored.
    void storeKeys(const SecretBytes& libraryKey, const X25519PrivateKey& deviceKey, std::function<void(bool)> then);
    void reset(const std::optional<std::string>& user);
    // Whether the library has loaded; while it has not, start() runs again once it has.
    bool libraryAtHand();
    void claimLibrary(const std::string& user);
    void firstSync();
    void finish(std::function<void()>& done, std::optional<std::string> failure = std::nullopt);
    void registerAndStore(const SyncClient& client, const Uuid& device, SecretBytes libraryKey, bool firstDevice,
                          std::function<void()> done);
    void withdraw(const SyncClient& client, const Uuid& device);
    void publish() { changed(); }
    void startPolling(PollStep step);
    void stopPolling();
    void pollOnce(int generation, double deadline);
    void approvalPollStep(std::function<void(bool)> done);
    void joinPollStep(std::function<void(bool)> done);
    void endJoin(std::optional<std::string> message, bool withdraw);
    void confirmRemoval(const std::optional<std::string>& user, const Uuid& device);
    void stopBecauseRemoved();
    // The local end of leaving sync: the keys go, the device id stays.
    void leave();
    Date now() const;

    Dependencies deps_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    Connection accountConnection_;
    Connection engineConnection_;
    std::optional<std::string> lastSeenUser_;
    bool seenUser_ = false;
    bool libraryLoaded_ = false;
    bool waitingForLibrary_ = false;
    bool askingForLibrary_ = false;

    Setup setup_;
    std::vector<SyncDevice> devices_;
    std::shared_ptr<SyncEngine> engine_;
    bool isWorking_ = false;
    int requestsInFlight_ = 0;
    std::optional<std::string> message_;
    std::optional<std::string> recoveryKeyToShow_;
    std::vector<SyncRemovedStore::Entry> removed_;
    std::int64_t looseRemovedAudio_ = 0;
    std::int64_t looseRemovedBytes_ = 0;
    std::optional<LibraryQuestion> libraryQuestion_;
    bool claimPending_ = false;
    std::optional<Date> keyStoredAt_;
    std::optional<Date> removalSuspectedAt_;
    std::optional<Date> removalCheckedAt_;
    std::optional<std::string> activeUser_;
    std::optional<Approval> approval_;
    std::unique_ptr<JoinPairing> join_;
    bool joinConfirmed_ = false;
    PollStep pollStep_;
    int pollGeneration_ = 0;
    TimerHandle pollTimer_;
};

} // namespace nembit
