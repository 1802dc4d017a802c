// The recording screen opened from the home feed and driven against a real
// store in a temporary library.
#include "ui/recording/RecordingDetailView.h"
#include "ui/kit/NembitReadingText.h"

#include "../capture/CaptureScreenshot.h"
#include "../main/TestLibraryServices.h"
#include "../settings/SettingsShots.h"
#include "RecordingScreenFixture.h"
#include "library/ClientFolderStore.h"
#include "library/RecordingStore.h"
#include "outputs/ShareService.h"
#include "platform/http/HttpClient.h"
#include "support/ArchivedPlayback.h"
#include "support/CaptureCoordinatorRig.h"
#include "support/FocusCycle.h"
#include "support/NembitServiceStandIn.h"
#include "support/QtTestApp.h"
#include "support/SmallestWindow.h"
#include "support/TestEnvironment.h"
#include "support/WidgetFit.h"
#include "sync/account/ArchivedAudio.h"
#include "sync/account/SyncWording.h"
#include "sync/crypto/SyncCrypto.h"
#include "ui/kit/NembitSpinner.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitFocusRing.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/main/HomeFeedView.h"
#include "ui/main/MainView.h"
#include "ui/main/NoteRow.h"
#include "ui/main/ScreenParts.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/recording/DetailPlayback.h"
#include "ui/recording/InsightsView.h"
#include "ui/kit/NoteText.h"
#include "ui/recording/NotesTab.h"
#include "ui/recording/PlayerBar.h"
#include "ui/recording/RecordingHeader.h"
#include "ui/recording/RecordingToolbar.h"
#include "ui/recording/ScrubbableWaveformView.h"
#include "ui/recording/PlaybackSpeed.h"
#include "ui/kit/NembitToastView.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <QToolButton>

#include <gtest/gtest.h>

#include <QPointer>

#include <cmath>
#include <fstream>
#include <limits>

namespace nembit {
namespace {

// The archive is never reached from this screen.
class NoArchive final : public CloudflareR2Uploader {
public:
    // Neither override calls its completion, so a test that did start an upload or a delete here
    // would wait for an answer that does not come.
    void upload(Request, Completion) override {}
    void deleteFromService(Uuid, std::string, std::string, DeleteCompletion) override {}
};

// Holds a whole app's worth of state for one test: the hand-run main queue, the rig with its
// store, the client folders and the window. A test adds its recordings first, opens the screen
// from the feed, then acts on widgets and calls settle before reading what the store or another
// screen made of it.
class RecordingDetailViewTest : public ::testing::Test {
protected:
    // The members are built before this body runs, but view starts out null, so no widget exists
    // before the Qt application does.
    RecordingDetailViewTest() { test::qtTestApp(); }
    void TearDown() override {
        // The window closes while the queue, rig and folders it was built on still stand. The
        // settle after it lets work left over from closing run now rather than against destroyed
        // members.
        view.reset();
        settle();
    }

    void settle() { test::settleScreens(main); }

    // The session comes back by value. Changing it does nothing to the store until it is handed to
    // rig.store->update, as the tone test does.
    AudioRecordingSession add(const std::string& title) { return test::addMeeting(rig, title, 1.0); }

    // Opens the main window on the feed and the recording from its row.
    RecordingDetailView* openFromFeed() {
        // Recordings must be in the store before this call, since it opens the first one the feed
        // lists. The pointer returned is not owned by the caller and may be null, so tests assert
        // on it before use, and leaving the screen may destroy what it points to.
        LibraryServices s = test::libraryServices(rig, folders, archive);
        s.syncOn = [] { return false; };
        view = std::make_unique<MainView>(s, NavigationItem::home());
        return test::openFirstFeedRecording(*view, QSize(1180, 760), [this] { settle(); });
    }

