/*
 * Shows a DevicesView over the rig's simulated card, a temporary folder in the place of mounted
 * drives and a capture coordinator, and checks what its labels, buttons and rows say. The USB scan
 * runs only when a test drains its queue, so a test can look at the screen in the middle of a scan
 * or destroy it first. Each test calls makeSource() before services(), which takes a plain pointer
 * to the source, and builds the view last. From there the tests pump fake time until a condition
 * holds, then compare the widgets, found by object name, with the source, the store and the card.
 */
#include "ui/pocket/PocketViewRig.h"

#include "app/PlatformWording.h"
#include "library/ClientFolderStore.h"
#include "pocket/link/PocketConnectionWording.h"
#include "pocket/transfer/PocketDevicesWording.h"
#include "support/CaptureCoordinatorRig.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"
#include "ui/capture/CaptureView.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitText.h"
#include "ui/pocket/DevicesView.h"
#include "ui/pocket/PocketFileRow.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QMessageBox>
#include <QTest>

namespace nembit::test {
namespace {

namespace fs = std::filesystem;

// Adds to the Pocket rig what this screen needs besides the card: a capture coordinator, a queue
// for USB scans and a folder of drives. The rig's own queues are separate, which is why tests that
// touch these wait with pumpAll() and not with pumpQt() alone.
class DevicesViewTest : public PocketViewRig {
protected:
    // Must stay above capture, whose initialiser takes this queue's executor: members are built in
    // the order of their declaration and destroyed in reverse.
    ManualMain appMain;
    CaptureCoordinatorRig capture{appMain.executor()};
    // Holds the view's scan until a test drains it, so nothing is read from the folder at a moment
    // the test did not choose.
    ManualExecutor scans;
    // The one mount root given to the view; a folder below it, such as RECORDER, plays a drive. It
    // is not created here, so tests that want files make it themselves.
    fs::path mediaRoot = dir.path() / "media";

