/*
 * Checks how the switch reads its text, then installs the simulated card and follows it from the
 * Bluetooth central to the file port and the recordings. The install comes first, since the
 * central, the endpoint and the card are all fetched through static or free functions afterwards.
 * The port is looked up in the kernel's own socket table, and every recording goes through the
 * importer as a listed file would.
 */
#include "wiring/SimulatedPocketCard.h"

#include "base/Clock.h"
#include "platform/ble/BleCentral.h"
#include "pocket/link/PocketFile.h"
#include "pocket/link/PocketProtocol.h"
#include "pocket/sim/SimulatedCard.h"
#include "pocket/transfer/PocketImporter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace nembit {
namespace {

TEST(SimulatedPocketCard, TheSwitchIsOffUnlessSetToAYes) {
    struct Case {
        const char* value;
        bool on;
    };
    for (const Case& c : {Case{nullptr, false}, Case{"", false}, Case{"0", false}, Case{"no", false},
                          Case{"off", false}, Case{"1", true}, Case{"yes", true}, Case{"TRUE", true}, Case{"on", true}}) {
        // A null value can't be streamed as text, so that case is named in the message.
        EXPECT_EQ(SimulatedPocketCard::turnsOn(c.value), c.on) << (c.value ? c.value : "unset");
    }
}

// Whether the listening sockets of this process include `port` bound to 127.0.0.1 alone.
bool listensOnLoopbackOnly(std::uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    bool loopback = false;
    // Skips the table's heading row.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const auto colon = local.find(':');
        // State 0A is a listening socket, and the port is in hex: 1F90 is 8080. Connections on the
        // same port are passed over.
        if (state != "0A" || std::stoul(local.substr(colon + 1), nullptr, 16) != port) continue;
        if (local.substr(0, colon) != "0100007F") return false;
        loopback = true;
    }
    // Still false when nothing listens on the port.
    return loopback;
}

TEST(SimulatedPocketCard, StandsInForBluetoothWithRecordingsThatImportAndAFilePortOnLoopback) {
    SimulatedPocketCard::install();
    const BleCentralHost host = productionBleCentral();
    ASSERT_TRUE(host.central && host.queue);
    EXPECT_EQ(host.central->state(), BleCentralState::poweredOn);

    const auto endpoint = SimulatedPocketCard::endpoint();
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->host, "127.0.0.1");
    EXPECT_FALSE(endpoint->wifiOnly);
    EXPECT_TRUE(listensOnLoopbackOnly(endpoint->port)) << "port " << endpoint->port;

    // Each recording is card audio that the importer takes whole, one of them long enough for the Wi-Fi route.
    SimulatedCard* card = SimulatedPocketCard::card();
    ASSERT_TRUE(card);
    ASSERT_FALSE(card->files.empty());
    test::TempDir dir;
    bool wifiLength = false;
    for (const auto& file : card->files) {
        SCOPED_TRACE(file.folder + "/" + file.name);
        const PocketFile listed{file.folder, file.name, file.seconds};
        EXPECT_TRUE(PocketImporter::hasSafeNames(listed));
        EXPECT_TRUE(PocketProtocol::looksLikeCardAudio(file.audio));
        const auto copied = dir / ("copy-" + file.name + ".mp3");
        test::writeFile(copied, file.audio);
        const auto session = PocketImporter::importFile(copied, listed, dir / "Recordings", Clock::system().now());
        // Allows a second either way: a file listed as 65 seconds may import as 64 to 66.
        EXPECT_NEAR(session.duration, file.seconds, 1.0);
        EXPECT_TRUE(session.title.starts_with("Pocket recording, ")) << session.title;
        // One recording above 120 seconds is enough; exactly 120 does not count.
        wifiLength = wifiLength || file.seconds > 120;
    }
    EXPECT_TRUE(wifiLength);
}

} // namespace
} // namespace nembit
