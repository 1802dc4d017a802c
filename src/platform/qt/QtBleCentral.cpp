/*
 * Drives Qt Bluetooth from one thread with its own event loop and turns its signals into delegate
 * calls. Scans and BlueZ's device list both feed a map of peripherals keyed by derived identifier;
 * later requests look their peripheral up there and work through its controller and service
 * objects, whose results come back as signals. A mutex guards that map and the adapter state, and
 * it is released before any delegate call, so a delegate may call straight back in. The start call
 * has to come first, since the handlers use the delegate it stores.
 */
#include "platform/qt/QtBleCentral.h"

#include "base/Executor.h"
#include "base/Hex.h"
#include "base/UserDefaults.h"
#include "platform/crypto/SecureRandom.h"
#include "platform/crypto/Sha256.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothLocalDevice>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QLowEnergyService>
#include <QThread>

#include <set>

using InterfaceMap = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceMap>;
// QDBusReply can hold these nested maps only as declared metatypes; bluezDevices() also registers
// them with Qt D-Bus before it makes the call.
Q_DECLARE_METATYPE(InterfaceMap)
Q_DECLARE_METATYPE(ManagedObjects)

namespace nembit {

namespace {

// Tasks become queued events of the context object, so they run in posting order on the thread
// that object lives in. The queued connection holds even for a post made from that same thread: a
// task never runs inside post(). The context is not owned.
class ThreadExecutor final : public Executor {
public:
    explicit ThreadExecutor(QObject* context) : context_(context) {}
    void post(Task task) override { QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection); }

private:
    QObject* context_;
};

// A device BlueZ already knows, read from its object tree over the system bus.
struct KnownDevice {
    QString address;
    QString name;
    bool connected = false;
    std::vector<QBluetoothUuid> services;
};

// Blocks the calling thread for up to two seconds while BlueZ answers. No system bus, an error or
// a time-out all give an empty list, which callers can't tell from BlueZ knowing no device.
std::vector<KnownDevice> bluezDevices() {
    std::vector<KnownDevice> out;
    auto bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return out;
    qDBusRegisterMetaType<InterfaceMap>();
    qDBusRegisterMetaType<ManagedObjects>();
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), QStringLiteral("/"),
                                               QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                               QStringLiteral("GetManagedObjects"));
    QDBusReply<ManagedObjects> reply = bus.call(call, QDBus::Block, 2000);
    if (!reply.isValid()) return out;
    for (const auto& interfaces : reply.value()) {
        const auto it = interfaces.find(QStringLiteral("org.bluez.Device1"));
        // The tree also holds adapters and other objects, which lack this interface.
        if (it == interfaces.end()) continue;
        KnownDevice d;
        d.address = it->value(QStringLiteral("Address")).toString();
        // A property BlueZ leaves out reads as an empty string, false or an empty list.
        d.name = it->value(QStringLiteral("Name")).toString();
        d.connected = it->value(QStringLiteral("Connected")).toBool();
        for (const auto& s : it->value(QStringLiteral("UUIDs")).toStringList()) d.services.emplace_back(s);
        out.push_back(d);
    }
    return out;
}

std::string text(const QString& s) { return s.toStdString(); }

} // namespace

struct QtBleCentral::Impl {
    struct Peripheral {
        QBluetoothDeviceInfo info;
        std::optional<std::string> name;
        bool connected = false;
        // Set by cancelConnection() and read when the link ends, to tell a wanted end from a lost
        // link.
        bool disconnectRequested = false;
        // The error signal stores this for onDisconnected(), which may run later and needs it to
        // name the cause.
        std::optional<QLowEnergyController::Error> lastError;
        // Has no parent, so it must be released by hand: in onDisconnected(), in
        // cancelConnection() or in the destructor. Null means that connect() has to build a new
        // one.
        QLowEnergyController* controller = nullptr;
        // The controller is the parent of these objects and destroys them with itself, so the
        // pointers must not outlive it.
        std::map<BleUuid, QLowEnergyService*> services;
    };

    UserDefaults& defaults;
    QThread thread;
    // Receiver of the signals and queued tasks. It lives on the link thread, which is what makes
    // the handlers run there.
    QObject* context = nullptr;
    std::unique_ptr<ThreadExecutor> executor;
    BleCentralDelegate* delegate = nullptr;
    std::string salt;