    // Declaration order matters: rig takes its executor from main, and folders takes its path and
    // clock from rig. Members are destroyed in reverse, so view, the last one, goes before all
    // that it uses.
    test::ManualMain main;
    test::CaptureCoordinatorRig rig{main.executor()};
    ClientFolderStore folders{rig.dir.path() / "client_folders_v1.json", rig.clock};
    NoArchive archive;
    std::unique_ptr<MainView> view;
};

// From the keyboard alone: Back, the header's buttons and chips, Play, the
// notes and the toolbar's actions are each named and show that they hold the
// focus; the share sheet opened from the screen carries its name, and so does
// every control in it.
TEST_F(RecordingDetailViewTest, EveryControlIsNamedAndShowsKeyboardFocus) {
    NembitFocusRing::install();
    add("Weekly sync");
    ShareService share{{rig.account, rig.keychain, rig.defaults}};
    // openFromFeed has no way to pass in a share service, so the services are put together here
    // and share is set before the window is made.
    LibraryServices s = test::libraryServices(rig, folders, archive);
    s.syncOn = [] { return false; };
    s.share = &share;
    view = std::make_unique<MainView>(s, NavigationItem::home());
    RecordingDetailView* screen = test::openFirstFeedRecording(*view, QSize(1180, 760), [this] { settle(); });
    ASSERT_NE(screen, nullptr);

    // The cycle starts from the whole window, so it also meets controls outside the recording
    // screen. That is why the names below are looked up with contains instead of comparing the
    // full list. They also guard against a cycle that passes because it never reached the screen.
    const QStringList names = test::expectNamedAndShowingFocus(test::tabCycle(view.get(), [this] { settle(); }));
    for (const char* control : {"Start project", "Template, Meeting", "Play", "Add typed notes, context or follow-ups"})
        EXPECT_TRUE(names.contains(QString::fromUtf8(control))) << control << " in " << names.join(", ").toStdString();

    screen->openSheet(RecordingDetailView::DetailSheet::share);
    settle();
    QDialog* sheet = screen->sheetDialog();
    ASSERT_TRUE(sheet);
    // The role and name are read through Qt's accessibility interface, which is what a screen
    // reader is given, and not from the dialog's own properties.
    QAccessibleInterface* named = QAccessible::queryAccessibleInterface(sheet);
    EXPECT_EQ(named->role(), QAccessible::Dialog);
    EXPECT_EQ(named->text(QAccessible::Name), "Share notes");
    test::expectNamedAndShowingFocus(test::tabCycle(sheet, [this] { settle(); }), "share sheet: ");
    screen->closeSheet();
    settle();
}

// One recording is taken through the whole screen in a single run, and later steps lean on earlier
// ones: the blank and cancelled edits are judged against the title that the first rename saved.
TEST_F(RecordingDetailViewTest, OpensFromTheFeedAndSavesRenameAndStarInTheStore) {
    const AudioRecordingSession r = add("Weekly sync");
    RecordingDetailView* screen = openFromFeed();
    ASSERT_NE(screen, nullptr) << "the feed opens the recording screen, not a stand-in";
    RecordingHeader* header = screen->header();
    EXPECT_EQ(header->titleView()->plainText(), "Weekly sync");
    // Only the end of the line is compared, so the test does not depend on what the line shows
    // before it.
    EXPECT_TRUE(header->dateView()->plainText().endsWith(" \u00B7 42 min \u00B7 Desk microphone"))
        << header->dateView()->plainText().toStdString();
    EXPECT_EQ(screen->notesTab()->summaryView()->plainText(), "We agreed to ship on Friday.");
    test::saveScreenshot(*view, "recording-notes");

    // Rename: surrounding blanks go; a blank title keeps the old one; Cancel saves nothing.
    header->titleButton()->click();
    ASSERT_TRUE(header->isEditingTitle());
    EXPECT_EQ(header->titleField()->text(), "Weekly sync");
    header->titleField()->setText("  Launch review \n");
    // The three edits end in different ways: Return here, the save button for the blank title and
    // the cancel button for the last.
    QTest::keyClick(header->titleField(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(header->isEditingTitle());
    // The store is asked again by id because r is a copy from when the recording was added and
    // still holds the old title.
    EXPECT_EQ(rig.store->recording(r.id)->title, "Launch review");
    EXPECT_EQ(header->titleView()->plainText(), "Launch review");

    header->titleButton()->click();
    header->titleField()->setText("   ");
    header->saveButton()->click();
    EXPECT_FALSE(header->isEditingTitle());
    header->titleButton()->click();
    header->titleField()->setText("Not kept");
    header->cancelButton()->click();
    settle();
    // One read covers both edits above: a blank title that was saved, or a cancelled one that was
    // kept, would each show up here.
    EXPECT_EQ(rig.store->recording(r.id)->title, "Launch review");

    // The star saves and flips back.
    EXPECT_EQ(header->starButton()->accessibleName(), "Star");
    // The accessible name tells what a press will do, not the present state, so it reads Star
    // while the recording is unstarred and Unstar once it is starred.
    header->starButton()->click();
    settle();
    EXPECT_TRUE(rig.store->recording(r.id)->isStarred);
    EXPECT_EQ(header->starButton()->accessibleName(), "Unstar");
    header->starButton()->click();
    settle();
    EXPECT_FALSE(rig.store->recording(r.id)->isStarred);

    // The tabs show the transcript and the facts.
    QTest::mouseClick(screen->tabControl(), Qt::LeftButton, {}, screen->tabControl()->segmentRect(1).center());
    EXPECT_EQ(screen->selectedTab(), RecordingDetailView::DetailTab::source);
    EXPECT_TRUE(screen->transcriptView()->isVisible());
    EXPECT_EQ(screen->transcriptView()->plainText(), "Ada: Shall we ship on Friday? Bob: Yes.");
    // Segment 1 gave the transcript and segment 2 gives the details. Clicking the middle of a
    // segment goes through the control's own mouse handling, which setSelectedTab would bypass.
    QTest::mouseClick(screen->tabControl(), Qt::LeftButton, {}, screen->tabControl()->segmentRect(2).center());
    settle();
    // The count is asserted because index 2 is read next. That value, 42:00, is the same length
    // that the date line writes as 42 min.
    ASSERT_EQ(screen->insightsView()->conversationValues().size(), 3u);
    EXPECT_EQ(screen->insightsView()->conversationValues()[2]->plainText(), "42:00");
    EXPECT_EQ(screen->insightsView()->fileFact("Source")->plainText(), "Desk microphone");
    test::saveScreenshot(*view, "recording-details");

    // Back leaves for the feed.
    screen->backButton()->click();
    settle();
    EXPECT_EQ(view->selection(), NavigationItem::home());
}

// At the smallest window with the sidebar shown, the screen's controls show
// whole: Back keeps its name, the player its right edge and total time, the
// date line wraps rather than running past the column, and no tab is wider
// than the column.
TEST_F(RecordingDetailViewTest, AtTheSmallestWindowTheScreenShowsItsControlsWhole) {
    AudioRecordingSession r = add("Quarterly planning with finance");
    // A long device name makes the date line longer, giving it a reason to wrap at this width. It
    // is stored before the screen opens, so the first layout already has it.
    rig.store->modify(r.id, [](AudioRecordingSession& s) { s.sourceDeviceName = "USB Conference Microphone"; });
    RecordingDetailView* screen = openFromFeed();
    ASSERT_NE(screen, nullptr);
    test::showAtTheSmallestWindow(*view, [this] { settle(); });
    // A failed ASSERT inside a helper returns only from that helper. Without this check the test
    // would go on measuring a window that never reached its smallest size.
    if (HasFatalFailure()) return;
    test::saveScreenshot(*view, "recording-smallest-window");

    RecordingToolbar* toolbar = screen->toolbar();
    ASSERT_NE(toolbar->backButton(), nullptr);
    EXPECT_FALSE(test::cutShort(*toolbar->backButton())) << "Back is shortened";
    // clipping gives back text that is empty when nothing is cut, so comparing strings puts the
    // reason into the failure message. The casts are needed because a braced list in a range-for
    // must hold a single type.
    for (QWidget* button : {static_cast<QWidget*>(toolbar->backButton()), static_cast<QWidget*>(toolbar->askButton()),
                            static_cast<QWidget*>(toolbar->exportButton()), static_cast<QWidget*>(toolbar->moreButton())})
        EXPECT_EQ(test::clipping(*button).toStdString(), "");

    PlayerBar* bar = screen->playerBar();
    for (QWidget* part : {static_cast<QWidget*>(bar->totalView()), static_cast<QWidget*>(bar->keyMomentButton()),
                          static_cast<QWidget*>(bar->forwardButton()), static_cast<QWidget*>(bar->speedButton())})
        EXPECT_EQ(test::clipping(*part).toStdString(), "");
    // Both checks are made here, as for Back, because a label can lie wholly inside its parent and
    // still draw its text shortened.
    EXPECT_FALSE(test::cutShort(*bar->totalView())) << bar->totalView()->plainText().toStdString();

    NembitText* date = screen->header()->dateView();
    EXPECT_EQ(test::clipping(*date).toStdString(), "");
    // heightForWidth gives the height the wrapped text needs at the width it has now. A label that
    // is less tall than that would hide its last line even though its own frame is not clipped.
    EXPECT_GE(date->height(), date->heightForWidth(date->width())) << "the date line's last line is cut";
    for (QWidget* chip : {screen->header()->clientChip(), screen->header()->templateChip(),
                          screen->header()->startProjectChip()})
        EXPECT_EQ(test::clipping(*chip).toStdString(), "");
    EXPECT_EQ(test::clipping(*screen->tabControl()).toStdString(), "");

    // Each tab's page keeps inside the scrolling column's width; only its height scrolls.
    const QWidget* viewport = screen->tabControl()->parentWidget();
    // Qt gives a scroll area's viewport this object name. The climb ends at null if no ancestor
    // carries it, and the assert below then stops the test before the null is used.
    while (viewport && viewport->objectName() != QLatin1String("qt_scrollarea_viewport"))
        viewport = viewport->parentWidget();
    ASSERT_NE(viewport, nullptr);
    for (auto tab : {RecordingDetailView::DetailTab::notes, RecordingDetailView::DetailTab::source,
                     RecordingDetailView::DetailTab::insights}) {
        screen->setSelectedTab(tab);
        settle();
        const QWidget* content = screen->tabControl()->parentWidget();
        // The content's right edge is put into the viewport's coordinates so that the two can be
        // compared. With a viewport 700 wide, content starting at 0 may be 700 wide, while 701
        // would fail. It is measured again after each tab change, since another page may ask for
        // another width.
        const int right = content->mapTo(viewport, QPoint(content->width(), 0)).x();
        EXPECT_LE(right, viewport->width()) << "tab " << int(tab) << " runs past the column";
    }
}

TEST_F(RecordingDetailViewTest, ARecordingThatLeavesTheStoreShowsTheEmptyState) {
    const AudioRecordingSession r = add("Gone soon");
    RecordingDetailView* screen = openFromFeed();
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(screen->emptyState()->isVisible());
    // The recording is deleted behind the open screen's back, so the screen has to learn of it
    // from the store.
    rig.store->deleteRecording(r.id);
    settle();
    EXPECT_TRUE(screen->emptyState()->isVisible());
    // A star pressed after the session went saves nothing back.
    screen->header()->toggleStar();
    // Null shows that the screen did not write its own copy of the session back, which would have
    // brought the deleted recording to life again.
    EXPECT_EQ(rig.store->recording(r.id), nullptr);
}

TEST_F(RecordingDetailViewTest, ThePlayerBarPlaysPausesSkipsAndMarksOnTheRealAudio) {
    AudioRecordingSession r = add("Tone");
    // The stored length and the length of the tone are both 3 seconds, so the total shown, the
    // limit of a skip and the real end of the audio agree. The update has to come before the
    // screen is opened.
    r.duration = 3;
    r.localAudioURL = rig.writeCapture("tone.wav", 3.0);
    rig.store->update(r);
    RecordingDetailView* screen = openFromFeed();
    ASSERT_NE(screen, nullptr);
    PlayerBar* bar = screen->playerBar();
    EXPECT_EQ(bar->positionView()->plainText(), "00:00");
    EXPECT_EQ(bar->totalView()->plainText(), "00:03");
    EXPECT_EQ(bar->playButton()->accessibleName(), "Play");

    // Play moves the clock on the real file; pause holds it.
    bar->playButton()->click();
    // gtest evaluates the streamed message only when the check fails, and it fails only when there
    // is a toast, so reading the message here does not touch an empty optional.
    EXPECT_EQ(screen->toast(), std::nullopt) << screen->toast()->message;
    EXPECT_EQ(bar->playButton()->accessibleName(), "Pause");
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->positionView()->plainText() == "00:01"; }, 5000))
        << bar->positionView()->plainText().toStdString();
    bar->playButton()->click();
    EXPECT_EQ(bar->playButton()->accessibleName(), "Play");
    const double held = screen->playback()->currentTime();
    // The clock cuts off fractions, so having seen 00:01 means that at least 1.0 second had been
    // played before the pause.
    EXPECT_GE(held, 1.0);
    QTest::qWait(300);
    // Exact equality is meant: a clock still running would have moved by about 0.3 seconds during
    // the wait.
    EXPECT_EQ(screen->playback()->currentTime(), held);

