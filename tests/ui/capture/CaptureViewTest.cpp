/*
 * Drives the Record screen with mouse, key and drop events over a capture rig, then checks what
 * the widgets show, what a screen reader is told and what the coordinator and library hold. Work
 * for the main thread waits in a manual queue, so a test acts, drains the queue and only then
 * looks. Recorded time moves when a test advances the rig's clock, and audio, levels and progress
 * come from fake providers the test feeds by hand. A second fixture adds a card provider to the
 * rig before the view is built, and its tests follow one copy from start to end.
 */
#include "ui/capture/CaptureView.h"
#include "ui/capture/ConsentSheet.h"

#include "CaptureScreenshot.h"
#include "library/ClientFolderStore.h"
#include "support/CaptureCoordinatorRig.h"
#include "support/AccessibleFocusLog.h"
#include "support/FocusCycle.h"
#include "support/FakeCaptureProvider.h"
#include "support/QtTestApp.h"
#include "support/TestEnvironment.h"
#include "ui/capture/CaptureWidgets.h"
#include "ui/capture/WaveformVisualizerView.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitFocusRing.h"
#include "ui/kit/NembitKeyboard.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitRecLight.h"
#include "ui/kit/NembitTag.h"
#include "ui/kit/NembitSpinner.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/SegmentedControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QMenu>
#include <QMimeData>
#include <QTest>

namespace nembit {
namespace {

// Builds a new view over its own rig for each test. The view and the rig share one coordinator, so
// a test may change state through either side and check it on the other after a drain.
class CaptureViewTest : public ::testing::Test {
protected:
    // Widgets need a QApplication first. Members are constructed before this body runs, so the
    // view stays null here and is made in SetUp.
    CaptureViewTest() { test::qtTestApp(); }
    void SetUp() override {
        // The folder is there before the view is built: the client picker is expected to open with
        // two rows, Acme at index 1.
        folders.create("Acme", "#336699", std::nullopt, std::nullopt);
        view = std::make_unique<CaptureView>(rig.coordinator(), folders, rig.settings,
                                                [](TranscriptionEngineMode mode) { return mode; });
        view->resize(900, 820);
        view->show();
        // A fatal failure here makes googletest skip the test body, so no test clicks on a view
        // that never came up. TearDown still runs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    // Dropped here rather than with the members, because a derived fixture's members, such as the
    // card, are destroyed before the ones of this class.
    void TearDown() override { view.reset(); }
    // Queued main work runs first and Qt's events second, so events that work posts to widgets are
    // handled before the next check.
    void drain() {
        main.drain();
        QApplication::processEvents();
    }
    // For work that ends at no fixed moment. The assertion returns from this helper only, so after
    // a failed wait the test is marked failed but its next lines still run. Tests that read
    // widgets afterwards call drain or processEvents first.
    void drainUntil(const std::function<bool()>& done) { ASSERT_TRUE(main.executor().drainUntil(done)); }
    void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

    // Drag-and-drop as the desktop delivers it: enter, then drop.
    bool dragAndDrop(QMimeData& data) {
        const QPoint at = view->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &enter);
        // A refused enter ends the drag, as on a desktop: no drop is sent, and false means the
        // same to the caller as a refused drop.
        if (!enter.isAccepted()) return false;
        // Read between the two events, the only time the overlay is due; the tests expect it
        // hidden again once the call returns.
        overlayShownDuringDrag = view->dropOverlay()->isVisible();
        test::saveScreenshot(*view, "capture-drop-overlay");
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &drop);
        return drop.isAccepted();
    }