    // Link thread only.
    QBluetoothLocalDevice* local = nullptr;
    QBluetoothDeviceDiscoveryAgent* agent = nullptr;
    // Identifiers already told to the delegate during the current scan.
    std::set<Uuid> reported;

    // Any thread.
    mutable std::mutex mutex;
    BleCentralState state = BleCentralState::unknown;
    // Entries are added and updated but never erased, so an identifier once seen stays known for
    // the life of the object.
    std::map<Uuid, Peripheral> peripherals;

    std::once_flag saltOnce;

    // The installation's random value, made on first need.
    const std::string& installationSalt() {
        std::call_once(saltOnce, [this] {
            auto stored = defaults.string(saltKey);
            // 32 random bytes make 64 hex digits; a stored value of another length is replaced. A
            // new salt changes every identifier, so those kept from before no longer match a
            // device.
            if (!stored || stored->size() != 64) {
                stored = hex::encode(SecureRandom::bytes(32));
                defaults.setString(saltKey, *stored);
            }
            salt = *stored;
        });
        return salt;
    }

    explicit Impl(UserDefaults& d) : defaults(d) {
        thread.setObjectName(QStringLiteral("com.nembit.pocket.ble"));
        context = new QObject;
        // The move comes before the thread starts, so the first event already finds the context on
        // it.
        context->moveToThread(&thread);
        executor = std::make_unique<ThreadExecutor>(context);
        thread.start();
    }
    ~Impl() {
        // The Qt objects are deleted on the thread they were used on, while its event loop still
        // runs, and the caller waits for that before stopping the thread. Destroying this object
        // from the link thread itself would deadlock here.
        QMetaObject::invokeMethod(
            context,
            [this] {
                for (auto& [id, p] : peripherals) delete p.controller;
                delete agent;
                delete local;
                delete context;
            },
            Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }

    // Adds the device or refreshes its entry, leaving connection state, controller and services
    // alone. A sighting without a name keeps the name learned earlier.
    Uuid remember(const QBluetoothDeviceInfo& info) {
        const auto id = identifierFor(installationSalt(), text(info.address().toString()));
        std::lock_guard lock(mutex);
        auto& p = peripherals[id];
        p.info = info;
        if (!info.name().isEmpty()) p.name = text(info.name());
        return id;
    }

    // Reports changes only: the same state set twice reaches the delegate once.
    void setState(BleCentralState s) {
        {
            std::lock_guard lock(mutex);
            if (state == s) return;
            state = s;
        }
        if (delegate) delegate->centralDidUpdateState(s);
    }

    void readState() {
        // An invalid adapter is not asked for its host mode. Any mode but powered off counts as
        // on, whether or not the adapter is discoverable.
        const bool valid = local && local->isValid();
        setState(stateFor(valid, valid && local->hostMode() == QBluetoothLocalDevice::HostPoweredOff));
    }

    // The caller must hold the mutex, both for the lookup and for as long as it uses the pointer.
    Peripheral* find(const Uuid& id) {
        auto it = peripherals.find(id);
        return it == peripherals.end() ? nullptr : &it->second;
    }

    void onConnected(const Uuid& id) {
        std::optional<std::string> name;
        {
            std::lock_guard lock(mutex);
            auto* p = find(id);
            if (!p) return;
            p->connected = true;
            p->disconnectRequested = false;
            // An error left from an earlier attempt would otherwise be given as the cause when
            // this link ends.
            p->lastError.reset();
            name = p->name;
        }
        delegate->centralDidConnect({id, name});
    }

    // Ends both a live link and an attempt that never came up. The old connected flag picks the
    // delegate call: set, it is a disconnection; clear, it is a failure to connect. All that the
    // call needs is copied under the lock, before the controller is let go.
    void onDisconnected(const Uuid& id) {
        BleDisconnectError error;
        std::optional<std::string> name;
        bool wasConnected;
        {
            std::lock_guard lock(mutex);
            auto* p = find(id);
            if (!p) return;
            wasConnected = p->connected;
            p->connected = false;
            name = p->name;
            const auto description = p->controller ? text(p->controller->errorString()) : std::string();
            error = disconnectFor(p->lastError, p->disconnectRequested, description);
            p->services.clear();
            // This may run inside one of the controller's own signals, so deletion is left to the
            // event loop; deleting it here would destroy the sender while it is still emitting.
            if (p->controller) p->controller->deleteLater();
            p->controller = nullptr;
        }
        if (!wasConnected) {
            // A code of none means the attempt ended without a fault to tell, so the delegate
            // hears nothing.
            if (error.code != BleDisconnectError::Code::none)
                delegate->centralDidFailToConnect({id, name}, error.description.empty() ? std::nullopt
                                                                                          : std::optional(error.description));
            return;
        }
        delegate->centralDidDisconnect({id, name}, error);
    }

    // Null for an unknown peripheral and for a service that discoverCharacteristics() has not
    // opened. The pointer is used after the lock is gone, which holds only on the link thread,
    // where the controller and its services are also destroyed.
    QLowEnergyService* service(const Uuid& id, const BleUuid& uuid) {
        std::lock_guard lock(mutex);
        auto* p = find(id);
        if (!p) return nullptr;
        auto it = p->services.find(uuid);
        return it == p->services.end() ? nullptr : it->second;
    }
};

QtBleCentral::QtBleCentral(UserDefaults& defaults) : impl_(std::make_unique<Impl>(defaults)) {}

QtBleCentral::~QtBleCentral() = default;

Executor& QtBleCentral::queue() { return *impl_->executor; }

void QtBleCentral::install() {
    static QtBleCentral central(UserDefaults::standard());
    installProductionBleCentral({&central, &central.queue()});
}

void QtBleCentral::start(BleCentralDelegate& delegate) {
    // Stored before any signal is connected, since the handlers call the delegate, most of them
    // without a null check.
    impl_->delegate = &delegate;
    impl_->installationSalt();
    impl_->local = new QBluetoothLocalDevice;
    QObject::connect(impl_->local, &QBluetoothLocalDevice::hostModeStateChanged, impl_->context,
                     [this](QBluetoothLocalDevice::HostMode) { impl_->readState(); });
    // The first state is told after this call returns, as every other event.
    queue().post([this] {
        const bool valid = impl_->local->isValid();
        const auto s = stateFor(valid, valid && impl_->local->hostMode() == QBluetoothLocalDevice::HostPoweredOff);
        {
            std::lock_guard lock(impl_->mutex);
            // Written directly instead of through setState(), which would say nothing if a host
            // mode change had already set the same state. The first report is thus made in either
            // case.
            impl_->state = s;
        }
        impl_->delegate->centralDidUpdateState(s);
    });
}

BleCentralState QtBleCentral::state() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->state;
}