    // Skips stop at either end of the recording.
    bar->forwardButton()->click();
    // From a little past 1 second, the forward skip lands on 3 and the back skip then lands on 0,
    // so it is the ends of the recording that decide here and not the size of the step.
    EXPECT_EQ(bar->positionView()->plainText(), "00:03");
    bar->backButton()->click();
    EXPECT_EQ(bar->positionView()->plainText(), "00:00");

    // Play from the end starts again, and runs to the end by itself.
    bar->forwardButton()->click();
    bar->playButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->playback()->isPlaying(); }, 6000));
    EXPECT_EQ(bar->playButton()->accessibleName(), "Play");
    // The position stays near the end instead of jumping back to 0. The bound is 2.5 and not 3,
    // which leaves room for where the player last reported itself before stopping.
    EXPECT_GE(screen->playback()->currentTime(), 2.5);

    // The speed steps on and the label follows.
    EXPECT_EQ(bar->speedButton()->text(), "1x");
    bar->speedButton()->click();
    EXPECT_EQ(bar->speedButton()->text(), "1.25x");
    EXPECT_EQ(bar->speedButton()->accessibleName(), "Playback speed 1.25x");

    // A key moment marks the position, twice if pressed twice, and says so.
    screen->playback()->seek(1.6);
    // Playback has stopped, so the position stays at 1.6 and both presses mark the same moment.
    bar->keyMomentButton()->click();
    bar->keyMomentButton()->click();
    settle();
    const auto& moments = rig.store->recording(r.id)->highlights;
    ASSERT_TRUE(moments.has_value());
    ASSERT_EQ(moments->size(), 2u);
    // The note shows whole seconds with the fraction cut off, 1.6 as 00:01, while the timestamp
    // keeps the exact 1.6.
    EXPECT_EQ((*moments)[0].note, "Highlighted at 00:01");
    EXPECT_DOUBLE_EQ((*moments)[1].timestamp, 1.6);
    ASSERT_TRUE(screen->toast().has_value());
    EXPECT_EQ(screen->toast()->message, "Marked 00:01 as a key moment.");
    test::saveScreenshot(*view, "recording-player");

    // Minimising the window (a hide from the window system) leaves playback running.
    bar->playButton()->click();
    // Play goes on from 1.6 at the 1.25x set above, which leaves (3 - 1.6) / 1.25, about 1.1
    // seconds of tone. The checks must follow without a wait, or playback would end by itself.
    EXPECT_TRUE(screen->playback()->isPlaying());
    QHideEvent minimised;
    // QEvent has no public setter for its spontaneous flag, and this Qt test class can reach it.
    // Without the flag the event would look like the app hiding the screen itself.
    QSpontaneKeyEvent::setSpontaneous(&minimised);
    // Delivered as the window system delivers it: sendEvent would mark it as the app's own.
    QApplication::instance()->notify(screen, &minimised);
    EXPECT_TRUE(screen->playback()->isPlaying());

    // Leaving the screen stops playback; the screen itself may be gone by then.
    QPointer<RecordingDetailView> left(screen);
    screen->backButton()->click();
    settle();
    // QPointer turns null when the screen is destroyed, so a screen that is gone passes and one
    // that is still there must have stopped.
    EXPECT_TRUE(!left || !left->playback()->isPlaying());
}

