/*
 * Checks the screen that helps to find a lost card: its state and last place, the message to
 * share, the proximity reading, the radar and the way to forget the card. A test sets up the
 * source, then a location and a card where it needs them, builds the view from services() and
 * pumps fake time until the tracker or the link has moved on. No link leaves the test: the view's
 * requests to open one are recorded and answered by the fixture. The expected texts are partly
 * literal and partly built with the same wording functions from the tracker's and the link's own
 * state.
 */
#include "ui/pocket/PocketViewRig.h"

#include "app/PlatformWording.h"
#include "pocket/link/DefaultsRememberedPocketCards.h"
#include "pocket/transfer/FindMyWording.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitText.h"
#include "ui/pocket/FindMyCoordinatePanel.h"
#include "ui/pocket/FindMyRadar.h"
#include "ui/pocket/FindMyView.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QUrl>
#include <QUrlQuery>

namespace nembit::test {
namespace {

// The three fields are reached through callbacks that hold the fixture, so a test can change them
// after the view is built and the next call sees the new value.
class FindMyViewTest : public PocketViewRig {
protected:
    // Every address the view asked to open, in order, including those that were refused.
    std::vector<QUrl> opened;
    // Whether an application on the desktop takes geo: links. It starts as false, so Directions
    // has to fall back to the web map.
    bool mapApplication = false;
    bool reduceMotion = false;

