/*
 * Builds the Pocket settings view over the rig's link, card source and settings, and checks what
 * its rows say and what its buttons do. A click goes from the view to the link, the source or the
 * settings, and the rows are read again once the change has come back. Steps that involve the card
 * are pumped until the workers are idle, since an earlier look could catch a half-finished state.
 * Each test calls makeSource() before services(), which hands the view a plain pointer to the
 * source.
 */
#include "ui/pocket/PocketViewRig.h"

#include "pocket/transfer/FindMyWording.h"
#include "pocket/transfer/PocketSettingsWording.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitText.h"
#include "ui/settings/PocketSettingsSections.h"
#include "ui/settings/SettingsRow.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QTest>

namespace nembit::test {
namespace {

class PocketSettingsSectionsTest : public PocketViewRig {
protected:
    // Counts the calls, so that a test can tell one opening from two.
    int findMyOpened = 0;

    void SetUp() override {
        // Runs first, because the link has to exist before it is given the settings. Clearing the
        // key or the nickname stores an empty string, so empty stands for none.
        PocketViewRig::SetUp();
        // As the app does: the link files the key it learns in the settings.
        link->useSettings(PocketLinkSettings{
            [this](const std::string& key) { settings.setPocketPairingKey(key); },
            [this] { settings.setPocketPairingKey(""); },
            [this] { settings.setPocketDeviceNickname(""); },
            [] {},
        });
    }
    // The view reads this flag through a callback and cannot see it change, so a test sets it
    // first and then signals syncChanged.
    bool syncOn = false;
    Signal<> syncChanged;