TEST_F(RecordingDetailViewTest, ARecordingCutShortShowsTheWaveformOfItsAudioAndKeepsIt) {
    // Stored without a waveform, as when the app quit before measuring it.
    AudioRecordingSession r = add("Cut short");
    r.duration = 2;
    r.localAudioURL = rig.writeCapture("cut.wav", 2.0, 0.3);
    r.waveformSamples.reset();
    rig.store->update(r);
    RecordingDetailView* screen = openFromFeed();
    ASSERT_NE(screen, nullptr);
    ScrubbableWaveformView* waveform = screen->playerBar()->waveform();
    // The bars are measured after the screen opens and the result comes in through the main queue,
    // so the queue is drained until it arrives.
    ASSERT_TRUE(main.executor().drainUntil([&] { return waveform->display().isMeasured(); }))
        << "the waveform stays flat";
    const auto& bars = waveform->display().samples();
    ASSERT_EQ(bars.size(), 36u);
    for (float bar : bars) EXPECT_NEAR(bar, 0.75f, 0.02f) << "a steady tone at 0.3";
    const auto* stored = rig.store->recording(r.id);
    ASSERT_NE(stored, nullptr);
    // A waveform still unset would not equal the bars, so this shows both that something was
    // stored and that it is what the player draws.
    EXPECT_EQ(stored->waveformSamples, bars) << "measured once, kept for the next time";
}

