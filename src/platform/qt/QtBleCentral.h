#pragma once

#include "platform/ble/BleCentral.h"

#include <QBluetoothDeviceInfo>
#include <QBluetoothUuid>
#include <QLowEnergyCharacteristic>
#include <QLowEnergyController>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class QThread;

namespace nembit {

class UserDefaults;

// The Bluetooth LE central on Qt Bluetooth over BlueZ. It runs on a thread of
// its own, which is also the card link's queue ("com.nembit.pocket.ble"):
// every BleCentral call is made there and every delegate call comes from
// there. Peripherals are known by identifiers derived from their address and
// a random value of this installation, so no address is ever stored.
class QtBleCentral final : public BleCentral {
public:
    static constexpr std::string_view saltKey = "pocket.bluetoothIdentifierSalt";

    explicit QtBleCentral(UserDefaults& defaults);
    ~QtBleCentral() override;

    // The link queue: runs work on the central's thread, in order.
    Executor& queue();
    // Builds the app's central and installs it for the composition root; call once at start.
    static void install();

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
    // Qt 6.4 cannot read a connected peripheral's signal: always reports none.
    void readRssi(const Uuid& id) override;

    // The mappings, for tests.
    static BleUuid toBleUuid(const QBluetoothUuid& uuid);
    static QBluetoothUuid toQtUuid(const BleUuid& uuid);
    static std::uint8_t propertyBits(QLowEnergyCharacteristic::PropertyTypes properties);
    // No adapter: unsupported; a powered-off adapter: off; else on.
    static BleCentralState stateFor(bool adapterValid, bool poweredOff);
    // `requested`: this side asked for the disconnection.
    static BleDisconnectError disconnectFor(std::optional<QLowEnergyController::Error> error, bool requested,
                                            const std::string& description);
    static Uuid identifierFor(const std::string& salt, const std::string& address);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace nembit