void QtBleCentral::scan() {
    // The agent is built on the first scan and reused, so its signals are connected once and a
    // device is not reported twice by doubled handlers.
    if (!impl_->agent) {
        impl_->agent = new QBluetoothDeviceDiscoveryAgent;
        impl_->agent->setLowEnergyDiscoveryTimeout(0); // until stopped
        QObject::connect(impl_->agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, impl_->context,
                         [this](const QBluetoothDeviceInfo& info) {
                             // Drops devices that speak only classic Bluetooth; those with both
                             // kinds pass.
                             if (!(info.coreConfigurations() & QBluetoothDeviceInfo::LowEnergyCoreConfiguration))
                                 return;
                             // Comes before the check for repeats, so a later sighting still
                             // refreshes the stored device info and name.
                             const auto id = impl_->remember(info);
                             if (!impl_->reported.insert(id).second) return; // one sighting each
                             BleAdvertisement adv;
                             if (!info.name().isEmpty()) adv.localName = text(info.name());
                             for (const auto& s : info.serviceUuids()) adv.serviceUuids.push_back(toBleUuid(s));
                             adv.rssi = info.rssi();
                             impl_->delegate->centralDidDiscover({id, adv.localName}, adv);
                         });
        QObject::connect(impl_->agent, &QBluetoothDeviceDiscoveryAgent::errorOccurred, impl_->context,
                         [this](QBluetoothDeviceDiscoveryAgent::Error error) {
                             // Only errors that speak of the adapter change the state; others
                             // leave it as it is. The way back to powered on comes from the
                             // adapter's host mode signal.
                             if (error == QBluetoothDeviceDiscoveryAgent::PoweredOffError)
                                 impl_->setState(BleCentralState::poweredOff);
                             else if (error == QBluetoothDeviceDiscoveryAgent::InvalidBluetoothAdapterError ||
                                      error == QBluetoothDeviceDiscoveryAgent::UnsupportedDiscoveryMethod)
                                 impl_->setState(BleCentralState::unsupported);
                         });
    }
    // A new scan reports every device afresh, including those the last one found.
    impl_->reported.clear();
    impl_->agent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
}

