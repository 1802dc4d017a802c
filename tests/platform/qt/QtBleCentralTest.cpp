/*
 * Checks how QtBleCentral translates between Qt's Bluetooth types and the app's own, and how a
 * PocketLink on top of it behaves when there is no controller. The first three tests call static
 * functions with fixed values and need neither an application object nor hardware. The last one
 * builds the real central and link, and pumps the main executor by hand, because results reach the
 * link's report only while that queue is being drained.
 */
#include "platform/qt/QtBleCentral.h"

#include "app/KeychainStore.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "pocket/link/PocketCardMemory.h"
#include "pocket/link/PocketLink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <future>

namespace nembit {
namespace {

// Sends each UUID from text to Qt's type and back, then compares the printed form.
TEST(QtBleCentral, UuidAndPropertyMappings) {
    struct Case {
        const char* text;
        const char* printed;
    };
    // A UUID on the Bluetooth base prints as four digits if its value fits 16 bits, so the long
    // form of ffd2 becomes FFD2. 001120A0 needs more than 16 bits and prints in full on that base.
    // The third row starts with the same eight digits but has another tail, and must keep all 128
    // bits.
    const Case cases[] = {{"FFD0", "FFD0"},
                          {"0000ffd2-0000-1000-8000-00805f9b34fb", "FFD2"},
                          {"001120A0-2233-4455-6677-889912345678", "001120A0-2233-4455-6677-889912345678"},
                          {"001120A0", "001120A0-0000-1000-8000-00805F9B34FB"}};
    for (const auto& c : cases) {
        const auto ble = BleUuid::of(c.text);
        EXPECT_EQ(QtBleCentral::toBleUuid(QtBleCentral::toQtUuid(ble)).toString(), c.printed) << c.text;
    }
    EXPECT_EQ(QtBleCentral::toBleUuid(QBluetoothUuid(quint16(0xFFD0))), BleUuid::of("FFD0"));
    // The flags are translated one by one and joined again, so a combination in Qt's terms must
    // give the same combination in the app's.
    EXPECT_EQ(QtBleCentral::propertyBits(QLowEnergyCharacteristic::Read | QLowEnergyCharacteristic::Notify),
              BleCharacteristic::read | BleCharacteristic::notify);
    EXPECT_EQ(QtBleCentral::propertyBits(QLowEnergyCharacteristic::Write | QLowEnergyCharacteristic::WriteNoResponse),
              BleCharacteristic::write | BleCharacteristic::writeWithoutResponse);
    EXPECT_EQ(pocketPropertyNames(QtBleCentral::propertyBits(QLowEnergyCharacteristic::Indicate)),
              std::vector<std::string>{"indicate"});
}

TEST(QtBleCentral, StateAndDisconnectMappings) {
    // When the first argument is false the result is unsupported; when it is true, the second one
    // chooses between off and on.
    EXPECT_EQ(QtBleCentral::stateFor(false, false), BleCentralState::unsupported);
    EXPECT_EQ(QtBleCentral::stateFor(true, true), BleCentralState::poweredOff);
    EXPECT_EQ(QtBleCentral::stateFor(true, false), BleCentralState::poweredOn);
    using Code = BleDisconnectError::Code;
    // An absent error means that Qt reported none; requested tells whether the app itself asked
    // for the disconnection.
    struct Case {
        std::optional<QLowEnergyController::Error> error;
        bool requested;
        Code code;
    };
    // Without an error, the request decides: asked for gives none, not asked for counts as a
    // connection timeout. An error outranks the request, so ConnectionError gives other in both of
    // its rows.
    const Case cases[] = {{std::nullopt, true, Code::none},
                          {QLowEnergyController::RemoteHostClosedError, false, Code::peripheralDisconnected},
                          {std::nullopt, false, Code::connectionTimeout},
                          {QLowEnergyController::ConnectionError, false, Code::other},
                          {QLowEnergyController::ConnectionError, true, Code::other}};
    for (const auto& c : cases) EXPECT_EQ(QtBleCentral::disconnectFor(c.error, c.requested, "why").code, c.code);
}

TEST(QtBleCentral, IdentifiersAreStablePerInstallationAndHideTheAddress) {
    // The identifier depends on the salt and the address alone: the same pair gives the same value
    // again, and changing either one changes it.
    const auto a = QtBleCentral::identifierFor("salt-one", "AA:BB:CC:DD:EE:FF");
    EXPECT_EQ(a, QtBleCentral::identifierFor("salt-one", "AA:BB:CC:DD:EE:FF"));
    EXPECT_NE(a, QtBleCentral::identifierFor("salt-two", "AA:BB:CC:DD:EE:FF"));
    EXPECT_NE(a, QtBleCentral::identifierFor("salt-one", "AA:BB:CC:DD:EE:00"));
    EXPECT_TRUE(Uuid::parse(a.toString()));
    EXPECT_EQ(a.toString().find("AABBCC"), std::string::npos);
}

// These machines have no Bluetooth controller: the real stack must say so, and
// a search must end with the sentence instead of waiting.
TEST(QtBleCentral, WithoutAControllerASearchEndsWithTheSentence) {
    // QCoreApplication keeps references to argc and argv, so both are locals declared ahead of it
    // and outlive it.
    int argc = 1;
    char name[] = "nembit-tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    test::TempDir dir;
    UserDefaults defaults{""};
    QtBleCentral central(defaults);
    auto secrets = std::make_shared<MemorySecretBackend>();
    KeychainStore keychain(secrets, nullptr);
    FakeClock clock;
    // Tasks for main run when this test drains it, which is why the waits below go through
    // drainUntil instead of sleeping.
    ManualExecutor main, background;
    ThreadPoolExecutor workers(2);
    PocketCardMemory memory(defaults, keychain, clock);
    // Held by pointer so that the test can end the link itself while the central, executors and
    // memory it was given are still alive.
    auto link = std::make_unique<PocketLink>(central, central.queue(), main, workers, background, clock, memory,
                                             dir.path() / "PocketReports");
    link->search(6);
    ASSERT_TRUE(main.drainUntil([&] { return link->report().failure.has_value(); }, std::chrono::seconds(20)));
    // With a controller present the search may fail for other reasons, and the sentences below
    // would not apply.
    if (central.state() != BleCentralState::unsupported) GTEST_SKIP() << "this machine has a Bluetooth controller";
    EXPECT_EQ(link->report().bluetoothState, "not supported on this device");
    // The central has stored its salt in the defaults by now, which is what keeps identifiers the
    // same from one run to the next.
    EXPECT_EQ(defaults.string(QtBleCentral::saltKey).value_or("").size(), 64u);
    EXPECT_EQ(*link->report().failure, "Bluetooth is not supported on this device.");
    EXPECT_TRUE(main.drainUntil([&] { return !link->isRunning(); }, std::chrono::seconds(20)));
    // A transfer ends with the same sentence rather than waiting.
    auto ready = std::async(std::launch::async, [&] {
        try {
            // Blocks its caller, so it runs on a thread of its own while the test's thread goes on
            // draining main.
            link->waitUntilReady(6);
            return std::string("ready");
        } catch (const PocketTransferError& e) {
            return std::string(e.what());
        }
    });
    // The predicate stays false, so a round drains main for its full 50 milliseconds; 400 rounds
    // give the transfer about 20 seconds.
    for (int i = 0; i < 400 && ready.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready; ++i)
        main.drainUntil([] { return false; }, std::chrono::milliseconds(50));
    ASSERT_EQ(ready.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "the transfer is still waiting";
    EXPECT_EQ(ready.get(), "Bluetooth is not supported on this device.");
    // Runs what is still queued for main while the link exists, then destroys the link.
    main.drain();
    link.reset();
}

} // namespace
} // namespace nembit