    // The pointers and callbacks lead into the fixture, which outlives the views because those are
    // locals of the test bodies.
    PocketSettingsServices services() {
        PocketSettingsServices s;
        s.link = link.get();
        s.provider = source.get();
        s.settings = &settings;
        s.syncOn = [this] { return syncOn; };
        s.syncChanged = &syncChanged;
        s.openFindMy = [this] { ++findMyOpened; };
        // Milliseconds until a copied key is cleared, kept short so that the clipboard test need
        // not wait long.
        s.clipboardKeepMs = 50;
        return s;
    }
    // A missing text is recorded as a failure under its name and read as empty, so the test can go
    // on to its other checks.
    static QString text(QWidget& view, const char* name) {
        auto* t = view.findChild<NembitText*>(QString::fromLatin1(name));
        EXPECT_TRUE(t) << name;
        return t ? t->plainText() : QString();
    }
    static QAbstractButton* button(QWidget& view, const char* name) {
        auto* b = view.findChild<QAbstractButton*>(QString::fromLatin1(name));
        EXPECT_TRUE(b) << name;
        return b;
    }
    // A row without a subtitle reads as empty and is no failure in itself; a missing row is one.
    static QString subtitle(QWidget& view, const char* row) {
        auto* r = view.findChild<SettingsRow*>(QString::fromLatin1(row));
        EXPECT_TRUE(r) << row;
        return r && r->subtitleView() ? r->subtitleView()->plainText() : QString();
    }
    // Presses the first button with this caption and returns at once, since the click may close
    // the box. The failure at the end is reached only when no caption matches.
    static void click(QMessageBox* box, const QString& title) {
        ASSERT_TRUE(box);
        for (auto* b : box->buttons())
            if (b->text() == title) {
                b->click();
                return;
            }
        FAIL() << title.toStdString();
    }
};

TEST_F(PocketSettingsSectionsTest, WithoutACardItSaysWhatItKnowsAndOffersTheSearch) {
    makeSource();
    PocketSettingsSections view(services());
    view.resize(700, 1400);
    view.show();
    EXPECT_EQ(text(view, "pocketTitle"), "No card connected");
    EXPECT_EQ(text(view, "pocketStatus"), "Search to connect over Bluetooth.");
    EXPECT_EQ(button(view, "pocketSearch")->text(), "Search and connect");
    EXPECT_EQ(text(view, "pocketBattery"), "Not connected");
    EXPECT_EQ(text(view, "pocketMode"), "Unknown");
    EXPECT_EQ(text(view, "pocketFirmware"), "Unknown");
    // The storage part exists but is hidden, while the nearby list is not built at all without a
    // card, hence the null check that follows.
    EXPECT_FALSE(view.findChild<QWidget*>("pocketStorage")->isVisibleTo(&view));
    EXPECT_FALSE(view.findChild<QWidget*>("pocketNearby"));
    EXPECT_FALSE(button(view, "pocketRecording")->isEnabled());
    EXPECT_FALSE(button(view, "pocketDisconnect")->isEnabled());
    EXPECT_FALSE(button(view, "pocketForget")->isEnabled());
    EXPECT_FALSE(button(view, "pocketCopyKey")->isVisibleTo(&view));
    EXPECT_EQ(subtitle(view, "pocketPairing"), "Connect your Pocket card once to save its pairing key.");
    EXPECT_EQ(subtitle(view, "pocketForgetRow").toStdString(), FindMyWording::resetInstructions());
    button(view, "pocketOpenFindMy")->click();
    EXPECT_EQ(findMyOpened, 1);
    saveShot(view, "settings-pocket-disconnected");
}

TEST_F(PocketSettingsSectionsTest, AConnectedCardShowsItsStateAndCanBeLetGoAndFoundAgain) {
    makeSource();
    auto c = card();
    PocketSettingsSections view(services());
    view.resize(700, 1500);
    view.show();
    auto* search = static_cast<NembitButton*>(button(view, "pocketSearch"));
    // The search shows its spinner for as long as it runs, and only then.
    int searchingSeen = 0, spinnerWrong = 0;
    // Adds 0 or 1 at each change signal: searchingSeen counts the signals sent during a search,
    // spinnerWrong those at which the button and the link disagreed. The view has to be up to date
    // by the time this handler runs.
    auto watch = link->changed.connect([&] {
        searchingSeen += link->isRunning();
        spinnerWrong += search->isBusy() != link->isRunning();
    });
    search->click();
    ASSERT_TRUE(pumpQt([&] { return link->keyAccepted() && !link->isRunning() && workers.busy() == 0; }));
    // Stopped here, so that the disconnect and the second search further down do not add to the
    // counts.
    watch.disconnect();
    // Without a signal during the search, spinnerWrong could be 0 even if the spinner never
    // turned.
    EXPECT_GT(searchingSeen, 0);
    EXPECT_EQ(spinnerWrong, 0) << "the spinner turns exactly while the search runs";
    EXPECT_FALSE(search->isBusy());
    // Firmware and storage may still be on their way when the search has ended, and the checks
    // below read the firmware value directly.
    ASSERT_TRUE(pumpQt([&] { return source->firmware().has_value() && source->storageTotalMB().has_value(); }));
    EXPECT_EQ(text(view, "pocketTitle"), "Connected to PKT-7F3A");
    EXPECT_EQ(text(view, "pocketStatus"), "Hardware ID: PKT-7F3A");
    EXPECT_EQ(button(view, "pocketSearch")->text(), "Refresh connection");
    EXPECT_EQ(text(view, "pocketBattery"), "87%");
    EXPECT_EQ(text(view, "pocketFirmware").toStdString(), "v" + *source->firmware());
    EXPECT_EQ(text(view, "pocketStorage"), "0.5 GB free of 1.0 GB");
    EXPECT_EQ(view.findChild<QProgressBar*>("pocketStorageBar")->value(), 500);
    EXPECT_TRUE(button(view, "pocketForget")->isEnabled());
    auto* nearby = view.findChild<QWidget*>("pocketNearby");
    ASSERT_TRUE(nearby);
    EXPECT_TRUE(nearby->findChild<NembitText*>("pocketNearbyConnected")) << "the connected card is marked";
    EXPECT_TRUE(subtitle(view, "pocketPairing").startsWith("Saved on this computer."));
    // The pairing row follows sync turning on and off.
    syncOn = true;
    syncChanged();
    EXPECT_TRUE(subtitle(view, "pocketPairing").startsWith("Encrypted and synced with your nembit account"));
    syncOn = false;
    syncChanged();
    EXPECT_TRUE(subtitle(view, "pocketPairing").startsWith("Saved on this computer."));
    EXPECT_TRUE(subtitle(view, "pocketDisconnectRow").startsWith("Ends this computer's connection"));
    saveShot(view, "settings-pocket-connected");

    // A change that leaves the sightings alone keeps the nearby rows.
    const int builds = view.nearbyBuilds();
    // Comparing build counts also catches rows that were torn down and built again with the same
    // content, which their texts would not show.
    settings.setPocketAutoDeleteAfterTransfer(true);
    EXPECT_EQ(view.nearbyBuilds(), builds);

    // The card's own recording, started and stopped from here.
    button(view, "pocketRecording")->click();
    // The caption is read after the source reports the recording, not straight after the click,
    // because the card answers later.
    ASSERT_TRUE(pumpQt([&] { return source->isHardwareRecording() && workers.busy() == 0; }));
    EXPECT_EQ(button(view, "pocketRecording")->text(), "Stop recording on the card");
    button(view, "pocketRecording")->click();
    ASSERT_TRUE(pumpQt([&] { return !source->isHardwareRecording() && workers.busy() == 0; }));
    EXPECT_EQ(button(view, "pocketRecording")->text(), "Start recording on the card");

    button(view, "pocketDisconnect")->click();
    ASSERT_TRUE(pumpQt([&] { return !link->isConnected() && workers.busy() == 0; }));
    EXPECT_TRUE(subtitle(view, "pocketDisconnectRow").startsWith("Disconnected. The card is free for another device, and this "));
    EXPECT_FALSE(button(view, "pocketDisconnect")->isEnabled());
    // Forgetting needs a connected card: the button was off before the first connection, on during
    // it, and is off again now.
    EXPECT_FALSE(button(view, "pocketForget")->isEnabled());
    saveShot(view, "settings-pocket-held-off");

    // The new search has to lift the held-off state as well as reconnect, and the row returns to
    // its wording from before the disconnect.
    button(view, "pocketSearch")->click();
    ASSERT_TRUE(pumpQt([&] { return link->isConnected() && !link->isRunning() && workers.busy() == 0; }));
    EXPECT_FALSE(link->isHeldOff());
    EXPECT_TRUE(subtitle(view, "pocketDisconnectRow").startsWith("Ends this "));

    // Forget with the reset, then the row tells what the card did.
    button(view, "pocketForget")->click();
    // The confirmation opens without blocking, so the click above has returned and the box can be
    // read and answered from here.
    EXPECT_EQ(view.forgetConfirmation()->informativeText().toStdString(),
              FindMyWording::forgetConfirmMessage(true, "computer"));
    click(view.forgetConfirmation(), "Forget this card");
    // The 30 is a limit in the rig's fake seconds, not real time. The outcome must be there before
    // the next check reads it.
    ASSERT_TRUE(pumpQt([&] { return link->forgetOutcome().has_value() && workers.busy() == 0; }, 30));
    EXPECT_EQ(subtitle(view, "pocketForgetRow").toStdString(), FindMyWording::forgetOutcomeText(*link->forgetOutcome()));
    saveShot(view, "settings-pocket-after-forget");
}

TEST_F(PocketSettingsSectionsTest, AKeyIsTakenOnlyWhenItIsSixteenLettersAndDigits) {
    makeSource();
    PocketSettingsSections view(services());
    view.show();
    // The first key has 16 characters once the spaces and the line break around it are trimmed.
    // The next two have 15 and 17. The last three have 16 but contain a hyphen, a space or an
    // accented letter, so only plain letters and digits count.
    const struct {
        const char* typed;
        bool saved;
    } cases[] = {{"  AbCdEfGh12345678 \n", true}, {"AbCdEfGh1234567", false}, {"AbCdEfGh123456789", false},
                 {"AbCd-fGh12345678", false},     {"AbCd fGh12345678", false}, {"AbCdÉfGh12345678", false}};
    for (const auto& c : cases) {
        // Without this, the key saved by the first case would still be stored and the refused keys
        // would look as if they had been taken.
        settings.setPocketPairingKey("");
        button(view, "pocketEnterKey")->click();
        ASSERT_TRUE(view.keyField());
        EXPECT_TRUE(view.keyField()->text().isEmpty()) << "the field opens empty";
        // Read as UTF-8, so that É arrives as one character and its case fails for the kind of
        // letter, not for the length.
        view.keyField()->setText(QString::fromUtf8(c.typed));
        click(view.keyEntry(), "Save");
        settleQt(mainQueue);
        ASSERT_TRUE(view.pairingMessage()) << c.typed;
        EXPECT_EQ(view.pairingMessage()->informativeText().toStdString(),
                  c.saved ? PocketSettingsWording::keySavedMessage("computer")
                          : std::string(PocketSettingsWording::keyRefusedMessage))
            << c.typed;
        // Covers both outcomes: a taken key must be stored in its trimmed form, and after a
        // refused one the setting must not hold that key.
        EXPECT_EQ(settings.pocketPairingKey() == "AbCdEfGh12345678", c.saved) << c.typed;
        // Closed before the next round, so that the next check does not find this message again.
        click(view.pairingMessage(), "OK");
        settleQt(mainQueue);
    }
    // Cancel stores nothing and says nothing.
    settings.setPocketPairingKey("");
    button(view, "pocketEnterKey")->click();
    // A valid key, so that Cancel is the only reason for nothing being stored.
    view.keyField()->setText("AbCdEfGh12345678");
    QPointer<QMessageBox> before = view.pairingMessage();
    click(view.keyEntry(), "Cancel");
    settleQt(mainQueue);
    EXPECT_TRUE(settings.pocketPairingKey().empty());
    EXPECT_EQ(view.pairingMessage(), nullptr);
}

TEST_F(PocketSettingsSectionsTest, ACopiedKeyIsMarkedSecretAndLeavesTheClipboard) {
    makeSource();
    // A stored key is enough for the copy button to show; no card is searched for in this test.
    settings.setPocketPairingKey("AbCdEfGh12345678");
    PocketSettingsSections view(services());
    view.show();
    auto* copy = button(view, "pocketCopyKey");
    ASSERT_TRUE(copy->isVisibleTo(&view));
    copy->click();
    EXPECT_EQ(copy->text(), "Copied");
    QClipboard* clipboard = QGuiApplication::clipboard();
    EXPECT_EQ(clipboard->text(), "AbCdEfGh12345678");
    ASSERT_TRUE(clipboard->mimeData());
    // KDE's clipboard manager looks for this hint and keeps such an entry out of its history.
    EXPECT_EQ(clipboard->mimeData()->data("x-kde-passwordManagerHint"), "secret");
    // Waits in real time with Qt's events running, unlike the rig's pump. The 5000 ms are only an
    // upper limit, as the wait ends once the condition holds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return clipboard->text().isEmpty(); }, 5000));
    // This also ends the first round: the second click starts from the normal caption, so the last
    // wait cannot be met by the first round's timer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return copy->text() == "Copy key"; }, 5000));
    // Something copied since is left alone: the clearing (50 ms) is due long before the caption turns back (2 s).
    copy->click();
    // No event loop runs between the click and this line, so the clearing cannot come first. When
    // it falls due, it finds other text than the key and must leave it.
    clipboard->setText("mine");
    EXPECT_TRUE(QTest::qWaitFor([&] { return copy->text() == "Copy key"; }, 5000));
    EXPECT_EQ(clipboard->text(), "mine");
}

} // namespace
} // namespace nembit::test