    // The order of these members matters: the rig takes the queue's executor, and the folder store
    // takes the rig's directory and clock, so each must be built after what it uses.
    test::ManualMain main;
    test::CaptureCoordinatorRig rig{main.executor()};
    ClientFolderStore folders{rig.dir.path() / "client_folders_v1.json", rig.clock};
    std::unique_ptr<CaptureView> view;
    // Written only when an enter is accepted. A refused drag leaves the value of the one before,
    // so it says something only after an accepted drag.
    bool overlayShownDuringDrag = false;
};

// Through a screen reader and the keyboard: the Record screen's controls are
// named (its pickers by their labels) and show the focus, and the chosen
// template is the selected one.
TEST_F(CaptureViewTest, EveryControlIsNamedShowsFocusAndTheChosenTemplateIsSelected) {
    NembitFocusRing::install();
    drain();
    EXPECT_EQ(test::spokenName(view->clientPicker()), "Client");
    EXPECT_EQ(test::spokenName(view->sourcePicker()), "App");
    const auto stops = test::tabCycle(view.get(), [this] { drain(); });
    // A floor on the number of stops, so that a tab cycle that finds few or no controls cannot
    // pass the next check for want of anything to look at.
    EXPECT_GE(stops.size(), 5u);
    test::expectNamedAndShowingFocus(stops);

    // Collects the name of each selected template instead of stopping at the first, so the
    // comparison with a one-item list fails both when none is selected and when an old choice
    // stays selected beside the new one.
    const auto selected = [&] {
        QStringList names;
        for (const auto& [button, tag] : view->templateTags()) {
            QAccessibleInterface* choice = QAccessible::queryAccessibleInterface(button);
            EXPECT_TRUE(choice->text(QAccessible::Description).isEmpty());
            if (choice->state().selected) names << choice->text(QAccessible::Name);
        }
        return names;
    };
    ASSERT_GE(view->templateTags().size(), 2u);
    EXPECT_EQ(selected(), QStringList{QString::fromStdString(rig.coordinator().selectedTemplate())});
    PlainButton* other = view->templateTags()[1].first;
    click(other);
    drain();
    EXPECT_EQ(selected(), QStringList{other->accessibleName()});
}

// From the keyboard, as a screen reader follows it: the record button keeps the keyboard while it
// waits (on the consent sheet over it, on the recording starting), so Escape on the sheet hands the
// keyboard back to it, and agreeing leaves it there, saying "Stop recording".
TEST_F(CaptureViewTest, TheRecordButtonKeepsTheKeyboardThroughTheConsentSheet) {
    NembitKeyboard::install();
    rig.settings.setConsentReminder(true);
    ConsentSheetPresenter presenter(rig.coordinator(), view.get());
    struct Case {
        const char* name;
        Qt::Key answer;
        const char* spoken;
    };
    // The order of the cases matters. Escape leaves nothing recording, so the next press of Space
    // opens the sheet again; Return leaves a recording running, and a further press would stop it
    // instead of asking.
    for (const Case& c : {Case{"Escape", Qt::Key_Escape, "Start recording"}, Case{"Return", Qt::Key_Return, "Stop recording"}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        view->recordButton()->setFocus(Qt::TabFocusReason);
        // Made after the focus is set and new in each round, so the log holds only what is said
        // from the key press on, and its last name belongs to this answer.
        test::AccessibleFocusLog told;
        QTest::keyClick(view->recordButton(), Qt::Key_Space);
        drain();
        ASSERT_TRUE(presenter.sheet());
        ASSERT_TRUE(QTest::qWaitForWindowActive(presenter.sheet()));
        // The sheet is the active window now, so the application's focus widget is in the sheet.
        // Each window remembers a focus widget of its own, and that is the one compared here.
        EXPECT_EQ(view->window()->focusWidget(), view->recordButton()) << "the window's keyboard stays on the button";
        QTest::keyClick(QApplication::focusWidget(), c.answer);
        // Both answers end the starting phase, Escape by giving up and Return by recording, so one
        // condition serves both rounds.
        drainUntil([&] { return !rig.coordinator().isStartingRecording(); });
        drain();
        EXPECT_FALSE(presenter.sheet());
        // The window system gives the window under the sheet the front again.
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        drain();
        EXPECT_EQ(QApplication::focusWidget(), view->recordButton());
        ASSERT_FALSE(told.names().isEmpty());
        EXPECT_EQ(told.names().back(), c.spoken) << told.names().join(", ").toStdString();
        // Qt passes the focus on to another widget when the focused one is disabled. The import
        // button's name in the log would mean the record button had let go of the keyboard for a
        // moment, even if it got it back.
        EXPECT_FALSE(told.names().contains(QString::fromUtf8("Import audio file\u2026")))
            << told.names().join(", ").toStdString();
    }
    // The Return round left a recording running. It is stopped and seen through to its end, so the
    // fixture is not taken down with work under way.
    rig.coordinator().stopRecording();
    drainUntil([&] { return !rig.coordinator().isProcessing() && !rig.coordinator().isRecording(); });
}

// The status line is a live status to a screen reader: a recording the library could not take is said to
// be "Not saved yet", with why, and said saved once a later try writes it.
TEST_F(CaptureViewTest, TheStatusLineSaysNotSavedYetAndSavedAsTheyCome) {
    rig.coordinator().setCaptureMode(CaptureMode::microphoneOnly);
    rig.mic.setRecordedFile(rig.writeCapture("Nembit_Live_20261216_060000_ABCDEF12.wav", 1.0));
    // A folder with something in it now stands at the path of the store's file, so the file can be
    // neither opened for writing nor replaced by a rename, and saving the recording fails.
    std::filesystem::create_directories(rig.store->fileURL() / "blocker");
    test::AccessibleFocusLog told;
    click(view->recordButton());
    drain();
    ASSERT_TRUE(rig.coordinator().isRecording()) << rig.coordinator().statusMessage();
    click(view->recordButton());
    drainUntil([&] { return !rig.coordinator().isProcessing(); });
    QApplication::processEvents();
    ASSERT_EQ(view->statusView()->plainText(), "Not saved yet");
    ASSERT_TRUE(rig.coordinator().lastError());
    // The status, and why, under it.
    EXPECT_EQ(told.announced().mid(told.announced().size() - 2),
              (QStringList{"Not saved yet", QString::fromStdString(*rig.coordinator().lastError())}))
        << told.announced().join(", ").toStdString();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(view->statusView())->role(), QAccessible::Notification);

    // The path is cleared before the clock moves, or the later try would fail as well. Nothing is
    // clicked: advancing five seconds and draining is enough to bring that try about.
    std::filesystem::remove_all(rig.store->fileURL());
    rig.clock.advance(std::chrono::seconds(5));
    drain();
    ASSERT_NE(view->statusView()->plainText(), "Not saved yet");
    // The wording after the save is left open; what counts is that the last thing announced is
    // what the line shows.
    EXPECT_EQ(told.announced().back(), view->statusView()->plainText());
}

// Follows one recording from the idle screen to the library. The template and the mode are picked
// by clicks, and the template must come back as the category of the saved recording.
TEST_F(CaptureViewTest, RecordsFromTheMicrophoneWithClockAndLevel) {
    EXPECT_EQ(view->sentenceView()->plainText(),
              "Records Zoom, Microsoft Teams or Google Meet with your microphone and transcribes it on this computer. "
              "You can also drop an audio file here.");
    EXPECT_EQ(view->templateTags().size(), 5u);
    EXPECT_TRUE(view->templateTags().front().second->isSelected());
    ASSERT_EQ(view->clientPicker()->count(), 2);
    EXPECT_EQ(view->clientPicker()->itemText(1), "Acme");
    EXPECT_TRUE(view->sourcePicker()->isVisible());
    EXPECT_FALSE(view->microphoneMenuButton()->isVisible());
    EXPECT_EQ(view->clockView()->plainText(), "00:00");
    EXPECT_FALSE(view->recLight()->isVisible());
    test::saveScreenshot(*view, "capture-idle");

    click(view->templateTags()[3].first);
    EXPECT_EQ(rig.coordinator().selectedTemplate(), "Quick memo");
    // The segments are parts of a single widget, so the click is aimed at the middle of segment 1;
    // a plain click would land in the middle of the whole control.
    QTest::mouseClick(view->modeControl(), Qt::LeftButton, {}, view->modeControl()->segmentRect(1).center());
    EXPECT_EQ(rig.coordinator().captureMode(), CaptureMode::microphoneOnly);
    EXPECT_TRUE(view->microphoneMenuButton()->isVisible());
    EXPECT_FALSE(view->sourcePicker()->isVisible());

    // Set before the recording starts: this is the file the fake microphone hands over as its
    // result, and the saved recording is recognised by its name.
    rig.mic.setRecordedFile(rig.writeCapture("Nembit_Live_20261216_040000_ABCDEF12.wav", 2.0));
    click(view->recordButton());
    drain();
    ASSERT_TRUE(rig.coordinator().isRecording()) << rig.coordinator().statusMessage();
    // The clock runs from the microphone's first audio.
    rig.mic.emitLevel(0.8f);
    drain();
    // 3250 ms after the first level the clock must read 00:03, whole seconds with the rest cut
    // off. The second level and the drain give the view a reason to refresh, as the rig's clock
    // moves without telling it.
    rig.clock.advance(std::chrono::milliseconds(3250));
    rig.mic.emitLevel(0.8f);
    drain();
    EXPECT_EQ(view->clockView()->plainText(), "00:03");
    EXPECT_TRUE(view->recLight()->isVisible());
    EXPECT_TRUE(view->levelView()->isRecording());
    EXPECT_FLOAT_EQ(view->levelView()->level(), 0.8f);
    EXPECT_EQ(view->recordButton()->accessibleName(), "Stop recording");
    EXPECT_FALSE(view->modeControl()->isEnabled());
    EXPECT_FALSE(view->importButton()->isEnabled());
    EXPECT_FALSE(view->templateTags()[0].first->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->levelView()->isSettled(); }));
    test::saveScreenshot(*view, "capture-recording");

    click(view->recordButton());
    drainUntil([&] { return !rig.coordinator().isProcessing() && !rig.recordings().empty(); });
    QApplication::processEvents();
    const auto saved = rig.recordings();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.front().localAudioURL.filename(), "Nembit_Live_20261216_040000_ABCDEF12.wav");
    EXPECT_EQ(saved.front().category, "Quick memo");
    EXPECT_EQ(view->recordButton()->accessibleName(), "Start recording");
    EXPECT_FALSE(view->levelView()->isRecording());
    test::saveScreenshot(*view, "capture-saved");
}