TEST_F(RecordingDetailViewTest, PlayWithoutItsAudioFileSaysSoAndStaysStopped) {
    AudioRecordingSession r = add("Lost audio");
    // Only the file goes; the stored recording still names its path. The loss therefore comes to
    // light when Play is pressed.
    std::filesystem::remove(r.localAudioURL);
    RecordingDetailView* screen = openFromFeed();
    ASSERT_NE(screen, nullptr);
    screen->playerBar()->playButton()->click();
    EXPECT_EQ(screen->playerBar()->playButton()->accessibleName(), "Play");
    ASSERT_TRUE(screen->toast().has_value());
    EXPECT_EQ(screen->toast()->kind, Toast::Kind::failure);
    EXPECT_EQ(screen->toast()->message, "The audio file for this recording is no longer on this computer.");
}

using test::ArchivedPlayback;

// A recording whose audio lies only in the archive, opened from the feed.
class ArchivedRecordingTest : public RecordingDetailViewTest {
protected:
    // Differs from openFromFeed in that sync is on and the services carry the archived audio. The
    // copy is archived before the window is made, and r is kept in a member so that tests can look
    // the recording up by id.
    RecordingDetailView* openArchived() {
        r = add("Recorded elsewhere");
        archived.archive(rig, r, "users/u1/" + r.id.toLowerString());
        LibraryServices s = test::libraryServices(rig, folders, archive);
        s.syncOn = [] { return true; };
        s.archivedAudio = archived.audio.get();
        view = std::make_unique<MainView>(s, NavigationItem::home());
        return test::openFirstFeedRecording(*view, QSize(1180, 760), [this] { settle(); });
    }

