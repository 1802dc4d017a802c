#include "pocket/PocketLinkRig.h"
#include "support/QtTestApp.h"
#include "ui/pocket/FindMyView.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>

namespace nembit::test {
namespace {

class FindMyViewTest : public PocketLinkRig {};

TEST_F(FindMyViewTest, SearchingConnectsThePairedCardAndSaysSo) {
    qtTestApp();
    pairedCard();
    FindMyView view(link.get());
    auto* status = view.findChild<QLabel*>(QStringLiteral("pocketStatus"));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text(), QStringLiteral("Bluetooth is unknown."));
    view.findChild<QAbstractButton*>(QStringLiteral("pocketSearch"))->click();
    ASSERT_TRUE(pump([&] { return status->text() == QStringLiteral("Connected to PKT-7F3A, battery 87%."); }))
        << status->text().toStdString();
}

TEST_F(FindMyViewTest, ANewCardIsPairedFromTheOffer) {
    qtTestApp();
    auto card = central.add();
    FindMyView view(link.get());
    view.findChild<QAbstractButton*>(QStringLiteral("pocketSearch"))->click();
    ASSERT_TRUE(pump([&] { return view.findChild<QAbstractButton*>(QStringLiteral("pocketOffer")) != nullptr; }));
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("pocketOfferTitle"))->text(), QStringLiteral("Connect to PKT-7F3A?"));
    EXPECT_FALSE(card->boundKey()) << "no key before the user chooses the card";
    view.findChild<QAbstractButton*>(QStringLiteral("pocketOffer"))->click();
    ASSERT_TRUE(pump([&] { return link->keyAccepted() && workers.busy() == 0 && !link->isRunning(); }));
    EXPECT_TRUE(card->boundKey());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view.findChild<QAbstractButton*>(QStringLiteral("pocketOffer")), nullptr);
}

} // namespace
} // namespace nembit::test