// While a recording is finished the status line turns the kit's spinner: an
// open arc in the secondary ink with the card showing through its middle.
TEST_F(CaptureViewTest, AFinishingRecordingShowsTheKitsSpinnerBesideItsStatus) {
    rig.coordinator().setCaptureMode(CaptureMode::microphoneOnly);
    rig.mic.setRecordedFile(rig.writeCapture("Nembit_Live_20261216_050000_ABCDEF12.wav", 1.0));
    click(view->recordButton());
    drain();
    ASSERT_TRUE(rig.coordinator().isRecording()) << rig.coordinator().statusMessage();
    // Makes the rig's notes step keep its continuation in `held` instead of going on. The
    // coordinator stays in processing for as long as the test needs to look at the spinner.
    rig.notes.hold = true;
    click(view->recordButton());
    drainUntil([&] { return bool(rig.notes.held); });
    QApplication::processEvents();
    ASSERT_TRUE(rig.coordinator().isProcessing());
    QWidget* spinner = view->spinner();
    ASSERT_TRUE(spinner->isVisible());
    test::saveScreenshot(*view, "capture-finishing");

    const QImage shot = view->grab().toImage();
    // The spinner's rectangle is moved into the view's coordinates, because the picture is of the
    // whole view. Its points are used directly as pixels, which holds at a device pixel ratio of
    // 1.
    const QRect area(spinner->mapTo(view.get(), QPoint(0, 0)), spinner->size());
    EXPECT_EQ(shot.pixelColor(area.center()).name().toStdString(), NembitTheme::surface().current().name().toStdString())
        << "the middle of the spinner is filled";
    const QColor arc = NembitTheme::inkSecondary().current();
    int inked = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            // The differences of the three channels are added up and must stay under 60, so pixels
            // blended at the arc's edge still count: 19 off in each channel gives 57 and counts,
            // 20 off gives 60 and does not.
            const QColor c = shot.pixelColor(x, y);
            if (std::abs(c.red() - arc.red()) + std::abs(c.green() - arc.green()) + std::abs(c.blue() - arc.blue()) < 60)
                ++inked;
        }
    EXPECT_GT(inked, 0) << "no arc in the secondary ink";
    // Calls the kept continuation, without which processing would not finish and the wait below
    // would fail.
    rig.notes.held();
    drainUntil([&] { return !rig.coordinator().isProcessing(); });
}

