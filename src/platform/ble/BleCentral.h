#pragma once

#include "base/Uuid.h"
#include "platform/ble/BleUuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nembit {

class Executor;

enum class BleCentralState { unknown, resetting, unsupported, unauthorized, poweredOff, poweredOn };

// A peripheral as the central knows it: an identifier of this installation
// (never a Bluetooth address) and its own name.
struct BlePeripheral {
    Uuid id;
    std::optional<std::string> name;
};

struct BleAdvertisement {
    std::optional<std::string> localName;
    std::vector<BleUuid> serviceUuids;
    int rssi = 0;
};

struct BleCharacteristic {
    static constexpr std::uint8_t read = 0x02;
    static constexpr std::uint8_t writeWithoutResponse = 0x04;
    static constexpr std::uint8_t write = 0x08;
    static constexpr std::uint8_t notify = 0x10;
    static constexpr std::uint8_t indicate = 0x20;

    BleUuid service;
    BleUuid uuid;
    std::uint8_t properties = 0;
    friend bool operator==(const BleCharacteristic&, const BleCharacteristic&) = default;
};

// Why a connection ended: no error (this device cancelled), the link timed
// out, the peripheral ended it, or another error with its description.
struct BleDisconnectError {
    enum class Code { none, connectionTimeout, peripheralDisconnected, other };
    Code code = Code::none;
    std::string description;
};

// What the central tells its user. Every call arrives on the central's queue.
class BleCentralDelegate {
public:
    virtual ~BleCentralDelegate() = default;
    virtual void centralDidUpdateState(BleCentralState state) = 0;
    virtual void centralDidDiscover(const BlePeripheral& peripheral, const BleAdvertisement& advertisement) = 0;
    virtual void centralDidConnect(const BlePeripheral& peripheral) = 0;
    virtual void centralDidFailToConnect(const BlePeripheral& peripheral, const std::optional<std::string>& error) = 0;
    virtual void centralDidDisconnect(const BlePeripheral& peripheral, const BleDisconnectError& error) = 0;
    // Services absent (none) when they could not be read, with the error's description.
    virtual void peripheralDidDiscoverServices(const Uuid& peripheral, const std::optional<std::vector<BleUuid>>& services,
                                               const std::optional<std::string>& error) = 0;
    virtual void peripheralDidDiscoverCharacteristics(const Uuid& peripheral, const BleUuid& service,
                                                      const std::vector<BleCharacteristic>& characteristics) = 0;
    virtual void peripheralDidUpdateValue(const Uuid& peripheral, const BleCharacteristic& characteristic,
                                          const std::optional<std::string>& value, bool error) = 0;
    // None when the read failed or the platform cannot read a connected peripheral's signal.
    virtual void peripheralDidReadRssi(const Uuid& peripheral, std::optional<int> rssi) = 0;
};

// The Bluetooth LE central the card link stands on: what it uses and nothing
// more. Calls are made on the central's queue, except `isConnected` and
// `peripheralName`, which any thread may make.
class BleCentral {
public:
    virtual ~BleCentral() = default;
    // Starts the central once; its state then arrives through the delegate.
    virtual void start(BleCentralDelegate& delegate) = 0;
    virtual BleCentralState state() const = 0;
    // Linux has no per-application Bluetooth permission.
    virtual bool authorizedAlways() const { return true; }
    // Every peripheral, no service filter, one sighting each.
    virtual void scan() = 0;
    virtual void stopScan() = 0;
    virtual std::optional<BlePeripheral> retrieve(const Uuid& id) = 0;
    // Peripherals the system already holds connected that offer any of `services`.
    virtual std::vector<BlePeripheral> connectedPeripherals(const std::vector<BleUuid>& services) = 0;
    virtual void connect(const Uuid& id) = 0;
    virtual void cancelConnection(const Uuid& id) = 0;
    virtual bool isConnected(const Uuid& id) const = 0;
    virtual std::optional<std::string> peripheralName(const Uuid& id) const = 0;
    virtual void discoverServices(const Uuid& id) = 0;
    virtual void discoverCharacteristics(const Uuid& id, const BleUuid& service) = 0;
    virtual void setNotify(const Uuid& id, const BleCharacteristic& characteristic, bool on) = 0;
    virtual void write(const Uuid& id, const BleCharacteristic& characteristic, const std::string& bytes,
                       bool withResponse) = 0;
    virtual void readRssi(const Uuid& id) = 0;
};

// The state in the report's words: "on", "off", "not supported on this device"...
std::string bleStateText(BleCentralState state);

// The production central and its queue, installed by the app's entry before
// the composition root builds the card link; none in tests and tools.
struct BleCentralHost {
    BleCentral* central = nullptr;
    Executor* queue = nullptr;
};
void installProductionBleCentral(BleCentralHost host);
BleCentralHost productionBleCentral();

} // namespace nembit