void QtBleCentral::stopScan() {
    if (impl_->agent && impl_->agent->isActive()) impl_->agent->stop();
}

// Looks among the remembered peripherals first, then in BlueZ's list. An identifier can't be
// turned back into an address, so each known device's identifier is derived and compared. The
// second step can block for as long as bluezDevices() does.
std::optional<BlePeripheral> QtBleCentral::retrieve(const Uuid& id) {
    {
        std::lock_guard lock(impl_->mutex);
        // The lock ends before the BlueZ lookup, because remember() takes it again and the mutex
        // is not recursive.
        if (auto* p = impl_->find(id)) return BlePeripheral{id, p->name};
    }
    for (const auto& d : bluezDevices()) {
        if (identifierFor(impl_->installationSalt(), text(d.address)) != id) continue;
        QBluetoothDeviceInfo info(QBluetoothAddress(d.address), d.name, 0);
        // Address and name alone do not mark the device as low energy. The entry built here is
        // what connect() later hands to the controller.
        info.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
        impl_->remember(info);
        return BlePeripheral{id, d.name.isEmpty() ? std::nullopt : std::optional(text(d.name))};
    }
    return std::nullopt;
}

std::vector<BlePeripheral> QtBleCentral::connectedPeripherals(const std::vector<BleUuid>& services) {
    std::vector<BlePeripheral> out;
    if (!impl_->local || !impl_->local->isValid()) return out;
    const auto connected = impl_->local->connectedDevices();
    for (const auto& d : bluezDevices()) {
        // Both sources must agree that the device is connected: BlueZ's property and Qt's own
        // list.
        if (!d.connected || !connected.contains(QBluetoothAddress(d.address))) continue;
        // One shared service is enough. An empty list of wanted services matches no device.
        const bool offers = std::any_of(d.services.begin(), d.services.end(), [&](const QBluetoothUuid& s) {
            return std::find(services.begin(), services.end(), toBleUuid(s)) != services.end();
        });
        if (!offers) continue;
        QBluetoothDeviceInfo info(QBluetoothAddress(d.address), d.name, 0);
        info.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
        const auto id = impl_->remember(info);
        out.push_back({id, d.name.isEmpty() ? std::nullopt : std::optional(text(d.name))});
    }
    return out;
}

void QtBleCentral::connect(const Uuid& id) {
    // Stays null when the peripheral already has a controller. A repeated call then only withdraws
    // an earlier cancel request and clears the last error, without connecting the signals a second
    // time.
    QLowEnergyController* controller = nullptr;
    {
        std::lock_guard lock(impl_->mutex);
        auto* p = impl_->find(id);
        if (!p) return;
        if (!p->controller) {
            p->controller = QLowEnergyController::createCentral(p->info);
            controller = p->controller;
        }
        p->disconnectRequested = false;
        p->lastError.reset();
    }
    if (!controller) return;
    QObject::connect(controller, &QLowEnergyController::connected, impl_->context, [this, id] { impl_->onConnected(id); });
    QObject::connect(controller, &QLowEnergyController::disconnected, impl_->context,
                     [this, id] { impl_->onDisconnected(id); });
    QObject::connect(controller, &QLowEnergyController::errorOccurred, impl_->context,
                     [this, id](QLowEnergyController::Error error) {
                         bool connected;
                         std::string description;
                         {
                             std::lock_guard lock(impl_->mutex);
                             auto* p = impl_->find(id);
                             if (!p) return;
                             // Kept for disconnected(), which brings no cause of its own.
                             p->lastError = error;
                             connected = p->connected;
                             if (p->controller) description = text(p->controller->errorString());
                         }
                         // A connection that never came up ends here; a live one ends with disconnected().
                         if (!connected && error != QLowEnergyController::NoError) impl_->onDisconnected(id);
                         (void)description;
                     });
    QObject::connect(controller, &QLowEnergyController::discoveryFinished, impl_->context, [this, id, controller] {
        std::vector<BleUuid> services;
        for (const auto& s : controller->services()) services.push_back(toBleUuid(s));
        impl_->delegate->peripheralDidDiscoverServices(id, services, std::nullopt);
    });
    // Comes after the signals are connected, so no early result is missed, and outside the lock,
    // because a handler run directly from this call would take the mutex again.
    controller->connectToDevice();
}