    // The services hold plain pointers into the fixture and own none of it. Call this after
    // makeSource(), and after capture.rebuild() where a test uses that, because the pointers are
    // taken once and do not follow a later replacement.
    DevicesServices services() {
        DevicesServices s;
        s.pocket = source.get();
        s.queue = &queue;
        s.coordinator = &capture.coordinator();
        s.settings = &settings;
        // No block devices in the fixture: no volume counts as an internal disk.
        s.usbPlaces.mountRoots = {mediaRoot};
        // This fixture creates neither of the two paths, so the mounts and disks of the machine
        // that runs the tests are not what the scan goes by.
        s.usbPlaces.mountInfo = dir.path() / "no-mountinfo";
        s.usbPlaces.blockDevices = dir.path() / "no-block";
        s.scanExecutor = &scans;
        return s;
    }
    // Drains the two extra queues inside the condition, so they move on at each check that
    // pumpQt() makes and done() sees their effects. Returns false when the fake time runs out
    // first, which is why callers wrap it in ASSERT_TRUE.
    bool pumpAll(const std::function<bool()>& done, double maxFakeSeconds = 60) {
        return pumpQt([&] {
            appMain.drain();
            scans.drain();
            return done();
        }, maxFakeSeconds);
    }
    // Uses EXPECT because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns one. A missing label is reported here by its name.
    static NembitText* text(DevicesView& view, const char* name) {
        auto* found = view.findChild<NembitText*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    // Takes any widget, not just the view, so that a search can be limited to one file row: each
    // row has its own delete button under the same object name.
    static QAbstractButton* button(QWidget& view, const char* name) {
        auto* found = view.findChild<QAbstractButton*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    // Leaves out rows that are hidden inside the view. isVisibleTo() asks whether a row would show
    // if the view did, so the count does not depend on the window itself being on screen.
    static QList<QWidget*> rows(DevicesView& view, const char* name) {
        QList<QWidget*> visible;
        for (auto* w : view.findChildren<QWidget*>(QString::fromLatin1(name)))
            if (w->isVisibleTo(&view)) visible << w;
        return visible;
    }
};

TEST_F(DevicesViewTest, WithNoCardTheCardActionsWaitAndTheDrivesAreScannedWhenShown) {
    makeSource();
    fs::create_directories(mediaRoot / "RECORDER");
    // The tag in the name would disappear from a label that read it as rich text, so the row
    // proves that the name is shown literally.
    writeFile(mediaRoot / "RECORDER" / "REC<b>001.mp3", std::string(2500, 'a'));
    DevicesView view(services());
    view.resize(900, 900);
    view.show();
    EXPECT_EQ(text(view, "devicesStatus")->plainText(), "Not connected");
    EXPECT_EQ(button(view, "devicesConnect")->text(), "Scan and connect");
    EXPECT_FALSE(button(view, "devicesRefresh")->isEnabled());
    EXPECT_FALSE(button(view, "devicesSyncAll")->isEnabled());
    EXPECT_FALSE(view.findChild<QWidget*>("devicesFiles")->isVisible());
    EXPECT_FALSE(text(view, "devicesBattery")->isVisible());
    // Before the scan ends: the empty text and "Scanning…".
    EXPECT_TRUE(view.isScanningUSB());
    EXPECT_EQ(button(view, "devicesScan")->text(), "Scanning…");
    EXPECT_FALSE(button(view, "devicesScan")->isEnabled());
    EXPECT_TRUE(text(view, "devicesUSBEmpty")->isVisible());
    saveShot(view, "devices-no-card");

    // The first drain of the scan queue happens here. Until now the scan started by show() could
    // not finish, which makes the "Scanning…" checks above independent of timing.
    ASSERT_TRUE(pumpAll([&] { return !view.isScanningUSB(); }));
    ASSERT_EQ(view.usbFiles().size(), 1u);
    EXPECT_FALSE(text(view, "devicesUSBEmpty")->isVisible());
    // New rows show once Qt has run their layout's show.
    ASSERT_TRUE(pumpAll([&] { return rows(view, "devicesUSBRow").size() == 1; }));
    // A file name from the drive shows as written.
    bool plainName = false;
    // The flag turns true only for a label that both carries the exact name and is set to plain
    // text, so a row without the name fails as well.
    for (auto* label : rows(view, "devicesUSBRow").front()->findChildren<NembitText*>())
        if (label->plainText() == "REC<b>001.mp3") plainName = label->textFormat() == Qt::PlainText;
    EXPECT_TRUE(plainName);
    saveShot(view, "devices-usb-file");

    // "Import" goes through the coordinator; every import button waits while one runs.
    auto* import = button(view, "devicesImport");
    import->click();
    ASSERT_TRUE(pumpAll([&] { return !capture.imported.empty(); }));
    EXPECT_EQ(capture.imported.front(), mediaRoot / "RECORDER" / "REC<b>001.mp3");
    // The file reaches the coordinator before its processing ends, so the end is awaited
    // separately before the button is expected to be enabled again.
    ASSERT_TRUE(pumpAll([&] { return !capture.coordinator().isProcessing(); }));
    EXPECT_TRUE(import->isEnabled());
    EXPECT_EQ(view.usbFiles().size(), 1u) << "an import does not rescan";
}

TEST_F(DevicesViewTest, AConnectedCardShowsItsFilesSyncsAndDeletesAfterAsking) {
    // An empty result means that the tools which make the audio are absent, so the test is skipped
    // and does not fail for a reason outside the view.
    if (cardAudio(0).empty()) GTEST_SKIP() << "flite or ffmpeg is not installed";
    makeSource();
    // Copied recordings stay on the card, so both rows are still there to be counted and deleted
    // after the sync.
    deleteAfterTransfer = false;
    auto c = card();
    addRecording(*c, "20250131", "PH250131090000", cardAudio(1));
    addRecording(*c, "20250131", "PH250131091000", cardAudio(2));
    DevicesView view(services());
    view.resize(900, 1100);
    view.show();
    link->search(6);
    // The listing starts a sync run: the button and the activity line follow it.
    ASSERT_TRUE(pumpAll([&] { return source->isAutoSyncing() && source->autoSyncStatus(); }, 120)) << log();
    EXPECT_EQ(button(view, "devicesSyncAll")->text(), "Syncing…");
    EXPECT_FALSE(button(view, "devicesSyncAll")->isEnabled());
    // Nothing is pumped between the wait and this comparison, so the label and the source are read
    // in the same state of the run.
    EXPECT_EQ(text(view, "devicesActivity")->plainText().toStdString(), *source->autoSyncStatus());
    saveShot(view, "devices-syncing");
    ASSERT_TRUE(pumpAll([&] { return runEnded(); }, 600)) << log();

    // By now the sync run has ended, so the connection line, the buttons and the rows are checked
    // at rest.
    EXPECT_EQ(text(view, "devicesStatus")->plainText(), "Connected to PKT-7F3A over Bluetooth and paired with your key");
    EXPECT_EQ(button(view, "devicesConnect")->text(), "Reconnect");
    EXPECT_TRUE(button(view, "devicesRefresh")->isEnabled());
    EXPECT_TRUE(button(view, "devicesSyncAll")->isEnabled());
    EXPECT_EQ(text(view, "devicesBattery")->plainText(), "87%");
    ASSERT_EQ(rows(view, "devicesFileRow").size(), 2);
    EXPECT_EQ(text(view, "devicesFileCount")->plainText(), "2");
    auto* first = qobject_cast<PocketFileRow*>(rows(view, "devicesFileRow").front());
    ASSERT_TRUE(first);
    const PocketFile& listed = source->cardFiles().front();
    EXPECT_EQ(first->title().toStdString(), "Recording " + listed.timestamp);
    // The cast drops the fraction and does not round: a length of 1.9 seconds is expected as "1s".
    EXPECT_EQ(first->detail().toStdString(),
              listed.date + " · " + std::to_string(static_cast<long long>(listed.seconds)) + "s");
    saveShot(view, "devices-connected");

    // A change of the status alone repaints its line without building the rows again.
    const int builds = view.fileRowBuilds();
    c->battery = 20;
    button(view, "devicesConnect")->click();
    // Waiting for idle workers as well as for the new battery text keeps the reconnect from still
    // being under way when the row builds are compared.
    ASSERT_TRUE(pumpAll([&] { return text(view, "devicesBattery")->plainText() == "20%" && workers.busy() == 0; }));
    EXPECT_EQ(text(view, "devicesBattery")->colour(), NembitTheme::warn().current());
    EXPECT_EQ(view.fileRowBuilds(), builds);

    // Delete asks first, names the file by its name on the card, and Cancel keeps it.
    button(*rows(view, "devicesFileRow").front(), "devicesDeleteFile")->click();
    // The click returns while the question is still open, so the test can read its texts and press
    // its buttons itself.
    QMessageBox* question = view.deleteConfirmation();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text().toStdString(), PocketDevicesWording::deleteTitle);
    EXPECT_EQ(question->informativeText().toStdString(),
              PocketDevicesWording::deleteMessage(source->cardFiles().front(),
                                                  PlatformWording::deviceName));
    for (auto* b : question->buttons())
        if (b->text() == "Cancel") b->click();
    // Gives a delete that was sent by mistake the time to reach the card; counting the files at
    // once would pass even then.
    settle(1);
    EXPECT_EQ(c->files.size(), 2u);
    button(*rows(view, "devicesFileRow").front(), "devicesDeleteFile")->click();
    for (auto* b : view.deleteConfirmation()->buttons())
        if (b->text() == "Delete from card") b->click();
    // The row must go and the workers must be idle before the card itself is counted, so the check
    // covers both the list on screen and the files behind it.
    ASSERT_TRUE(pumpAll([&] { return rows(view, "devicesFileRow").size() == 1 && workers.busy() == 0; }, 60)) << log();
    EXPECT_EQ(c->files.size(), 1u);
    EXPECT_EQ(text(view, "devicesFileCount")->plainText(), "1");
}

// A recording that the card stops sending before its first byte, on whichever
// route it takes: long ones try the card's Wi-Fi first and then Bluetooth.
struct StallCase {
    // Names the case in failure output and, with hyphens for spaces, in the screenshot's file
    // name.
    const char* what;
    // The length asked of cardAudio() for the stalled recording, which decides the route: 3 goes
    // straight to Bluetooth, while 125 tries Wi-Fi first.
    double silentSeconds;
    // What the outcome says after the file's name, less the Bluetooth stall's sentence.
    std::string wifiSentence;
};

// gtest finds this through the argument's namespace, so it must stay beside StallCase. Failures
// then print the case's words and not the bytes of the struct.
void PrintTo(const StallCase& row, std::ostream* os) { *os << row.what; }

class DevicesViewStall : public DevicesViewTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(DevicesViewStall, ACopyThatFailsNamesTheFileAndWhyAndItsRowStillWaits) {
    if (cardAudio(0).empty()) GTEST_SKIP() << "flite or ffmpeg is not installed";
    const StallCase& row = GetParam();
    makeSource();
    deleteAfterTransfer = false;
    SimulatedCardOptions options;
    // Zero means that not one byte of this recording is sent, which gives the "0 bytes of" in the
    // expected sentence. It is the middle one of three, so the run has to carry on past a failure.
    options.stallsAfter["PH250131091000"] = 0;
    auto c = card(options);
    addRecording(*c, "20250131", "PH250131090000", cardAudio(1));
    addRecording(*c, "20250131", "PH250131091000", cardAudio(row.silentSeconds));
    addRecording(*c, "20250131", "PH250131092000", cardAudio(2));
    // Index 1 is the stalled recording, the second one added. Its size is read from the card
    // because the expected sentence quotes it and the encoded length is not fixed here.
    const std::string size = std::to_string(c->files[1].audio.size());
    DevicesView view(services());
    view.resize(900, 1100);
    view.show();
    link->search(6);
    ASSERT_TRUE(pumpAll([&] { return runEnded(); }, 600)) << log();
    // The first and the third recording arrived; the stalled one between them did not stop the
    // run.
    ASSERT_EQ(store->recordings().size(), 2u) << log();

