/*
 * Puts two offer presenters, one per window, on the same source of card offers and checks that a
 * single alert asks the question, over the window in use. In the first three tests the offer comes
 * from a search through the link; the last one puts a hand-made source in the link's place. An
 * answer goes from the alert back to that source, which clears the offer, and both presenters then
 * have no alert left. The window has to be active before the offer appears, since that decides
 * which presenter asks.
 */
#include "pocket/PocketLinkRig.h"
#include "app/PlatformWording.h"
#include "pocket/link/PocketConnectionWording.h"
#include "support/QtTestApp.h"
#include "ui/pocket/PocketCardOfferPresenter.h"

#include <QAbstractButton>
#include <QDir>
#include <QMessageBox>
#include <QTest>

namespace nembit::test {
namespace {

class PocketCardOfferPresenterTest : public PocketLinkRig {
protected:
    // The application comes before the windows made with it.
    QApplication& qt = qtTestApp();
    QWidget mainWindow, settingsWindow;
    void SetUp() override {
        PocketLinkRig::SetUp();
        mainWindow.resize(600, 400);
        settingsWindow.resize(600, 400);
        // Both windows have to be on screen: activate() waits for a shown window, and a question
        // can only move to a window that is open.
        mainWindow.show();
        settingsWindow.show();
    }
    // Sorted, because QMessageBox orders its buttons by role and platform. The expected lists are
    // alphabetical for the same reason.
    static QStringList buttons(QMessageBox* alert) {
        QStringList titles;
        for (auto* b : alert->buttons()) titles << b->text();
        titles.sort();
        return titles;
    }
    // Waits for the search and the workers to come to rest as well as for the offer, so that
    // nothing is still changing the link when a test looks at it.
    bool offered() {
        return pump([&] { return link->cardOffer().has_value() && !link->isRunning() && workers.busy() == 0; });
    }
    // The window the user works in, as the desktop makes it active.
    static void activate(QWidget& window) {
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // A search while the user works in `active`, until the link offers what it found.
    void searchFrom(QWidget& active) {
        activate(active);
        link->search(6);
        ASSERT_TRUE(offered());
        // Lets queued work and Qt's events run, so that the alerts are in place when the caller
        // looks for them.
        settleQt(mainQueue);
    }
    // Every alert on screen that asks about a card.
    static QList<QMessageBox*> shownAlerts() {
        // Goes through the application's own windows instead of asking the presenters, so an alert
        // that no presenter reports is counted too. Hidden boxes are left out, since a closed
        // alert can live on until Qt deletes it.
        QList<QMessageBox*> shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->objectName() == "pocketCardOffer")
                shown << box;
        return shown;
    }
};

TEST_F(PocketCardOfferPresenterTest, OneCardIsOfferedOnceOverTheActiveWindowAndAnsweredThere) {
    // The tags in the name must reach the alert as plain characters; read as rich text they would
    // vanish and turn the A italic.
    auto card = central.add(named("PKT<i>A</i>"));
    PocketCardOfferPresenter overMain(*link, &mainWindow);
    PocketCardOfferPresenter overSettings(*link, &settingsWindow);
    // Searched for from the settings window, with the main window open behind it.
    searchFrom(settingsWindow);
    EXPECT_EQ(shownAlerts().size(), 1) << "one question per card, however many windows are open";
    EXPECT_EQ(overMain.alert(), nullptr);
    QMessageBox* alert = overSettings.alert();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isVisible());
    // Window modal blocks the alert's own window and leaves the other one usable, which an
    // application-wide modal alert would not.
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    EXPECT_EQ(alert->text().toStdString(), PocketConnectionWording::offerTitle({"PKT<i>A</i>"}));
    EXPECT_EQ(alert->informativeText().toStdString(),
              PocketConnectionWording::offerMessage({"PKT<i>A</i>"}, PlatformWording::deviceName));
    // With one card the accepting button reads Connect; with two cards each button carries a
    // card's name instead.
    EXPECT_EQ(buttons(alert), (QStringList{"Connect", "Not now"}));
    const QString folder = QStringLiteral(NEMBIT_TEST_BUILD_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    alert->grab().save(folder + "/pocket-offer-one-card.png");

    QAbstractButton* connect = nullptr;
    for (auto* b : alert->buttons())
        if (b->text() == "Connect") connect = b;
    connect->click();
    settleQt(mainQueue);
    // Accepting clears the offer without waiting for the pairing to finish, which is why the
    // pairing gets a wait of its own below.
    EXPECT_FALSE(link->cardOffer());
    EXPECT_EQ(overMain.alert(), nullptr);
    EXPECT_EQ(overSettings.alert(), nullptr);
    EXPECT_TRUE(shownAlerts().isEmpty());
    ASSERT_TRUE(pump([&] { return link->keyAccepted() && !link->isRunning() && workers.busy() == 0; }));
    EXPECT_TRUE(card->boundKey()) << "the chosen card was paired";
}

TEST_F(PocketCardOfferPresenterTest, AnOfferStillStandingWhenItsWindowClosesIsAskedOverAnotherOpenOne) {
    central.add(named("PKT-A"));
    PocketCardOfferPresenter overMain(*link, &mainWindow);
    PocketCardOfferPresenter overSettings(*link, &settingsWindow);
    searchFrom(settingsWindow);
    ASSERT_TRUE(overSettings.alert());
    // Hiding takes the window away from its alert while the link still holds the offer, so the
    // other presenter has to take over the question.
    settingsWindow.hide();
    settleQt(mainQueue);
    ASSERT_TRUE(link->cardOffer()) << "closing a window answers nothing";
    ASSERT_TRUE(overMain.alert());
    EXPECT_TRUE(overMain.alert()->isVisible());
    EXPECT_EQ(overSettings.alert(), nullptr);
    EXPECT_EQ(shownAlerts().size(), 1);
    // Opened again, the settings window finds the question where it is.
    settingsWindow.show();
    // Made active as well as shown, because the active window is where a new question would go.
    // The count must still be one.
    activate(settingsWindow);
    settleQt(mainQueue);
    EXPECT_EQ(shownAlerts().size(), 1);
    // Unlike hiding the window, Escape is an answer: it clears the offer in the link, so the
    // question does not come up over the other window.
    QTest::keyClick(shownAlerts().front(), Qt::Key_Escape);
    settleQt(mainQueue);
    EXPECT_FALSE(link->cardOffer());
    EXPECT_TRUE(shownAlerts().isEmpty());
}

TEST_F(PocketCardOfferPresenterTest, TwoCardsAreOfferedByNameAndTheCancelKeyClearsTheOffer) {
    central.add(named("PKT-A"));
    central.add(named("PKT-B"));
    PocketCardOfferPresenter overMain(*link, &mainWindow);
    PocketCardOfferPresenter overSettings(*link, &settingsWindow);
    searchFrom(mainWindow);
    // Both cards arrive in one offer, so one alert asks about them together.
    ASSERT_EQ(link->cardOffer()->cards.size(), 2u);
    EXPECT_EQ(overSettings.alert(), nullptr);
    QMessageBox* alert = overMain.alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text().toStdString(), PocketConnectionWording::offerTitle({"PKT-A", "PKT-B"}));
    EXPECT_EQ(buttons(alert), (QStringList{"Not now", "PKT-A", "PKT-B"}));
    const QString folder = QStringLiteral(NEMBIT_TEST_BUILD_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    alert->grab().save(folder + "/pocket-offer-two-cards.png");
    QTest::keyClick(alert, Qt::Key_Escape);
    settleQt(mainQueue);
    EXPECT_FALSE(link->cardOffer());
    EXPECT_EQ(overMain.alert(), nullptr);
    EXPECT_EQ(overSettings.alert(), nullptr);
}

TEST_F(PocketCardOfferPresenterTest, AnOfferWithoutCardsAsksWhichCardAndOffersOnlyNotNow) {
    // The link never offers no card; a stand-in source does, to the same presenters.
    Signal<> changed;
    // The callbacks below refer to these locals, which are declared before the presenters and so
    // outlive them.
    std::optional<PocketCardOffer> offer;
    std::vector<std::string> accepted;
    // Called once for each presenter, so both read the same offer. Accepting only records the id;
    // dismissing clears the offer and tells both presenters.
    auto source = [&] {
        return PocketCardOfferPresenter::OfferSource{
            changed, [&] { return offer; }, [&](const std::string& id) { accepted.push_back(id); },
            [&] {
                // Cleared before the signal, because presenters look at the offer when they hear
                // of a change and would otherwise find it still standing.
                offer.reset();
                changed.emit();
            }};
    };
    PocketCardOfferPresenter overMain(source(), &mainWindow);
    PocketCardOfferPresenter overSettings(source(), &settingsWindow);
    activate(settingsWindow);
    // An offer that lists no cards differs from an empty optional: the first still asks a
    // question, the second asks none.
    offer = PocketCardOffer{};
    // The alert is expected as soon as emit returns, with no settling in between.
    changed.emit();
    EXPECT_EQ(overMain.alert(), nullptr);
    QMessageBox* alert = overSettings.alert();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isVisible());
    // The question and the message for several cards.
    EXPECT_EQ(alert->text().toStdString(), PocketConnectionWording::offerTitle({"PKT-A", "PKT-B"}));
    EXPECT_EQ(alert->informativeText().toStdString(),
              PocketConnectionWording::offerMessage({"PKT-A", "PKT-B"}, PlatformWording::deviceName));
    EXPECT_EQ(buttons(alert), (QStringList{"Not now"}));
    const QString folder = QStringLiteral(NEMBIT_TEST_BUILD_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    alert->grab().save(folder + "/pocket-offer-no-cards.png");

    alert->buttons().front()->click();
    QApplication::processEvents();
    EXPECT_FALSE(offer) << "Not now clears the offer";
    // Dismissing must not reach the accept callback at all, not even with an empty id.
    EXPECT_TRUE(accepted.empty());
    EXPECT_EQ(overMain.alert(), nullptr);
    EXPECT_EQ(overSettings.alert(), nullptr);
}

} // namespace
} // namespace nembit::test