// One drop carries both files, and they must be imported in the order of the URLs, each as a
// recording of its own. A drag without files must be refused and leave no overlay behind.
TEST_F(CaptureViewTest, DroppingSeveralFilesImportsEveryOne) {
    const auto first = rig.writeCapture("first.wav", 0.5);
    const auto second = rig.writeCapture("second.wav", 0.5);
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(first.string())),
                   QUrl::fromLocalFile(QString::fromStdString(second.string()))});
    ASSERT_TRUE(dragAndDrop(files));
    EXPECT_TRUE(overlayShownDuringDrag);
    EXPECT_FALSE(view->dropOverlay()->isVisible());
    drainUntil([&] { return !rig.coordinator().isProcessing(); });
    EXPECT_EQ(rig.imported, (std::vector<std::filesystem::path>{first, second}));
    EXPECT_EQ(rig.recordings().size(), 2u);

    QMimeData text;
    text.setText("not a file");
    EXPECT_FALSE(dragAndDrop(text));
    EXPECT_FALSE(view->dropOverlay()->isVisible());
}

TEST_F(CaptureViewTest, OpenPanelImportsAllPickedFilesInOneGo) {
    const auto a = rig.writeCapture("a.wav", 0.5), b = rig.writeCapture("b.wav", 0.5), c = rig.writeCapture("c.wav", 0.5);
    click(view->importButton());
    ASSERT_TRUE(view->openPanel());
    // The dialog's signal is emitted by hand with the three paths, so the test needs no clicks in
    // a file dialog. It stands for a single choice of several files.
    Q_EMIT view->openPanel()->filesSelected({QString::fromStdString(a.string()), QString::fromStdString(b.string()),
                                             QString::fromStdString(c.string())});
    // Only closes the dialog. The paths were handed over with the signal, so rejecting afterwards
    // must not cancel the imports.
    view->openPanel()->reject();
    drainUntil([&] { return !rig.coordinator().isProcessing(); });
    EXPECT_EQ(rig.imported, (std::vector<std::filesystem::path>{a, b, c}));
}