    // Call after makeSource(): the link, the tracker and the source are passed as plain pointers
    // taken at this moment, and the fixture keeps owning them.
    FindMyServices services() {
        FindMyServices s;
        s.link = link.get();
        s.tracker = tracker.get();
        s.provider = source.get();
        s.settings = &settings;
        s.clock = &clock;
        s.reduceMotion = [this] { return reduceMotion; };
        // Records the address before answering, so a refused link is counted too. Only a geo: link
        // can be refused; web and mail links are reported as opened.
        s.openURL = [this](const QUrl& url) {
            opened.push_back(url);
            return url.scheme() != QStringLiteral("geo") || mapApplication;
        };
        return s;
    }
    // Labels are the usual target, so T defaults to NembitText and other widgets name their type.
    // A missing child is reported by name, through EXPECT because the function returns a value.
    template <typename T = NembitText>
    static T* child(QWidget& view, const char* name) {
        auto* found = view.findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    static QString text(QWidget& view, const char* name) { return child(view, name)->plainText(); }
};

TEST_F(FindMyViewTest, WithNoCardAndNoPlaceItSaysSoAndOffersNothingToForget) {
    makeSource();
    // A location source is present, yet the screen stays empty: a place is recorded for a card
    // that was seen, and there is none here.
    useNmeaLocation();
    FindMyView view(services());
    view.show();
    EXPECT_EQ(text(view, "findMyName"), "Pocket card");
    EXPECT_EQ(text(view, "findMyState"), "Disconnected");
    EXPECT_TRUE(child<QWidget>(view, "findMyEmpty")->isVisible());
    EXPECT_FALSE(child<QWidget>(view, "findMyMapCard")->isVisible());
    EXPECT_FALSE(child(view, "findMyAge")->isVisible());
    EXPECT_FALSE(child(view, "findMyBattery")->isVisible());
    EXPECT_EQ(text(view, "findMyHint"), "Bring the card into Bluetooth range to scan.");
    EXPECT_EQ(text(view, "findMyLevel"), "Locating…");
    EXPECT_EQ(text(view, "findMyForgetStatus").toStdString(), FindMyWording::resetInstructions());
    auto* forget = child<QAbstractButton>(view, "findMyForget");
    EXPECT_FALSE(forget->isEnabled());
    EXPECT_EQ(forget->toolTip(), "Connect the card first");
    // The message is this single sentence, as there is neither a place for a map line nor a
    // contact to add.
    EXPECT_EQ(view.message(), "Looking for my Pocket card, a card-sized voice recorder.");
    saveShot(view, "findmy-no-location");
}

TEST_F(FindMyViewTest, AConnectedCardLeavesItsPlaceTheMapAndTheMessage) {
    makeSource();
    useNmeaLocation();
    // The tag in the name shows whether the label treats it as markup; the checks below want it
    // back letter for letter.
    auto card = pairedCard(named("PKT<b>9</b>"));
    // The spaces at both ends are there on purpose: the message's last line is expected without
    // them.
    settings.setLostContactInfo("  ann@example.org  ");
    FindMyView view(services());
    view.show();
    connectPaired();
    // The tracker has the place first and the view follows, so the two are awaited one after the
    // other.
    ASSERT_TRUE(pumpQt([&] { return tracker->lastSeenLocation().has_value(); })) << "no fix from the NMEA source";
    ASSERT_TRUE(pumpQt([&] { return child<QWidget>(view, "findMyMapCard")->isVisible(); }));
    EXPECT_FALSE(child<QWidget>(view, "findMyEmpty")->isVisible());
    EXPECT_EQ(text(view, "findMyState"), "Connected");
    // A name from the air: plain, without the controls that reorder text.
    auto* name = child(view, "findMyName");
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(name->plainText(), "PKT<b>9</b>");
    EXPECT_EQ(text(view, "findMyAddress"), "Recorded coordinate");
    EXPECT_EQ(text(view, "findMyCoordinates"), "52.3700, 4.8900");
    EXPECT_EQ(text(view, "findMyAge"), "Just now");
    EXPECT_EQ(text(view, "findMyHint"), "Walk around to track distance by signal strength.");
    auto* forget = child<QAbstractButton>(view, "findMyForget");
    EXPECT_TRUE(forget->isEnabled());
    EXPECT_EQ(forget->toolTip(), "Forget the card on all your devices");
    // Three lines in a fixed order: what is being looked for, the map link and the contact.
    const QStringList lines = view.message().split('\n');
    ASSERT_EQ(lines.size(), 3) << view.message().toStdString();
    EXPECT_TRUE(lines[1].startsWith("Map: ")) << lines[1].toStdString();
    // The expected links are built from the recorded place and not from the label, which shows
    // four decimals.
    const PocketLocationRecord place = *tracker->lastSeenLocation();
    EXPECT_EQ(lines[1].toStdString(), "Map: " + FindMyWording::mapLink(place.latitude, place.longitude));
    EXPECT_EQ(lines[2], "If found, please contact: ann@example.org");

    // Directions: the map application when one takes geo: links, else the web map.
    child<QAbstractButton>(view, "findMyDirections")->click();
    // One click gives two entries, because the refused geo: link is followed by the web map. With
    // a map application the next click adds only one, which makes three.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].toString().toStdString(), FindMyWording::geoLink(place.latitude, place.longitude));
    EXPECT_EQ(opened[1].toString().toStdString(), FindMyWording::mapLink(place.latitude, place.longitude));
    mapApplication = true;
    child<QAbstractButton>(view, "findMyDirections")->click();
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[2].scheme(), "geo");
    // Share writes a mail whose body is the message; Copy puts it on the clipboard.
    child<QAbstractButton>(view, "findMyShare")->click();
    ASSERT_EQ(opened.size(), 4u);
    EXPECT_EQ(opened[3].scheme(), "mailto");
    // The body is percent-encoded inside the address, so it is fully decoded before it is compared
    // with the message and its line breaks.
    EXPECT_EQ(QUrlQuery(opened[3]).queryItemValue("body", QUrl::FullyDecoded), view.message());
    child<QAbstractButton>(view, "findMyCopy")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), view.message());
    EXPECT_EQ(text(view, "findMyCopied"), "Copied.");
    saveShot(view, "findmy-location");

