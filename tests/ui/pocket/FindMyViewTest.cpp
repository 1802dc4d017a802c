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

TEST_F(FindMyViewTest, ACardNameWithMarkupShowsAsTyped) {
    qtTestApp();
    // The name comes from the card's advertisement, so it is anyone's to choose.
    const std::string name = R"(PKT<a href="http://x">x</a><img src="file:///etc/passwd">)";
    pairedCard({.name = name});
    FindMyView view(link.get());
    auto* status = view.findChild<QLabel*>(QStringLiteral("pocketStatus"));
    view.findChild<QAbstractButton*>(QStringLiteral("pocketSearch"))->click();
    const QString connected = QString::fromStdString("Connected to " + name + ", battery 87%.");
    ASSERT_TRUE(pump([&] { return status->text() == connected; })) << status->text().toStdString();
    EXPECT_EQ(status->textFormat(), Qt::PlainText);
}

TEST_F(FindMyViewTest, AnOfferedCardNameWithMarkupShowsAsTyped) {
    qtTestApp();
    const std::string name = R"(PKT<a href="http://x">x</a><img src="file:///etc/passwd">)";
    central.add({.name = name});
    FindMyView view(link.get());
    view.findChild<QAbstractButton*>(QStringLiteral("pocketSearch"))->click();
    ASSERT_TRUE(pump([&] { return view.findChild<QLabel*>(QStringLiteral("pocketOfferTitle")) != nullptr; }));
    auto* title = view.findChild<QLabel*>(QStringLiteral("pocketOfferTitle"));
    EXPECT_EQ(title->text(), QString::fromStdString("Connect to " + name + "?"));
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
}

} // namespace
} // namespace nembit::test