TEST_F(CaptureViewTest, MicrophoneMenuAndPermissionBanners) {
    rig.coordinator().setCaptureMode(CaptureMode::microphoneOnly);
    rig.mic.setInputs({{"usb-1", "USB microphone"}, {"hdmi", "Display audio"}});
    rig.mic.selectInput({"usb-1", "USB microphone"});
    drain();
    EXPECT_EQ(view->microphoneMenuButton()->text(), "USB microphone");
    click(view->microphoneMenuButton());
    QStringList items;
    // Separators are written as "-", so the comparison covers the grouping of the menu as well as
    // the names and order of its items.
    for (QAction* action : view->microphoneMenu()->actions()) items << (action->isSeparator() ? "-" : action->text());
    view->microphoneMenu()->hide();
    EXPECT_EQ(items, (QStringList{"Use this computer's default input", "-", "USB microphone", "Display audio", "-",
                                  "Look for microphones again"}));

    // Changing the fake permission is not enough by itself; the coordinator is asked to read it
    // again, and the drain brings the answer to the view. Only the microphone's banner may appear.
    rig.permissions.microphone = MicrophoneAuthorisation::notDetermined;
    rig.coordinator().refreshMicrophoneStatus();
    drain();
    EXPECT_TRUE(view->microphoneBanner()->isVisible());
    EXPECT_FALSE(view->screenBanner()->isVisible());
    test::saveScreenshot(*view, "capture-microphone-banner");
}