void QtBleCentral::cancelConnection(const Uuid& id) {
    QLowEnergyController* controller = nullptr;
    bool connected = false;
    {
        std::lock_guard lock(impl_->mutex);
        auto* p = impl_->find(id);
        if (!p || !p->controller) return;
        // Set before the link is asked to close, so that onDisconnected() finds it and takes the
        // end as wanted.
        p->disconnectRequested = true;
        controller = p->controller;
        connected = p->connected;
    }
    if (connected) {
        // Only asks for the end; state and controller are cleaned up in onDisconnected(). The lock
        // is already released because that handler needs it.
        controller->disconnectFromDevice();
        return;
    }
    // A pending connection ends quietly.
    std::lock_guard lock(impl_->mutex);
    if (auto* p = impl_->find(id)) {
        p->controller->deleteLater();
        // Lets the next connect() build a fresh controller.
        p->controller = nullptr;
    }
}

bool QtBleCentral::isConnected(const Uuid& id) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->peripherals.find(id);
    return it != impl_->peripherals.end() && it->second.connected;
}

std::optional<std::string> QtBleCentral::peripheralName(const Uuid& id) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->peripherals.find(id);
    return it == impl_->peripherals.end() ? std::nullopt : it->second.name;
}

// Does nothing without a controller. The result arrives through the discoveryFinished handler that
// connect() attached.
void QtBleCentral::discoverServices(const Uuid& id) {
    QLowEnergyController* controller;
    {
        std::lock_guard lock(impl_->mutex);
        auto* p = impl_->find(id);
        if (!p || !p->controller) return;
        controller = p->controller;
    }
    controller->discoverServices();
}

void QtBleCentral::discoverCharacteristics(const Uuid& id, const BleUuid& uuid) {
    QLowEnergyService* service = nullptr;
    {
        std::lock_guard lock(impl_->mutex);
        auto* p = impl_->find(id);
        if (!p || !p->controller) return;
        // The controller becomes the parent, so the service object ends with the connection. Qt
        // gives null for a service the controller has not discovered, and the request then ends
        // without a delegate call; discoverServices() has to finish first.
        service = p->controller->createServiceObject(toQtUuid(uuid), p->controller);
        if (!service) return;
        p->services[uuid] = service;
    }
    QObject::connect(service, &QLowEnergyService::stateChanged, impl_->context,
                     [this, id, uuid, service](QLowEnergyService::ServiceState s) {
                         // The object passes through other states on the way; its characteristics
                         // are complete only in this one.
                         if (s != QLowEnergyService::RemoteServiceDiscovered) return;
                         std::vector<BleCharacteristic> chars;
                         for (const auto& c : service->characteristics())
                             chars.push_back({uuid, toBleUuid(c.uuid()), propertyBits(c.properties())});
                         impl_->delegate->peripheralDidDiscoverCharacteristics(id, uuid, chars);
                     });
    QObject::connect(service, &QLowEnergyService::characteristicChanged, impl_->context,
                     [this, id, uuid](const QLowEnergyCharacteristic& c, const QByteArray& value) {
                         impl_->delegate->peripheralDidUpdateValue(
                             id, {uuid, toBleUuid(c.uuid()), propertyBits(c.properties())},
                             std::string(value.constData(), static_cast<std::size_t>(value.size())), false);
                     });
    // Started last, so the handlers above are in place when details arrive.
    service->discoverDetails();
}

// Switches notifications by writing the characteristic's configuration descriptor on the
// peripheral. It needs the service's details: before they are discovered, or when the
// characteristic has no such descriptor, the call does nothing.
void QtBleCentral::setNotify(const Uuid& id, const BleCharacteristic& characteristic, bool on) {
    auto* service = impl_->service(id, characteristic.service);
    if (!service) return;
    const auto c = service->characteristic(toQtUuid(characteristic.uuid));
    const auto cccd = c.descriptor(QBluetoothUuid::DescriptorType::ClientCharacteristicConfiguration);
    if (!cccd.isValid()) return;
    service->writeDescriptor(cccd, on ? QLowEnergyCharacteristic::CCCDEnableNotification
                                      : QLowEnergyCharacteristic::CCCDDisable);
}