    // The Wi-Fi sentence comes first and is empty for the Bluetooth case. With 125 seconds the
    // reason tells of both routes in the order in which they were tried.
    const std::string why = row.wifiSentence + "The transfer stopped part way: 0 bytes of " + size +
                            " arrived and then nothing more. The recording is still on the card, so it can be fetched "
                            "again.";
    const std::string activity = text(view, "devicesActivity")->plainText().toStdString();
    // Only the two ends of the line are fixed: the count of copies at the start, and the failed
    // recording with its reason at the end.
    EXPECT_TRUE(activity.starts_with("Copied 2 recordings. ")) << activity;
    EXPECT_TRUE(activity.ends_with(" Recording PH250131091000 was not copied. " + why)) << activity;
    // Collected by title, so the comparison does not depend on the order of the rows, while a
    // missing or an extra title still fails it.
    std::map<std::string, std::string> marks;
    for (auto* shown : rows(view, "devicesFileRow")) {
        auto* fileRow = qobject_cast<PocketFileRow*>(shown);
        marks[fileRow->title().toStdString()] = fileRow->mark().toStdString();
        if (!fileRow->mark().isEmpty()) {
            EXPECT_EQ(fileRow->toolTip().toStdString(), why);
        }
    }
    EXPECT_EQ(marks, (std::map<std::string, std::string>{{"Recording PH250131090000", ""},
                                                         {"Recording PH250131091000", "Not copied yet"},
                                                         {"Recording PH250131092000", ""}}));
    // The case "over Bluetooth" is saved as devices-not-copied-over-Bluetooth, so the two cases do
    // not overwrite each other's picture.
    saveShot(view, QStringLiteral("devices-not-copied-") + QString::fromLatin1(row.what).replace(' ', '-'));

