#pragma once

#include "base/Date.h"
#include "base/Uuid.h"
#include "platform/ble/BleCentral.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nembit {

class Clock;
class Executor;
class SimulatedWiFiPort;

// The card's faults and looks, a table of options.
struct SimulatedCardOptions {
    std::string name = "PKT-7F3A";
    int rssi = -50;
    std::vector<std::string> advertised = {"5536", "2222"};
    // Offers the card's service FFD0 with FFD1 (write, write without response), FFD2 and FFD3 (notify).
    bool offersCardService = true;
    // Services of a device that is not a card, or offered beside the card's.
    std::vector<std::string> otherServices;
    // Offers FFD0 but none of its characteristics.
    bool noProtocolCharacteristics = false;
    // The key the card holds; none: unbound, it takes the first key it is shown.
    std::optional<std::string> heldKey;
    bool silentAfterWrongKey = false; // says nothing to a wrong key, then ends the link
    bool answerUnknown = false;       // every command answered "MCU&UNKNOWN"
    bool crlfBatches = false;         // all lines of one answer in one notification, CRLF between
    bool invalidUtf8First = false;    // an undecodable notification before each answer
    double lateSeconds = 0;           // answers arrive this late
    int countSkew = 0;                // folder and file counts off by this
    std::optional<std::int64_t> statedSize; // the size it announces instead of the true one
    bool omitSize = false;
    bool repeatClosing = false;       // the last audio notification sent twice
    std::vector<std::size_t> chunkSizes = {244};
    std::optional<std::size_t> stallAfterBytes;
    // Recordings, by their name on the card, that stop after this many bytes
    // over Bluetooth and over the file port alike, the link held open.
    std::map<std::string, std::size_t> stallsAfter;
    std::optional<BleDisconnectError::Code> dropDuringDownload; // after half the bytes
    // Recordings, by their name on the card, during whose download it goes out of range after half the bytes.
    std::set<std::string> dropsDuring;
    double describeDelay = 0;
    bool strayAudioOnConnect = false;
    bool ignoreReset = false;
    bool heldByAnotherApp = false;
    bool confirmClock = true;
    bool inRange = true;
};

// One peripheral of the simulated airspace: a Pocket card speaking its text
// protocol from its own state, or another device.
class SimulatedCard {
public:
    struct File {
        std::string folder;
        std::string name;
        double seconds = 0;
        std::string audio;
    };

    explicit SimulatedCard(SimulatedCardOptions options = {});

    SimulatedCardOptions options;
    const Uuid id = Uuid::random();
    std::vector<File> files;
    int battery = 87;
    std::string firmware = "2.4.1";
    std::int64_t freeMB = 512, totalMB = 1024;
    std::string wifiName = "PKT-NET", wifiPass = "cardsecret1";
    bool givesWifiDetails = true;
    // Its Wi-Fi file port: with one, a recording asked for while a client is
    // connected there is streamed to it once "APP&U&WIFI" arrives.
    std::shared_ptr<SimulatedWiFiPort> wifiPort;

    // Observations, for tests.
    std::vector<std::string> commands() const;
    std::optional<std::string> boundKey() const;
    std::optional<Date> clockSetTo() const;
    bool connected() const;

private:
    friend class SimulatedCentral;
    mutable std::mutex mutex_;
    std::vector<std::string> commands_;
    std::optional<std::string> bound_;
    std::optional<Date> clock_;
    bool connected_ = false;
    bool audioNotifying_ = false;
    bool connectPending_ = false;
    // The recording asked for while a client waits on the file port, and where it stops.
    struct WiFiChoice {
        std::string audio;
        std::optional<std::size_t> stallAfter;
    };
    std::optional<WiFiChoice> wifiChosen_;
};

// A Bluetooth central over simulated peripherals. Everything it tells the
// link arrives through the link queue, never inside the caller's call.
class SimulatedCentral final : public BleCentral {
public:
    SimulatedCentral(Executor& queue, Clock& clock, BleCentralState state = BleCentralState::poweredOn);
    ~SimulatedCentral() override;

    std::shared_ptr<SimulatedCard> add(SimulatedCardOptions options = {});
    void setState(BleCentralState state);
    // The card ends the link itself.
    void drop(const std::shared_ptr<SimulatedCard>& card, BleDisconnectError::Code code);
    // The card leaves range, or comes back and completes a pending connection.
    void setInRange(const std::shared_ptr<SimulatedCard>& card, bool inRange);

    void start(BleCentralDelegate& delegate) override;
    BleCentralState state() const override;
    void scan() override;
    void stopScan() override;
    std::optional<BlePeripheral> retrieve(const Uuid& id) override;
    std::vector<BlePeripheral> connectedPeripherals(const std::vector<BleUuid>& services) override;
    void connect(const Uuid& id) override;
    void cancelConnection(const Uuid& id) override;
    bool isConnected(const Uuid& id) const override;
    std::optional<std::string> peripheralName(const Uuid& id) const override;
    void discoverServices(const Uuid& id) override;
    void discoverCharacteristics(const Uuid& id, const BleUuid& service) override;
    void setNotify(const Uuid& id, const BleCharacteristic& characteristic, bool on) override;
    void write(const Uuid& id, const BleCharacteristic& characteristic, const std::string& bytes,
               bool withResponse) override;
    void readRssi(const Uuid& id) override;

    int scansStarted() const { return scans_; }

private:
    std::shared_ptr<SimulatedCard> find(const Uuid& id) const;
    void post(std::function<void()> work, double delay = 0);
    void answer(const std::shared_ptr<SimulatedCard>& card, const std::string& command);
    void notifyLines(const std::shared_ptr<SimulatedCard>& card, const std::vector<std::string>& lines, double delay);
    void sendAudio(const std::shared_ptr<SimulatedCard>& card, const SimulatedCard::File& file);
    void disconnect(const std::shared_ptr<SimulatedCard>& card, BleDisconnectError error, double delay = 0);

    Executor& queue_;
    Clock& clock_;
    BleCentralDelegate* delegate_ = nullptr;
    mutable std::mutex mutex_;
    BleCentralState state_;
    std::vector<std::shared_ptr<SimulatedCard>> cards_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int scans_ = 0;
};

} // namespace nembit
