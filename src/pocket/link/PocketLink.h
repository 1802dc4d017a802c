#pragma once

#include "base/Date.h"
#include "base/Signal.h"
#include "base/Uuid.h"
#include "platform/ble/BleCentral.h"
#include "pocket/link/AsyncCommandLock.h"
#include "pocket/link/PocketDeletion.h"
#include "pocket/link/PocketDiscoveryReport.h"
#include "pocket/link/PocketDownload.h"
#include "pocket/link/PocketFile.h"
#include "pocket/link/PocketProtocol.h"
#include "pocket/link/PocketSlot.h"
#include "pocket/link/PocketTransferClaim.h"
#include "pocket/link/PocketTransferError.h"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nembit {

class Clock;
class Executor;
class PocketCardMemory;

enum class PocketDrop { other, endedByCard, outOfRange, byThisDevice };
enum class PocketAwaiting { recording, cardEnded };
enum class PocketForgetOutcome { nothingSent, heldBack, cardEndedLink, unconfirmed };

struct PocketCardOffer {
    struct Card {
        std::string id;
        std::string name;
        friend bool operator==(const Card&, const Card&) = default;
    };
    std::vector<Card> cards;
    // The ids joined by "|": what the alert is presented by.
    std::string identity() const;
    friend bool operator==(const PocketCardOffer&, const PocketCardOffer&) = default;
};

// Where the card was last seen; silent until the transfer side installs its tracker.
class PocketLocationSink {
public:
    virtual ~PocketLocationSink() = default;
    virtual void noteSignal(int /*rssi*/, const std::string& /*name*/) {}
    virtual void recordLocation(const std::string& /*name*/, std::optional<int> /*rssi*/) {}
    virtual void noteDisconnect(const std::string& /*name*/, bool /*outOfRange*/, std::optional<Date> /*keyAcceptedAt*/,
                                Date /*at*/) {}
};

// What the link asks of the settings, run on the main thread.
struct PocketLinkSettings {
    std::function<void(const std::string& key)> setPairingKey; // only when it differs
    std::function<void()> clearPairingKey;
    std::function<void()> clearNickname;
    std::function<void()> adoptCurrentCard;
};

// Property names in the report's order ("none" when there are none).
std::vector<std::string> pocketPropertyNames(std::uint8_t properties);

// The one link to the Pocket card: scans, connects, presents the session key,
// sends one command at a time, downloads, deletes and forgets. Its state lives
// on the link queue (the central's queue); what views observe changes on the
// main thread and is announced by `changed`. The waiting calls (send and all
// built on it, waitUntilReady, download, deleteFromCard) block their caller:
// call them from a card worker, never the main thread or the link queue.
class PocketLink : private BleCentralDelegate {
public:
    enum class Purpose { discovery, transfer };

    // A one-time wait whose first outcome wins.
    class Waiter {
    public:
        void settle(std::optional<PocketTransferError> failure);
        // Blocks until settled; throws the failure. Quitting settles it as stopTransfer does:
        // the timers that bound it run on the main loop.
        void wait();
        bool isSettled() const;

    private:
        mutable std::mutex mutex_;
        std::condition_variable_any cv_;
        bool settled_ = false;
        std::optional<PocketTransferError> failure_;
    };

    struct Timing {
        double replyTimeout = 4;
        double describeTimeout = 15;
        double forgetCheck = 1.5;
    };

    PocketLink(BleCentral& central, Executor& linkQueue, Executor& mainQueue, Executor& worker, Executor& background,
               Clock& clock, PocketCardMemory& memory, std::filesystem::path reportsFolder);
    ~PocketLink() override;
    PocketLink(const PocketLink&) = delete;
    PocketLink& operator=(const PocketLink&) = delete;

    // The app's link, built by the composition root (installShared); a link
    // over a central that reports no Bluetooth until then.
    static PocketLink& shared();
    static void installShared(PocketLink* link);

    void useSettings(PocketLinkSettings settings);
    void useLocationSink(std::shared_ptr<PocketLocationSink> sink);
    Timing& timing() { return timing_; }

    // Published state, main thread only.
    Signal<> changed;
    const PocketDiscoveryReport& report() const { return report_; }
    bool isRunning() const { return isRunning_; }
    bool isHardwareRecording() const { return isHardwareRecording_; }
    std::optional<PocketRecordingMode> hardwareRecordingMode() const { return hardwareRecordingMode_; }
    bool isWifiActive() const { return isWifiActive_; }
    std::optional<int> latestBatteryPercent() const { return latestBatteryPercent_; }
    bool keyAccepted() const { return keyAccepted_; }
    const std::vector<PocketFile>& cardFiles() const { return cardFiles_; }
    // Counts the listings published as cardFiles, the same list again included.
    unsigned long long cardFilesListings() const { return cardFilesListings_; }
    std::optional<std::int64_t> storageFreeMB() const { return storageFreeMB_; }
    std::optional<std::int64_t> storageTotalMB() const { return storageTotalMB_; }
    std::optional<PocketAwaiting> awaiting() const { return awaiting_; }
    std::optional<PocketForgetOutcome> forgetOutcome() const { return forgetOutcome_; }
    const std::optional<PocketCardOffer>& cardOffer() const { return cardOffer_; }
    // The failure that says this computer holds no key for the card in range, until the card accepts one.
    const std::optional<std::string>& missingKeyFailure() const { return missingKeyFailure_; }
    bool isAwaiting() const { return awaiting_.has_value(); }