    // The card sends it now: "Sync all" copies it, and nothing says it waits any more.
    c->options.stallsAfter.clear();
    button(view, "devicesSyncAll")->click();
    // The third recording can be in the store before the run is over, so the end of the run and
    // idle workers are awaited too, before the activity line and the marks are read.
    ASSERT_TRUE(pumpAll([&] {
        return store->recordings().size() == 3 && !source->isAutoSyncing() && workers.busy() == 0;
    }, 600)) << log();
    EXPECT_EQ(text(view, "devicesActivity")->plainText().toStdString().find("was not copied"), std::string::npos)
        << text(view, "devicesActivity")->plainText().toStdString();
    for (auto* shown : rows(view, "devicesFileRow")) EXPECT_TRUE(qobject_cast<PocketFileRow*>(shown)->mark().isEmpty());
}

// A gtest case name may hold only letters, digits and underscores and must be unique, so the words
// with spaces cannot serve. The length picks it: 3 gives "Bluetooth" and 125 gives
// "WiFiThenBluetooth". A further row would need a name of its own.
INSTANTIATE_TEST_SUITE_P(Routes, DevicesViewStall,
                         ::testing::Values(StallCase{"over Bluetooth", 3, ""},
                                           StallCase{"over Wi-Fi then Bluetooth", 125,
                                                     "The Pocket card's Wi-Fi stopped answering. "}),
                         [](const auto& info) { return info.param.silentSeconds > 120 ? "WiFiThenBluetooth" : "Bluetooth"; });

TEST_F(DevicesViewTest, AFailedCopyShowsItsReasonAsTheStatusInTheWarningColour) {
    makeSource();
    DevicesView view(services());
    view.resize(900, 700);
    view.show();
    // No card in range: the one-recording copy cannot reach it.
    auto stream = source->start();
    ASSERT_TRUE(pumpAll([&] { return source->linkState().kind == PocketLinkState::Kind::failed && workers.busy() == 0; }, 120))
        << log();
    auto* status = text(view, "devicesStatus");
    EXPECT_EQ(status->plainText().toStdString(), source->linkState().text);
    // Needed beside the comparison above, which two empty texts would pass as well.
    EXPECT_FALSE(status->plainText().isEmpty());
    EXPECT_EQ(status->colour(), NembitTheme::warn().current());
    EXPECT_EQ(button(view, "devicesConnect")->text(), "Scan and connect");
    saveShot(view, "devices-failed");
}

TEST_F(DevicesViewTest, OnceTheCardTakesTheKeyTheRecordScreenNoLongerSaysThisComputerHoldsNone) {
    makeSource();
    // The Record screen as the app builds it: the capture panel, with the card as a source, over the card's section.
    capture.card = source.get();
    // Sends the coordinator's copies through the same queue and store as the rest of the rig, so
    // the view, the source and the library see one set of recordings.
    capture.queueCardCopy = [this](const AudioRecordingSession& recording, const std::string& templateName) {
        return queue.addAndEnqueue(*store, recording, templateName);
    };
    // Comes after the card and the copy hook are set, and before services() takes the
    // coordinator's address.
    capture.rebuild(capture.mic);
    // The panel keeps working with this store while the view lives, so it is declared before the
    // view and destroyed after it.
    ClientFolderStore folders{dir.path() / "client_folders_v1.json", clock};
    DevicesServices s = services();
    // The panel is handed its parent, so Qt deletes it with that parent and the test keeps only a
    // plain pointer. The small lambda passes the engine mode through unchanged.
    s.makeCapturePanel = [&](QWidget* parent) -> QWidget* {
        return new CaptureView(capture.coordinator(), folders, capture.settings,
                               [](TranscriptionEngineMode mode) { return mode; }, std::nullopt, parent);
    };
    DevicesView view(std::move(s));
    view.resize(900, 1300);
    view.show();
    // Finding the panel below the view shows that the view called the factory and placed the
    // result inside itself.
    auto* panel = view.findChild<CaptureView*>();
    ASSERT_TRUE(panel);
    // A card this computer never paired with: "Copy from card" finds it and says it holds no key for it.
    auto c = central.add();
    capture.coordinator().setCaptureMode(CaptureMode::pocketCard);
    // Lets the change of mode reach the panel before its button is clicked, so the click asks for
    // a copy from the card.
    settleQt(appMain.executor());
    QTest::mouseClick(panel->recordButton(), Qt::LeftButton);
    // The error alone is not enough: the source, the link and the workers must be at rest too, so
    // that accepting the offer below does not meet the failed attempt still running.
    ASSERT_TRUE(pumpAll([&] {
        return capture.coordinator().lastError() && !capture.coordinator().isRecording() && !source->isBusy() &&
               !link->isRunning() && workers.busy() == 0;
    }, 60)) << log();
    const std::string missingKey = PocketConnectionWording::cardInRange({"PKT-7F3A"}, PlatformWording::deviceName);
    // Asserted and not just expected, because the checks after pairing prove something only if the
    // message was on screen before.
    ASSERT_EQ(panel->statusView()->plainText().toStdString(), missingKey);
    ASSERT_TRUE(panel->errorNotice()->isVisible());
    ASSERT_EQ(panel->errorNotice()->textView()->plainText().toStdString(), missingKey);
    saveShot(view, "devices-copy-without-key");
    // The user connects to the offered card, which takes this computer's new key.
    ASSERT_TRUE(link->cardOffer());
    link->acceptCardOffer(c->id.toString());
    ASSERT_TRUE(pumpAll([&] { return link->keyAccepted() && !link->isRunning() && workers.busy() == 0; }, 60)) << log();
    // The pump stops as soon as its condition holds, so work queued by that last step is run here
    // before the panel is read.
    appMain.drain();
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->statusView()->plainText().toStdString(), "Ready to record");
    EXPECT_FALSE(panel->errorNotice()->isVisible());
    EXPECT_EQ(text(view, "devicesStatus")->plainText().toStdString(),
              "Connected to PKT-7F3A over Bluetooth and paired with your key");
    saveShot(view, "devices-paired-after-missing-key");
}

TEST_F(DevicesViewTest, OnceEveryRecordingIsCopiedTheRecordScreenSaysSoAndACopyAsksNoConsent) {
    if (cardAudio(0).empty()) GTEST_SKIP() << "flite or ffmpeg is not installed";
    makeSource();
    deleteAfterTransfer = false;
    // The Record screen as the app builds it, with the consent reminder on and the card named as its screens name it.
    capture.card = source.get();
    capture.queueCardCopy = [this](const AudioRecordingSession& recording, const std::string& templateName) {
        return queue.addAndEnqueue(*store, recording, templateName);
    };
    // Asks the source at each call, since no card is connected when the hook is set and the name
    // is known only later.
    capture.cardName = [this] { return settings.pocketCardDisplayName(source->connectedCardName()); };
    // With the reminder off, the check below that no consent is pending would pass without proving
    // anything.
    capture.settings.setConsentReminder(true);
    capture.rebuild(capture.mic);
    ClientFolderStore folders{dir.path() / "client_folders_v1.json", clock};
    DevicesServices s = services();
    s.makeCapturePanel = [&](QWidget* parent) -> QWidget* {
        auto* panel = new CaptureView(capture.coordinator(), folders, capture.settings,
                                      [](TranscriptionEngineMode mode) { return mode; }, std::nullopt, parent);
        // Gives the panel the source its card line speaks about; the line is checked both before a
        // card is connected and after all is copied.
        panel->setCardSource(source.get());
        return panel;
    };
    DevicesView view(std::move(s));
    view.resize(900, 1300);
    view.show();
    auto* panel = view.findChild<CaptureView*>();
    ASSERT_TRUE(panel);
    capture.coordinator().setCaptureMode(CaptureMode::pocketCard);
    settleQt(appMain.executor());
    EXPECT_EQ(panel->cardLine()->plainText().toStdString(),
              "Copies the first recording on the Pocket card into the library, where its notes are written.");

    // Connecting copies everything the card holds.
    auto c = card();
    addRecording(*c, "20250131", "PH250131090000", cardAudio(1));
    link->search(6);
    // The end of the run is not sufficient by itself: the source must also find nothing new on the
    // card, as the changed card line rests on that.
    ASSERT_TRUE(pumpAll([&] { return runEnded() && source->holdsNothingNew(); }, 600)) << log();
    ASSERT_EQ(store->recordings().size(), 1u);
    const std::string name = *source->connectedCardName();
    EXPECT_EQ(panel->cardLine()->plainText().toStdString(),
              "Every recording on " + name + " is already in the library, so there is nothing to copy.");
    EXPECT_EQ(panel->cardLine()->textFormat(), Qt::PlainText);

    // "Copy from card" asks no consent and says once what it did.
    QTest::mouseClick(panel->recordButton(), Qt::LeftButton);
    // Runs what the click queued, so a consent question would be pending by the next line if the
    // copy asked for one.
    appMain.drain();
    EXPECT_FALSE(capture.coordinator().consentPending()) << "a copy records no one";
    ASSERT_TRUE(pumpAll([&] {
        return !capture.coordinator().isRecording() && !source->isBusy() && workers.busy() == 0;
    }, 60)) << log();
    appMain.drain();
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->statusView()->plainText().toStdString(),
              "The first recording on " + name + " is already in the library, so it was not copied again.");
    EXPECT_FALSE(panel->errorNotice()->isVisible()) << "nothing failed";
    // Still one, so the copy did not add the same recording a second time.
    EXPECT_EQ(store->recordings().size(), 1u);
    EXPECT_FALSE(capture.coordinator().consentAskedThisLaunch()) << "the first recording still asks";
    saveShot(view, "devices-copy-nothing-new");
}

TEST_F(DevicesViewTest, AScanThatOutlivesTheScreenLandsNowhere) {
    makeSource();
    fs::create_directories(mediaRoot / "RECORDER");
    writeFile(mediaRoot / "RECORDER" / "REC002.mp3", std::string(100, 'a'));
    // Held by pointer so that the view can be destroyed while its scan is still waiting in the
    // queue.
    auto view = std::make_unique<DevicesView>(services());
    view->show();
    ASSERT_TRUE(view->isScanningUSB());
    view.reset();
    // drain() returns how many tasks it ran: the scan outlived the view and runs now. Settling the
    // main queue afterwards delivers whatever the scan posted back, with no view left to receive
    // it.
    EXPECT_EQ(scans.drain(), 1u) << "the scan still runs";
    settleQt(mainQueue);
}

TEST_F(DevicesViewTest, TheDeleteSwitchIsSavedAtOnceWithoutACard) {
    makeSource();
    DevicesView view(services());
    auto* toggle = view.findChild<QCheckBox*>("devicesDeleteAfter");
    ASSERT_TRUE(toggle);
    // Going on and then off means that at least one step changes the value, whatever it was at
    // first. Each step is read back through the settings and from the stored key itself.
    for (bool on : {true, false}) {
        toggle->setChecked(on);
        EXPECT_EQ(settings.pocketAutoDeleteAfterTransfer(), on);
        EXPECT_EQ(defaults.boolean("pocketAutoDeleteAfterTransfer"), on);
    }
}

// A switch the disk did not take is said under it, as the card's recordings would go by the old choice after a
// restart; the next change that reaches the disk takes that back.
TEST_F(DevicesViewTest, ADeleteSwitchTheDiskDidNotTakeIsSaidUnderIt) {
    makeSource();
    // Hides the fixture's directory of the same name within this test, so the settings file has a
    // folder to itself.
    TempDir dir;
    UserDefaults onDisk(dir / "defaults.json");
    // Separate settings over a real file, as the test needs a write that can fail. The view gets
    // these in place of the fixture's.
    AppSettings saved(onDisk, keychain, [] { return std::vector<std::string>{}; }, clock);
    DevicesServices withFile = services();
    withFile.settings = &saved;
    DevicesView view(withFile);
    view.show();
    auto* toggle = view.findChild<QCheckBox*>("devicesDeleteAfter");
    auto* notice = view.findChild<NembitText*>("devicesDeleteAfterUnsaved");
    ASSERT_TRUE(toggle && notice);
    EXPECT_FALSE(notice->isVisible());
    {
        // No room on the disk for the settings file.
        FileSizeLimit full(16);
        // The limit ends with this block, so it meets the write made by this change and not the
        // one made by the later change.
        toggle->setChecked(true);
    }
    // The choice holds in memory for this run although the file did not take it.
    EXPECT_TRUE(saved.pocketAutoDeleteAfterTransfer());
    ASSERT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->plainText().toStdString(), saved.lastUnsavedChange()->sentence);
    settleQt();
    // heightForWidth() gives the height the wrapped sentence needs at its present width; a label
    // lower than that would cut off lines. The layout has to settle first.
    const NembitText& said = *notice;
    EXPECT_GE(said.height(), said.heightForWidth(said.width())) << "the whole sentence shows";
    saveShot(view, "devices-delete-switch-not-saved");
    toggle->setChecked(false);
    EXPECT_FALSE(notice->isVisible());
    // A fresh UserDefaults reads the file again, so this checks what is on the disk and not what
    // the first object remembers.
    EXPECT_EQ(UserDefaults(dir / "defaults.json").boolean("pocketAutoDeleteAfterTransfer"), false);
}

} // namespace
} // namespace nembit::test