    // Destroyed before the members of the base class, view among them. The window uses
    // archived.audio, so it is the reset in TearDown, which runs before any destructor, that ends
    // that use in time.
    ArchivedPlayback archived{rig};
    AudioRecordingSession r;
};

TEST_F(ArchivedRecordingTest, AudioOnlyInTheArchiveIsFetchedByPlayAndThenPlays) {
    RecordingDetailView* screen = openArchived();
    ASSERT_NE(screen, nullptr);
    PlayerBar* bar = screen->playerBar();
    EXPECT_TRUE(bar->archiveNote()->isVisible());
    EXPECT_EQ(bar->archiveNote()->plainText().toStdString(), SyncWording::archivedAudioNote);
    EXPECT_FALSE(bar->fetchSpinner()->isVisible());

    // The press fetches; the button turns while the audio is on its way, and a second press waits for it.
    bar->playButton()->click();
    EXPECT_TRUE(bar->fetchSpinner()->isVisible());
    EXPECT_TRUE(bar->playButton()->icon().isNull()) << "the spinner stands in for the play glyph";
    test::saveScreenshot(*view, "recording-fetching-archived-audio");
    bar->playButton()->click();
    // Waiting alone is not enough: the main queue runs only when told to, so each round settles to
    // let the fetch's answer through. For the same reason the spinner could be checked above
    // without a race.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        settle();
        return archived.audio->downloading().empty();
    }, 20000));
    settle();
    // Play was pressed twice, but the service saw a single request for this recording.
    EXPECT_EQ(archived.service.receivedAt("/recordings/" + r.id.toLowerString()).size(), 1u);
    EXPECT_EQ(screen->toast(), std::nullopt) << screen->toast()->message;
    // The path is read from the store because the fetch is what put a file there; r is the copy
    // from before it.
    EXPECT_TRUE(std::filesystem::exists(rig.store->recording(r.id)->localAudioURL));
    EXPECT_TRUE(screen->playback()->isPlaying()) << "the fetched audio plays";
    EXPECT_EQ(bar->playButton()->accessibleName(), "Pause");
    EXPECT_FALSE(bar->fetchSpinner()->isVisible());
    EXPECT_FALSE(bar->archiveNote()->isVisible()) << "the audio is here now";
    // The button now reads Pause, so this press stops the audio before the window is torn down.
    bar->playButton()->click();
}

// Whether any pixel of `area` in `image` is within a small distance of `colour`.
bool shows(const QImage& image, const QRect& area, const QColor& colour) {
    // QRect's bottom and right are the last row and column inside it, hence <= in both loops. The
    // area must lie within the image.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The differences of the three channels are added up, which lets softened edges of a
            // glyph match. Being off by 8 in each channel gives 24 and matches; being off by 10
            // gives 30 and does not.
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) < 30)
                return true;
        }
    return false;
}

