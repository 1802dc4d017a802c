/*
 * Drives a MacFindMyView over the rig's link with one paired card: the status label calls
 * Bluetooth unknown until the search button is clicked, and pumping the queues then brings it to
 * the connected line with the card's battery level.
 */
#include "pocket/PocketLinkRig.h"
#include "support/QtTestApp.h"
#include "ui/pocket/MacFindMyView.h"

#include <QAbstractButton>
#include <QLabel>

namespace nembit::test {
namespace {

class MacFindMyViewTest : public PocketLinkRig {};

TEST_F(MacFindMyViewTest, SearchingConnectsThePairedCardAndSaysSo) {
    qtTestApp();
    pairedCard();
    MacFindMyView view(*link, nullptr);
    auto* status = view.findChild<QLabel*>(QStringLiteral("pocketStatus"));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text(), QStringLiteral("Bluetooth is unknown."));
    view.findChild<QAbstractButton*>(QStringLiteral("pocketSearch"))->click();
    ASSERT_TRUE(pump([&] { return status->text() == QStringLiteral("Connected to PKT-7F3A, battery 87%."); }))
        << status->text().toStdString();
}

} // namespace
} // namespace nembit::test