void QtBleCentral::write(const Uuid& id, const BleCharacteristic& characteristic, const std::string& bytes,
                         bool withResponse) {
    auto* service = impl_->service(id, characteristic.service);
    if (!service) return;
    const auto c = service->characteristic(toQtUuid(characteristic.uuid));
    if (!c.isValid()) return;
    // The length is passed along, so zero bytes in the payload are sent like any other. A write to
    // a service not opened or a characteristic not found is dropped silently above.
    service->writeCharacteristic(c, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                 withResponse ? QLowEnergyService::WriteWithResponse
                                              : QLowEnergyService::WriteWithoutResponse);
}

void QtBleCentral::readRssi(const Uuid& id) {
    // Posted, so the answer comes after this call has returned, as a real reading would.
    queue().post([this, id] { impl_->delegate->peripheralDidReadRssi(id, std::nullopt); });
}

// Copies byte 0 to byte 0 and so on, without reordering. toQtUuid() does the same, so a UUID
// survives the round trip; changing the order in one alone would break every service lookup.
BleUuid QtBleCentral::toBleUuid(const QBluetoothUuid& uuid) {
    const quint128 bytes = uuid.toUInt128();
    std::array<std::uint8_t, 16> out{};
    for (std::size_t i = 0; i < 16; ++i) out[i] = bytes.data[i];
    return BleUuid(out);
}

QBluetoothUuid QtBleCentral::toQtUuid(const BleUuid& uuid) {
    quint128 bytes{};
    for (std::size_t i = 0; i < 16; ++i) bytes.data[i] = uuid.bytes()[i];
    return QBluetoothUuid(bytes);
}

// Translates flag by flag, so the result does not rest on Qt's numeric values. A characteristic
// with Read and Notify gets those two bits; properties not named here are dropped.
std::uint8_t QtBleCentral::propertyBits(QLowEnergyCharacteristic::PropertyTypes properties) {
    std::uint8_t bits = 0;
    if (properties & QLowEnergyCharacteristic::Read) bits |= BleCharacteristic::read;
    if (properties & QLowEnergyCharacteristic::WriteNoResponse) bits |= BleCharacteristic::writeWithoutResponse;
    if (properties & QLowEnergyCharacteristic::Write) bits |= BleCharacteristic::write;
    if (properties & QLowEnergyCharacteristic::Notify) bits |= BleCharacteristic::notify;
    if (properties & QLowEnergyCharacteristic::Indicate) bits |= BleCharacteristic::indicate;
    return bits;
}

BleCentralState QtBleCentral::stateFor(bool adapterValid, bool poweredOff) {
    if (!adapterValid) return BleCentralState::unsupported;
    return poweredOff ? BleCentralState::poweredOff : BleCentralState::poweredOn;
}

// The order of the checks matters. A requested end without an error gives the default result; a
// requested end with RemoteHostClosedError still counts as the peripheral's doing. An unrequested
// end without an error becomes a connection time-out, and any remaining error becomes other, with
// its description.
BleDisconnectError QtBleCentral::disconnectFor(std::optional<QLowEnergyController::Error> error, bool requested,
                                               const std::string& description) {
    if (requested && (!error || *error == QLowEnergyController::NoError)) return {};
    if (error == QLowEnergyController::RemoteHostClosedError)
        return {BleDisconnectError::Code::peripheralDisconnected, description};
    if (!error || *error == QLowEnergyController::NoError)
        // BlueZ drops a link it lost (supervision time-out) without an error of its own.
        return {BleDisconnectError::Code::connectionTimeout, {}};
    return {BleDisconnectError::Code::other, description};
}

// The same salt and address give the same identifier on every run, which is what lets retrieve()
// recognise a device again. The address text must therefore keep one spelling: a change of letter
// case would give another identifier. Only the first 16 of the digest's 32 bytes are used.
Uuid QtBleCentral::identifierFor(const std::string& salt, const std::string& address) {
    const auto digest = Sha256::digest(salt + "|" + address);
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(digest[i]);
    // Keeps the low four bits and sets the version above them: 0x3C becomes 0x8C.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x80); // version 8: made by us
    // Sets the top two bits to binary 10, the standard UUID variant: 0xF1 becomes 0xB1.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return Uuid(bytes);
}

} // namespace nembit