// With no microphone listed, the line under the menu says why and what to do, in words true here: the sound
// server, not a permission, and the menu's own item to look again.
TEST_F(CaptureViewTest, WithoutMicrophonesTheLineSaysWhyAndHowToLookAgain) {
    rig.coordinator().setCaptureMode(CaptureMode::microphoneOnly);
    rig.mic.setInputs({});
    const struct {
        bool unreachable;
        const char* line;
    } cases[] = {
        {false, "No microphones reported. Plug one in, then choose Look for microphones again."},
        {true, "The sound server is not reachable, so no microphones can be listed. Once it runs, choose Look for "
               "microphones again."},
    };
    for (const auto& c : cases) {
        rig.mic.setSoundServerUnreachable(c.unreachable);
        // Sent after the flag is set, so that whoever reacts to the change reads the new state.
        rig.mic.didChange.emit();
        drain();
        ASSERT_TRUE(view->microphoneLine()->isVisible());
        EXPECT_EQ(view->microphoneLine()->plainText(), c.line);
    }
    // The loop ended on the unreachable case, so that is the line compared with the menu. Taking
    // the words from the last item itself makes the test fail if either is reworded alone.
    click(view->microphoneMenuButton());
    const QList<QAction*> items = view->microphoneMenu()->actions();
    view->microphoneMenu()->hide();
    ASSERT_FALSE(items.isEmpty());
    EXPECT_TRUE(view->microphoneLine()->plainText().contains(items.back()->text())) << "the line names the menu's item";
}

// With the app's card source, the Pocket card is a third mode: one copy off
// the card, which ends by itself and cannot be stopped half-way.
class CaptureViewCardTest : public CaptureViewTest {
protected:
    // The card goes into the rig and the rig is rebuilt before the base class makes the view,
    // because the view is built on the coordinator the rig has at that moment.
    void SetUp() override {
        rig.card = &card;
        rig.rebuild(rig.mic);
        CaptureViewTest::SetUp();
    }
    test::FakeCaptureProvider<AudioCaptureProvider> card{std::string(captureProviderId::pocketHardware), "Pocket card"};
};

TEST_F(CaptureViewCardTest, CopiesOffTheCardAsAThirdMode) {
    // Fatal because index 2 is read next; with fewer modes that would reach past the end of the
    // list.
    ASSERT_EQ(view->modeControl()->options().size(), 3);
    EXPECT_EQ(view->modeControl()->options()[2].second, "Pocket card");
    EXPECT_FALSE(view->cardLine()->isVisible());
    QTest::mouseClick(view->modeControl(), Qt::LeftButton, {}, view->modeControl()->segmentRect(2).center());
    ASSERT_EQ(rig.coordinator().captureMode(), CaptureMode::pocketCard);
    EXPECT_TRUE(view->cardLine()->isVisible());
    EXPECT_FALSE(view->sourcePicker()->isVisible());
    EXPECT_FALSE(view->microphoneMenuButton()->isVisible());
    EXPECT_EQ(view->recordButton()->accessibleName(), "Copy from card");

    card.setRecordedFile(rig.writeCapture("Pocket_1738315800_20250131_PH250131090000.wav", 1.0));
    click(view->recordButton());
    drain();
    ASSERT_TRUE(rig.coordinator().isRecording()) << rig.coordinator().statusMessage();
    EXPECT_EQ(card.startCount(), 1);
    // Started once the copy is running, so the announcements of choosing the mode and starting are
    // not in it and the list can be compared whole.
    test::AccessibleFocusLog told;
    // 0.425 is 42.5 percent and must show as 42, not rounded up. The next step, 0.435, is a new
    // percentage, yet it must not be announced again.
    card.emitEvent(AudioCaptureEvent::transferProgress(0.425));
    drain();
    EXPECT_EQ(view->statusView()->plainText(), "Copying from the Pocket card: 42%");
    card.emitEvent(AudioCaptureEvent::transferProgress(0.435));
    drain();
    EXPECT_EQ(told.announced(), QStringList{"Copying from the Pocket card: 42%"}) << "a count going up is said once";
    EXPECT_EQ(view->recordButton()->accessibleName(), QString::fromUtf8("Copying\u2026"));
    EXPECT_FALSE(view->recordButton()->isEnabled());
    EXPECT_FALSE(view->recLight()->isVisible());
    test::saveScreenshot(*view, "capture-card-copying");
    // The menu's stop finds nothing to stop: the copy goes on.
    rig.coordinator().stopRecording();
    drain();
    EXPECT_EQ(card.stopCount(), 0);
    EXPECT_TRUE(rig.coordinator().isRecording());

    // The card finishes without a stop request, which is the normal end of a copy. The result must
    // be one recording, a button ready for the next copy and no mark of having ended early.
    card.endOnItsOwn();
    drainUntil([&] { return !rig.coordinator().isProcessing() && !rig.coordinator().isRecording(); });
    drain();
    EXPECT_EQ(rig.recordings().size(), 1u);
    EXPECT_FALSE(rig.coordinator().endedEarly()) << "a finished copy did not stop on its own";
    EXPECT_TRUE(view->recordButton()->isEnabled());
    EXPECT_EQ(view->recordButton()->accessibleName(), "Copy from card");
}