    // Proximity from the card's signal while the window is on screen.
    ASSERT_TRUE(pumpQt([&] { return child(view, "findMyRSSI")->isVisible(); }, 10));
    EXPECT_EQ(text(view, "findMyRSSI"), "-50 dBm");
    // The level comes from the same functions the expected text uses, so this checks that the view
    // passes on the reading of -50, not where the levels begin.
    EXPECT_EQ(text(view, "findMyLevel").toStdString(), proximityText(proximityLevel(-50)));
    // A reading of nothing puts the card out of range.
    card->options.rssi = 0;
    // The change is made on the simulated card and reaches the label only with a later reading,
    // hence the wait.
    ASSERT_TRUE(pumpQt([&] { return text(view, "findMyLevel") == "Out of range"; }, 10));
    saveShot(view, "findmy-out-of-range");
    card->options.rssi = -50;
    // Brings the reading back to a known value before the window is hidden, as the check below
    // compares with it.
    ASSERT_TRUE(pumpQt([&] { return tracker->liveRSSI() == -50; }, 10));
    // Off screen, the card is asked no more.
    view.hide();
    card->options.rssi = -90;
    // Long enough for further readings if the view still asked for them. The card would now answer
    // -90, so an unchanged -50 shows that it was not asked.
    settle(3);
    EXPECT_EQ(tracker->liveRSSI(), -50);
}

// The map's marker calls the card what the window's title does: the name the user gave it.
TEST_F(FindMyViewTest, TheMarkerGoesByTheCardsGivenName) {
    makeSource();
    useNmeaLocation();
    DefaultsRememberedPocketCards remembered(defaults, keychain, clock);
    settings.useRememberedCards(&remembered);
    pairedCard();
    FindMyView view(services());
    view.show();
    connectPaired();
    ASSERT_TRUE(pumpQt([&] { return tracker->lastSeenLocation().has_value(); })) << "no fix from the NMEA source";
    auto* map = view.findChild<FindMyCoordinatePanel*>();
    ASSERT_TRUE(map);
    // Without a given name the marker uses the card's own name, so the change below is seen to
    // come from the nickname.
    EXPECT_EQ(map->title().toStdString(), "PKT-7F3A");
    settings.setPocketDeviceNickname("Office card");
    // Lets the window and the marker take in the new name before both are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(text(view, "findMyName").toStdString(), "Office card");
    EXPECT_EQ(map->title().toStdString(), "Office card");
    EXPECT_EQ(tracker->lastSeenLocation()->deviceName, "PKT-7F3A") << "the record keeps the card's own name";
}

TEST_F(FindMyViewTest, ContactEditsAreStoredAtOnceAndABlankOneAddsNoLine) {
    makeSource();
    FindMyView view(services());
    auto* field = child<QLineEdit>(view, "findMyContact");
    // The second case is typed over the first and holds only blanks, so the contact line has to go
    // again and the opening sentence becomes the last line.
    const struct {
        const char* typed;
        const char* lastLine;
    } cases[] = {{"  Ann, 555 0100 ", "If found, please contact: Ann, 555 0100"},
                 {" \t ", "Looking for my Pocket card, a card-sized voice recorder."}};
    for (const auto& c : cases) {
        // Edits the field in steps as a user would. setText() would not do, as Qt does not emit
        // textEdited for it.
        field->selectAll();
        field->del();
        field->insert(QString::fromUtf8(c.typed));
        // The settings keep the text exactly as typed, with its spaces; only the message leaves
        // them out.
        EXPECT_EQ(settings.lostContactInfo(), c.typed);
        EXPECT_EQ(view.message().split('\n').last(), c.lastLine);
    }
}