// The player's faces follow the desktop's appearance as the kit's controls
// do: the play square in ink with the fetch spinner in the page colour on it,
// the skips in ink and the key-moment mark in the secondary ink.
TEST_F(ArchivedRecordingTest, ThePlayerBarFollowsTheAppearance) {
    RecordingDetailView* screen = openArchived();
    ASSERT_NE(screen, nullptr);
    PlayerBar* bar = screen->playerBar();
    // The fetch is under way until its answer is run on the main queue.
    bar->playButton()->click();
    ASSERT_TRUE(bar->fetchSpinner()->isVisible());

    // Gives a part's place in the bar's own coordinates, which are also those of the grabbed image
    // as long as one widget unit is one pixel.
    const auto area = [&](QWidget* part) { return QRect(part->mapTo(bar, QPoint()), part->size()); };
    // Nothing settles inside this loop: running the main queue could finish the fetch and take
    // away the spinner before the second scheme has been looked at.
    for (auto scheme : {NembitColorScheme::dark, NembitColorScheme::light}) {
        test::useScheme(scheme);
        const QImage shot = bar->grab().toImage();
        const QString name = scheme == NembitColorScheme::dark ? "dark" : "light";
        shot.save(QStringLiteral(NEMBIT_TEST_BUILD_DIR) + "/screenshots/recording-player-" + name + ".png");
        const QRect play = area(bar->playButton());
        // Three pixels in from the left at mid-height is inside the square but away from its
        // corners and from the spinner in its middle, so the flat fill can be compared exactly.
        // The drawn glyphs below need the tolerance of shows.
        EXPECT_EQ(shot.pixelColor(play.left() + 3, play.center().y()).name().toStdString(),
                  NembitTheme::ink().in(scheme).name().toStdString())
            << name.toStdString() << ": the play square";
        EXPECT_TRUE(shows(shot, area(bar->fetchSpinner()), NembitTheme::paper().in(scheme))) << name.toStdString();
        for (QWidget* skip : {static_cast<QWidget*>(bar->backButton()), static_cast<QWidget*>(bar->forwardButton())})
            EXPECT_TRUE(shows(shot, area(skip), NembitTheme::ink().in(scheme))) << name.toStdString() << ": a skip";
        EXPECT_TRUE(shows(shot, area(bar->keyMomentButton()), NembitTheme::inkSecondary().in(scheme)))
            << name.toStdString() << ": the key-moment mark";
    }
    // The fetch is let through to its end so that it does not outlast the test. The audio starts
    // playing once it arrives, which is why the pause follows.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        settle();
        return archived.audio->downloading().empty();
    }, 20000));
    screen->playback()->pause();
}

TEST_F(RecordingDetailViewTest, AFailedFetchOfArchivedAudioSaysWhyAndLeavesTheRecordingAsItWas) {
    struct Case {
        const char* name;
        std::string remote;  // after "users/u1/" and the id
        // False leaves the archive without a copy to hand out, as in the last case.
        bool uploaded;
        bool hasKey;
        std::string toast;
    };
    const std::vector<Case> cases{
        {"sealed copy, no key here", ".nsa", true, false, SyncWording::playNeedsSync()},
        {"sealed copy the key cannot open", ".nsa", true, true, SyncWording::audioUndecryptable()},
        {"nothing in the archive", "", false, false, std::string(SyncWording::archiveDownloadFailed)},
    };
    for (const auto& c : cases) {
        // Each case gets its own archive. It is declared before the screen that uses it, and the
        // screen is reset at the end of the round while the archive still stands.
        ArchivedPlayback archived(rig);
        // A newly made key takes the second case past the missing-key answer, so that it fails at
        // opening the copy instead.
        if (c.hasKey) archived.key = SyncCrypto::newKeyData();
        AudioRecordingSession r = add(c.name);
        const std::filesystem::path audio = r.localAudioURL;
        archived.archive(rig, r, "users/u1/" + r.id.toLowerString() + c.remote, c.uploaded);
        LibraryServices s = test::libraryServices(rig, folders, archive);
        s.archivedAudio = archived.audio.get();
        auto screen = std::make_unique<RecordingDetailView>(s, r.id, [] {});
        screen->resize(1180, 760);
        screen->show();
        settle();
        screen->playerBar()->playButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            settle();
            // An empty download list by itself does not show that the failure has been reported,
            // so the toast is waited for as well.
            return archived.audio->downloading().empty() && screen->toast();
        }, 20000)) << c.name;
        EXPECT_EQ(screen->toast()->message, c.toast) << c.name;
        EXPECT_EQ(screen->toast()->kind, Toast::Kind::failure) << c.name;
        EXPECT_FALSE(screen->playback()->isPlaying()) << c.name;
        // The recording keeps its old path and no file appears there, so a failed fetch leaves
        // neither a changed entry nor a partial file behind.
        EXPECT_EQ(rig.store->recording(r.id)->localAudioURL, audio) << c.name;
        EXPECT_FALSE(std::filesystem::exists(audio)) << c.name;
        EXPECT_TRUE(screen->playerBar()->archiveNote()->isVisible()) << c.name << ": another press may try again";
        screen.reset();
        settle();
    }
}