// "Copy from card" from the keyboard: the button keeps the keyboard while it copies, named for the
// copy and described as what Ctrl+R does on this mode, and is the copy's again once it is done.
TEST_F(CaptureViewCardTest, CopyFromCardKeepsTheKeyboardAndSaysWhatItDoes) {
    NembitKeyboard::install();
    test::AccessibleFocusLog told;
    // The log is already listening when the mode changes, so the new description is caught as a
    // change told to the reader and not only found by asking the button.
    rig.coordinator().setCaptureMode(CaptureMode::pocketCard);
    card.setRecordedFile(rig.writeCapture("Pocket_1738315800_20250131_PH250131090000.wav", 1.0));
    drain();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    PlainButton* record = view->recordButton();
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(record);
    EXPECT_EQ(button->text(QAccessible::Description), "Copy from card (Ctrl+R)");
    EXPECT_EQ(told.descriptions(), QStringList{"Copy from card (Ctrl+R)"}) << "a reader is told of the change";
    record->setFocus(Qt::TabFocusReason);
    // Forgets what taking the focus said. From here on an empty list of names proves that the
    // focus did not move while the copy started.
    told.clear();
    QTest::keyClick(record, Qt::Key_Space);
    drain();
    ASSERT_TRUE(rig.coordinator().isCopyingFromCard()) << rig.coordinator().statusMessage();
    // Focused and disabled at once is the point: an ordinary Qt widget gives up the focus when it
    // is disabled, and the reader would be sent to some other control.
    EXPECT_EQ(QApplication::focusWidget(), record);
    EXPECT_EQ(button->text(QAccessible::Name), QString::fromUtf8("Copying\u2026"));
    EXPECT_TRUE(button->state().focused);
    EXPECT_TRUE(button->state().disabled) << "a copy cannot be stopped";
    EXPECT_TRUE(told.names().isEmpty()) << "the reader was sent on to " << told.names().join(", ").toStdString();

    card.endOnItsOwn();
    drainUntil([&] { return !rig.coordinator().isProcessing() && !rig.coordinator().isRecording(); });
    drain();
    EXPECT_EQ(QApplication::focusWidget(), record);
    EXPECT_EQ(button->text(QAccessible::Name), "Copy from card");
    EXPECT_FALSE(button->state().disabled);

    // The description follows the mode, not the last action. The same accessible interface is
    // asked again, so it has to answer from the button's present state.
    rig.coordinator().setCaptureMode(CaptureMode::microphoneOnly);
    drain();
    EXPECT_EQ(button->text(QAccessible::Description), "Start or stop recording (Ctrl+R)");
}

} // namespace
} // namespace nembit