    // Any thread.
    bool isConnected() const;
    bool isPaired() const;

    // Connecting (any thread; the views call them on the main thread).
    void connect(const std::optional<Uuid>& card, Purpose purpose, double seconds);
    void search(double seconds) { connect(std::nullopt, Purpose::discovery, seconds); }
    void connectToCard(const std::string& cardID, double seconds);
    void acceptCardOffer(const std::string& cardID);
    void dismissCardOffer();
    void refreshConnection(double seconds);
    bool shouldAutoConnect();
    bool isHeldOff();
    void holdOff();
    void startProximityPolling();
    void stopProximityPolling();
    bool enterPairingKey(std::string_view typed);
    void forget(bool sendReset);
    void stopTransfer();

    // Waiting calls, from a card worker.
    PocketDiscoveryReport::Exchange send(const PocketProtocol::Command& command);
    std::optional<std::string> presentKey();
    std::optional<int> readBattery();
    bool startRecording();
    bool stopRecording();
    PocketFile listCardFiles();
    std::optional<std::vector<PocketFile>> readCardListing();
    std::optional<std::vector<PocketFile>> refreshCardFiles();
    bool setCardClock(Date moment);
    void waitUntilReady(double seconds);
    std::shared_ptr<PocketDownload> download(const PocketFile& file, const std::filesystem::path& url,
                                             double stallSeconds, PocketDownload::Progress progress = {});
    PocketDeletion deleteFromCard(const PocketFile& file);

    // Audio notifications that arrived with no download (link queue).
    int strayAudioFrames() const { return strayAudioFrames_; }

private:
    struct ReplyHandler {
        unsigned long long id = 0;
        std::function<void(const std::string&)> onLine;
    };
    struct Snapshot {
        std::optional<PocketAwaiting> awaiting;
        std::optional<Date> keyAcceptedAt;
        std::optional<Date> recordingStartedAt;
    };

    // BleCentralDelegate, on the link queue.
    void centralDidUpdateState(BleCentralState state) override;
    void centralDidDiscover(const BlePeripheral& peripheral, const BleAdvertisement& advertisement) override;
    void centralDidConnect(const BlePeripheral& peripheral) override;
    void centralDidFailToConnect(const BlePeripheral& peripheral, const std::optional<std::string>& error) override;
    void centralDidDisconnect(const BlePeripheral& peripheral, const BleDisconnectError& error) override;
    void peripheralDidDiscoverServices(const Uuid& peripheral, const std::optional<std::vector<BleUuid>>& services,
                                       const std::optional<std::string>& error) override;
    void peripheralDidDiscoverCharacteristics(const Uuid& peripheral, const BleUuid& service,
                                              const std::vector<BleCharacteristic>& characteristics) override;
    void peripheralDidUpdateValue(const Uuid& peripheral, const BleCharacteristic& characteristic,
                                  const std::optional<std::string>& value, bool error) override;
    void peripheralDidReadRssi(const Uuid& peripheral, std::optional<int> rssi) override;

    // Shared steps.
    void onLinkQueue(std::function<void()> work);
    void onMain(std::function<void()> work);
    void updateReport(std::function<void(PocketDiscoveryReport&)> change);
    void saveReport(std::optional<PocketDiscoveryReport> report = std::nullopt);
    void endRun(bool stillRunning, unsigned long long run);
    void setAwaiting(std::optional<PocketAwaiting> awaiting);
    void offerCards(std::optional<PocketCardOffer> offer);
    void fail(const std::string& message, unsigned long long run);
    // A failure that lasts only until the card holds this computer's key.
    void failForMissingKey(const std::string& message, unsigned long long run);
    void schedule(double delay, std::function<void()> block);
    void after(double delay, std::function<void()> block);
    void log(const std::string& line);
    void ensureCentral();