TEST(DetailPlaybackModel, SeeksClampAndSpeedsCycle) {
    test::qtTestApp();
    DetailPlayback playback;
    EXPECT_EQ(playback.play(), QStringLiteral("There is no audio file to play."));
    playback.seek(9999);
    EXPECT_EQ(playback.currentTime(), 9999) << "without a duration only 0 bounds a seek";
    // The file does not exist, and loading it is still enough here: the limit for seeks comes from
    // the length passed in, 60.
    playback.load("/nowhere/a.wav", 60);
    EXPECT_EQ(playback.currentTime(), 0) << "another file starts at the beginning";
    const struct {
        double to;
        double expected;
    } seeks[] = {{-3, 0}, {12.5, 12.5}, {61, 60}};
    for (const auto& c : seeks) {
        playback.seek(c.to);
        EXPECT_EQ(playback.currentTime(), c.expected) << c.to;
    }
    playback.load("/nowhere/a.wav", 90);
    // The last row above left the position at 60, cut down from 61. Loading the same path with a
    // new length must not send it back to the start.
    EXPECT_EQ(playback.currentTime(), 60) << "the same file keeps its position";

    const struct {
        float rate;
        const char* label;
        float next;
    } speeds[] = {{0.75f, "0.75x", 1}, {1, "1x", 1.25f}, {1.25f, "1.25x", 1.5f},
                  {1.5f, "1.5x", 2},   {2, "2x", 0.75f}, {1.1f, "1.1x", 0.75f}};
    // The steps run 0.75, 1, 1.25, 1.5, 2 and then round to 0.75. A rate that is not one of them,
    // such as 1.1, still gets a label and also goes on to 0.75.
    for (const auto& c : speeds) {
        EXPECT_EQ(PlaybackSpeed::label(c.rate), c.label);
        EXPECT_EQ(PlaybackSpeed::next(c.rate), c.next) << c.rate;
    }
    const struct {
        double seconds;
        const char* text;
    } clocks[] = {{0, "00:00"}, {4.9, "00:04"}, {59.99, "00:59"}, {3725, "62:05"}, {4503, "75:03"},
                  {-2, "00:00"}, {std::nan(""), "00:00"}};
    // Minutes are not folded into hours: 3725 is 62 * 60 + 5 and reads 62:05. Fractions are cut
    // off, so 59.99 stays at 00:59, and a negative or NaN position reads as the start.
    for (const auto& c : clocks) EXPECT_EQ(PlayerBar::clockText(c.seconds).toStdString(), c.text) << c.seconds;
}

TEST(RecordingHeaderText, LengthsReadAsTheDateLineShowsThem) {
    // The shortest length shown is one second, which also stands in for 0 and NaN. 59.5 counts as
    // a full minute, while from there on leftover seconds are dropped: 119 reads 1 min and 7230,
    // two hours and 30 seconds, reads 2 hr. Minutes that come to zero are left out after the
    // hours.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "1 secs"},       {0.4, "1 secs"},     {1, "1 secs"},        {45, "45 secs"},
                 {59.5, "1 min"},     {119, "1 min"},      {3599, "59 min"},     {3600, "1 hr"},
                 {3659, "1 hr"},      {3660, "1 hr 1 min"}, {3900, "1 hr 5 min"}, {7230, "2 hr"},
                 {std::nan(""), "1 secs"}};
    for (const auto& c : cases)
        EXPECT_EQ(RecordingHeader::durationText(c.seconds).toStdString(), c.text) << c.seconds;
}

} // namespace
} // namespace nembit