TEST_F(FindMyViewTest, ForgettingAPairedCardAsksCountingWhatTheResetWouldErase) {
    makeSource();
    useNmeaLocation();
    deleteAfterTransfer = false;
    auto c = card();
    // Not audio: the copy is set aside and the recording stays on the card only.
    addRecording(*c, "20250131", "PH250131090000", std::string(4000, 'x'));
    FindMyView view(services());
    view.show();
    connectPaired();
    // Both are needed: the link must hold the key for the card to be forgotten, and the run must
    // be over so that the recording counts as not copied.
    ASSERT_TRUE(pumpQt([&] { return runEnded() && link->keyAccepted(); }, 120)) << log();
    ASSERT_EQ(source->cardFiles().size(), 1u);
    child<QAbstractButton>(view, "findMyForget")->click();
    QMessageBox* question = view.forgetConfirmation();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text().toStdString(), FindMyWording::forgetConfirmTitle);
    // The count covers recordings that are on the card but not in the library. There is one here,
    // so the sentence uses the singular.
    EXPECT_EQ(question->informativeText().toStdString(),
              FindMyWording::forgetConfirmMessage(true, PlatformWording::deviceName) +
                  " 1 recording listed on the card is not in your library yet.");
    // Cancel sends nothing.
    for (auto* b : question->buttons())
        if (b->text() == "Cancel") {
            b->click();
            break;
        }
    // Leaves time for a reset sent by mistake to show, either as an outcome on the link or as a
    // lost key on the card.
    settle(2);
    EXPECT_FALSE(link->forgetOutcome());
    EXPECT_TRUE(c->boundKey());

    child<QAbstractButton>(view, "findMyForget")->click();
    question = view.forgetConfirmation();
    ASSERT_TRUE(question);
    // Found first and clicked after the loop, so a missing button fails with a clear assertion and
    // the click does not happen while the list is being walked.
    QAbstractButton* confirm = nullptr;
    for (auto* b : question->buttons())
        if (b->text() == "Forget this card") confirm = b;
    ASSERT_TRUE(confirm);
    confirm->click();
    ASSERT_TRUE(pumpQt([&] { return link->forgetOutcome().has_value(); }, 30));
    // The status line is compared with the wording for whatever outcome the link reports, so the
    // test does not fix which outcome that is.
    EXPECT_EQ(text(view, "findMyForgetStatus").toStdString(), FindMyWording::forgetOutcomeText(*link->forgetOutcome()));
    saveShot(view, "findmy-after-forget");
}

TEST_F(FindMyViewTest, ForgetWaitsWhileRecordingsComeOffTheCard) {
    if (cardAudio(0).empty()) GTEST_SKIP() << "flite or ffmpeg is not installed";
    makeSource();
    auto c = card();
    addRecording(*c, "20250131", "PH250131090000", cardAudio(1));
    FindMyView view(services());
    view.show();
    link->search(6);
    // Stops in the middle of the copy, the state in which the button has to be off and its tooltip
    // has to give the reason.
    ASSERT_TRUE(pumpQt([&] { return source->isAutoSyncing(); }, 120)) << log();
    auto* forget = child<QAbstractButton>(view, "findMyForget");
    EXPECT_FALSE(forget->isEnabled());
    EXPECT_EQ(forget->toolTip().toStdString(), FindMyWording::forgetWaitsForCopy);
    ASSERT_TRUE(pumpQt([&] { return runEnded(); }, 600)) << log();
    EXPECT_TRUE(forget->isEnabled());
}

TEST_F(FindMyViewTest, TheRadarPulsesUnlessTheDesktopAsksForLessMotion) {
    makeSource();
    for (bool reduce : {false, true}) {
        // Set before the view is built, and each pass builds a new one, so both settings are seen
        // from the start.
        reduceMotion = reduce;
        FindMyView view(services());
        view.show();
        auto* radar = view.findChild<FindMyRadar*>();
        ASSERT_TRUE(radar);
        EXPECT_EQ(radar->isPulsing(), !reduce);
        if (reduce) {
            // Without the pulse the tile rests at one fixed size.
            EXPECT_DOUBLE_EQ(radar->tileScale(), 0.9);
        }
    }
}

TEST_F(FindMyViewTest, SearchNearbyWaitsForTheRunningSearch) {
    makeSource();
    pairedCard();
    FindMyView view(services());
    auto* search = child<NembitButton>(view, "findMySearch");
    search->click();
    // Runs what the click queued, so the link is searching by the next line; the time is not moved
    // on far enough for the search to end.
    mainQueue.drain();
    ASSERT_TRUE(link->isRunning());
    EXPECT_EQ(search->text(), "Searching…");
    EXPECT_FALSE(search->isEnabled());
    // The button gets its first text back only once the search is over, so the end is awaited
    // before it is read.
    ASSERT_TRUE(pump([&] { return !link->isRunning() && workers.busy() == 0; }));
    EXPECT_EQ(search->text(), "Search nearby");
    EXPECT_TRUE(search->isEnabled());
}

} // namespace
} // namespace nembit::test