    // Link queue steps.
    void beginRun(std::optional<Uuid> card, Purpose purpose, double seconds, unsigned long long run);
    bool adoptConnectedCard();
    void startScan(double delay);
    void finishScan();
    void attach(const BlePeripheral& peripheral, const std::optional<std::string>& name);
    void describeTimedOut(unsigned long long attach, const std::string& displayName);
    void tryNextCandidate();
    std::optional<PocketCardOffer> cardOfferCards(std::size_t limit) const;
    void waitToReconnect(std::optional<BlePeripheral> peripheral, const std::string& reason);
    void tearDown();
    void detach();
    void routeReplyLine(const std::string& line);
    void applyReplyState(const PocketProtocol::Reply& reply);
    void proximityTick();
    void sendForgetReset(bool sendReset);
    void reportForgetDrop(bool sent, std::optional<PocketDrop> drop, bool heldBack);
    void watchDownloadStall(std::shared_ptr<PocketDownload> download, std::shared_ptr<Waiter> waiter, double every);
    unsigned long long currentRun() const;

    // Worker steps.
    void beginHandshake(bool mayPair, std::optional<std::string> peripheralID, unsigned long long run);
    std::string offerUnpairedCard(std::optional<std::string> peripheralID, unsigned long long run);
    void rememberCard(const std::string& key, const std::optional<std::string>& card);
    // Runs `read` on the link queue and waits for its answer.
    template <typename T>
    T onLinkQueueSync(std::function<T()> read);
    bool keyKnownToBeForCard(const std::optional<std::string>& name, bool chosen) const;

    BleCentral& central_;
    Executor& linkQueue_;
    Executor& main_;
    Executor& worker_;
    Executor& background_;
    Clock& clock_;
    PocketCardMemory& memory_;
    const std::filesystem::path reportsFolder_;
    Timing timing_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // Main thread.
    PocketDiscoveryReport report_;
    bool isRunning_ = false;
    bool isHardwareRecording_ = false;
    std::optional<PocketRecordingMode> hardwareRecordingMode_;
    bool isWifiActive_ = false;
    std::optional<int> latestBatteryPercent_;
    bool keyAccepted_ = false;
    std::vector<PocketFile> cardFiles_;
    unsigned long long cardFilesListings_ = 0;
    std::optional<std::int64_t> storageFreeMB_;
    std::optional<std::int64_t> storageTotalMB_;
    std::optional<PocketAwaiting> awaiting_;
    std::optional<PocketForgetOutcome> forgetOutcome_;
    std::optional<PocketCardOffer> cardOffer_;
    // Main thread: the failure that said this computer holds no key for the card in range.
    std::optional<std::string> missingKeyFailure_;
    PocketLinkSettings settings_;
    std::shared_ptr<PocketLocationSink> location_;

    // Link queue.
    bool started_ = false;
    std::optional<BlePeripheral> peripheral_;
    std::optional<BlePeripheral> reconnecting_;
    bool wantsScan_ = false;
    bool autoReconnectEnabled_ = true;
    std::optional<Date> resetSentAt_;
    std::optional<BleCharacteristic> commandCharacteristic_, replyCharacteristic_, audioCharacteristic_;
    std::vector<BleCharacteristic> audioCharacteristics_;
    std::optional<ReplyHandler> replyHandler_;
    std::vector<PocketDiscoveryReport::SeenPeripheral> seen_;
    std::optional<Date> scanDeadline_;
    unsigned long long generation_ = 0;
    int servicesAwaitingCharacteristics_ = 0;
    bool hasInterrogated_ = false;
    std::optional<Date> keyAcceptedAt_;
    std::optional<Date> recordingStartedAt_;
    std::optional<Uuid> lastConnectedCardID_;
    bool isPollingProximity_ = false;
    std::optional<Uuid> requestedPeripheralID_;
    std::optional<std::string> attachedCardName_;
    std::vector<PocketDiscoveryReport::SeenPeripheral> candidateQueue_;
    std::size_t candidateIndex_ = 0;
    unsigned long long attachGeneration_ = 0;
    std::vector<std::string> candidateVerdicts_;
    // Peripherals this link cancelled; their late disconnects change nothing.
    std::set<Uuid> cancelledByUs_;
    Purpose purpose_ = Purpose::discovery;
    int strayAudioFrames_ = 0;
    unsigned long long nextHandlerId_ = 0;

    // Any thread, each behind its own lock.
    PocketSlot<Waiter> readinessSlot_;
    PocketSlot<Waiter> downloadSlot_;
    PocketSlot<PocketDownload> activeDownloadSlot_;
    PocketTransferClaim transferClaim_;
    AsyncCommandLock commandLock_;
    mutable std::mutex runMutex_;
    unsigned long long runToken_ = 0; // the run holding the claim; 0 when free
    unsigned long long lastRunToken_ = 0;
    mutable std::mutex attachedMutex_;
    std::optional<Uuid> attachedId_;
    std::optional<std::string> attachedName_;
    // Counts connections, so a handshake judges the connection it spoke on.
    unsigned long long connectionNumber_ = 0;
};

} // namespace nembit
