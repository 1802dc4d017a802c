/*
 * Checks the texts and lists the Pocket settings page shows, each worked out from its arguments
 * alone, with no card or radio involved. They cover the devices found nearby, the signal line, the
 * card's storage, and the wording for pairing and for letting go of the card.
 */
#include "pocket/transfer/PocketSettingsWording.h"

#include <gtest/gtest.h>

namespace nembit::test {
namespace {

using namespace PocketSettingsWording;
using Seen = PocketDiscoveryReport::SeenPeripheral;

Seen seen(std::string id, int rssi, bool card) { return Seen{std::move(id), id, {}, rssi, card}; }

TEST(PocketSettingsWordingTest, NearbyListsCardsStrongestFirstAtMostEight) {
    // The speaker has the strongest signal of all and must still be left out, because cards were
    // found.
    std::vector<Seen> devices{seen("speaker", -30, false)};
    // The readings run from -90 for card0 to -50 for card8, and the twin ties with card8. Of these
    // ten cards the eight strongest stay, so card0 and card1 drop off the end.
    for (int i = 0; i < 9; ++i) devices.push_back(seen("card" + std::to_string(i), -90 + i * 5, true));
    devices.push_back(seen("twin", -50, true));
    const Nearby list = nearby(devices);
    EXPECT_EQ(list.title, "Cards found");
    ASSERT_EQ(list.entries.size(), 8u);
    EXPECT_EQ(list.entries[0].id, "card8");
    // Equal readings keep the report's order.
    EXPECT_EQ(list.entries[1].id, "twin");
    EXPECT_EQ(list.entries[2].id, "card7");
    for (const auto& e : list.entries) EXPECT_TRUE(e.looksLikePocket);

    // With no card among them, the other devices are listed under a different title. Zero sorts
    // ahead of -70 and, as the signal line below shows, stands for a device that is already
    // connected.
    const Nearby others = nearby({seen("a", -70, false), seen("b", 0, false)});
    EXPECT_EQ(others.title, "Nearby Bluetooth devices");
    ASSERT_EQ(others.entries.size(), 2u);
    EXPECT_EQ(others.entries[0].id, "b");
    EXPECT_TRUE(nearby({}).entries.empty());
    EXPECT_EQ(signalLine(0, "computer"), "Already connected to this computer");
    EXPECT_EQ(signalLine(-67, "computer"), "Signal -67 dBm");
}

TEST(PocketSettingsWordingTest, StorageByWhatTheCardTold) {
    // The figures are divided by 1024 for the text, so 512 reads as 0.5 GB. The used share is
    // (total - free) / total: 0 free of 2048 gives 1.0. A total of zero or one smaller than the
    // free space is ignored and only the free part is shown; without a free figure there is no
    // result.
    const struct {
        std::optional<std::int64_t> free, total;
        std::optional<std::string> text;
        std::optional<double> used;
    } cases[] = {
        {512, 1024, "0.5 GB free of 1.0 GB", 0.5},
        {0, 2048, "0.0 GB free of 2.0 GB", 1.0},
        {512, 0, "0.5 GB free", std::nullopt},
        {2048, 1024, "2.0 GB free", std::nullopt},
        {std::nullopt, 1024, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = storage(c.free, c.total);
        ASSERT_EQ(got.has_value(), c.text.has_value());
        // Reached only when both sides agree that there is a value or that there is none.
        if (!got) continue;
        EXPECT_EQ(got->text, *c.text);
        EXPECT_EQ(got->used, c.used);
    }
}

TEST(PocketSettingsWordingTest, PairingAndHoldOffWording) {
    EXPECT_EQ(pairingWording(false, true, "computer"), "Connect your Pocket card once to save its pairing key.");
    EXPECT_EQ(pairingWording(true, false, "computer"),
              "Saved on this computer. Turn on sync to share it with your other devices, or copy the key.");
    EXPECT_TRUE(pairingWording(true, true, "computer").starts_with("Encrypted and synced"));
    EXPECT_TRUE(holdOffWording(true, true, "computer").starts_with("Ends this computer's connection"));
    // Of the combinations tried here, only true followed by false gives the disconnected text; the
    // other two offer to end the connection.
    EXPECT_TRUE(holdOffWording(false, false, "computer").starts_with("Ends this computer's connection"));
    EXPECT_EQ(holdOffWording(true, false, "computer"),
              "Disconnected. The card is free for another device, and this computer leaves it alone until you click "
              "Search and connect.");
}

} // namespace
} // namespace nembit::test
