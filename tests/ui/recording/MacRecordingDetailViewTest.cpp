// The recording screen opened from the home feed and driven against a real
// store in a temporary library.
#include "ui/recording/MacRecordingDetailView.h"

#include "../capture/CaptureScreenshot.h"
#include "../main/TestLibraryServices.h"
#include "library/ClientFolderStore.h"
#include "library/RecordingStore.h"
#include "support/CaptureCoordinatorRig.h"
#include "support/QtTestApp.h"
#include "support/TestEnvironment.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitText.h"
#include "ui/main/MacHomeFeedView.h"
#include "ui/main/MacMainView.h"
#include "ui/main/MacNoteRow.h"
#include "ui/main/MacScreenParts.h"
#include "ui/main/MacSegmentedControl.h"
#include "ui/recording/MacRecordingHeader.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nembit {
namespace {

// The archive is never reached from this screen.
class NoArchive final : public CloudflareR2Uploader {
public:
    // The completion is never called either, so a backup started by mistake would stay unfinished
    // rather than look like a success.
    void upload(Request, Completion) override {}
};

class MacRecordingDetailViewTest : public ::testing::Test {
protected:
    // The QApplication is made after the members, which works because the view is still null then;
    // no widget exists before openFromFeed().
    MacRecordingDetailViewTest() { test::qtTestApp(); }
    void TearDown() override {
        // The window goes first and its deferred deletes run at once, while the store, folders and
        // archive it refers to are still alive.
        view.reset();
        settle();
    }

    void settle() {
        for (int i = 0; i < 4; ++i) {
            // Work posted to this executor waits until it is drained. Each round drains it,
            // handles Qt's events and runs deferred deletes, as any of these can lead to more of
            // the others.
            main.drain();
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    AudioRecordingSession add(const std::string& title) {
        AudioRecordingSession r;
        r.id = Uuid::random();
        r.title = title;
        // An hour before the rig's own clock, so the date does not depend on when the test runs.
        r.createdAt = rig.clock.now().adding(-3600);
        r.duration = 2520;
        r.category = "Meeting";
        r.sourceDeviceName = "Desk microphone";
        r.summary = "We agreed to ship on Friday.";
        r.transcriptText = "Ada: Shall we ship on Friday? Bob: Yes.";
        r.localAudioURL = rig.writeCapture(r.id.toString() + ".wav", 1.0);
        r.sampleRate = 16000;
        r.channelCount = 1;
        // The function returns a value, and GoogleTest's ASSERT macros work only in void
        // functions, so a failed add is reported here without stopping the test.
        EXPECT_TRUE(rig.store->add(r));
        return r;
    }

    // Opens the main window on the feed and the recording from its row.
    MacRecordingDetailView* openFromFeed() {
        // The window works on the rig's store, so what the screen saves can be read back from
        // there.
        MacLibraryServices s = test::libraryServices(rig, folders, archive);
        s.syncOn = [] { return false; };
        view = std::make_unique<MacMainView>(s, MacNavigationItem::home());
        view->resize(1180, 760);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        settle();
        EXPECT_FALSE(view->feed()->rows().isEmpty());
        // ASSERT cannot be used here, so an empty feed returns null instead of indexing a row that
        // is not there. Null also comes back when another kind of screen opened; callers assert on
        // it.
        if (view->feed()->rows().isEmpty()) return nullptr;
        view->feed()->rows()[0]->openButton()->click();
        settle();
        return qobject_cast<MacRecordingDetailView*>(view->currentScreen());
    }

    // The order counts: the rig is built with this executor and the folders with the rig's path
    // and clock. The view comes last, so it is destroyed before the things it uses.
    test::ManualMain main;
    test::CaptureCoordinatorRig rig{main.executor()};
    ClientFolderStore folders{rig.dir.path() / "client_folders_v1.json", rig.clock};
    NoArchive archive;
    std::unique_ptr<MacMainView> view;
};

TEST_F(MacRecordingDetailViewTest, OpensFromTheFeedAndSavesRenameAndStarInTheStore) {
    const AudioRecordingSession r = add("Weekly sync");
    MacRecordingDetailView* screen = openFromFeed();
    ASSERT_NE(screen, nullptr) << "the feed opens the recording screen, not a stand-in";
    MacRecordingHeader* header = screen->header();
    EXPECT_EQ(header->titleView()->plainText(), "Weekly sync");
    // Only the end is compared, as the date before it is not what this test is about. The 2520
    // seconds of the record are 42 minutes.
    EXPECT_TRUE(header->dateView()->plainText().endsWith(" \u00B7 42 min \u00B7 Desk microphone"))
        << header->dateView()->plainText().toStdString();
    EXPECT_EQ(screen->notesView()->plainText(), "We agreed to ship on Friday.");
    test::saveScreenshot(*view, "recording-notes");

    // Rename: surrounding blanks go; a blank title keeps the old one; Cancel saves nothing.
    header->titleButton()->click();
    ASSERT_TRUE(header->isEditingTitle());
    EXPECT_EQ(header->titleField()->text(), "Weekly sync");
    header->titleField()->setText("  Launch review \n");
    // Return saves just as the Save button does, which the next attempt uses.
    QTest::keyClick(header->titleField(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(header->isEditingTitle());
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
    // One look at the store covers both attempts: a blank title or the cancelled one would show
    // here.
    EXPECT_EQ(rig.store->recording(r.id)->title, "Launch review");

    // The star saves and flips back.
    EXPECT_EQ(header->starButton()->accessibleName(), "Star");
    header->starButton()->click();
    settle();
    EXPECT_TRUE(rig.store->recording(r.id)->isStarred);
    // The name says what the next press will do, so it changes with the state.
    EXPECT_EQ(header->starButton()->accessibleName(), "Unstar");
    header->starButton()->click();
    settle();
    EXPECT_FALSE(rig.store->recording(r.id)->isStarred);

    // The tabs show the transcript and the facts.
    QTest::mouseClick(screen->tabControl(), Qt::LeftButton, {}, screen->tabControl()->segmentRect(1).center());
    EXPECT_EQ(screen->selectedTab(), MacRecordingDetailView::DetailTab::source);
    EXPECT_TRUE(screen->transcriptView()->isVisible());
    EXPECT_EQ(screen->transcriptView()->plainText(), "Ada: Shall we ship on Friday? Bob: Yes.");
    QTest::mouseClick(screen->tabControl(), Qt::LeftButton, {}, screen->tabControl()->segmentRect(2).center());
    settle();
    ASSERT_EQ(screen->facts().size(), 2u);
    // The same 2520 seconds read as minutes and seconds here, unlike the "42 min" of the header.
    EXPECT_EQ(screen->facts()[0]->valueView()->plainText(), "42:00");
    EXPECT_EQ(screen->facts()[1]->valueView()->plainText(), "Desk microphone");
    test::saveScreenshot(*view, "recording-details");

    // Back leaves for the feed.
    screen->backButton()->click();
    settle();
    EXPECT_EQ(view->selection(), MacNavigationItem::home());
}

TEST_F(MacRecordingDetailViewTest, ARecordingThatLeavesTheStoreShowsTheEmptyState) {
    const AudioRecordingSession r = add("Gone soon");
    MacRecordingDetailView* screen = openFromFeed();
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(screen->emptyState()->isVisible());
    rig.store->deleteRecording(r.id);
    settle();
    // The screen stays open when its recording goes, and the pointer taken earlier is still good.
    EXPECT_TRUE(screen->emptyState()->isVisible());
    // A star pressed after the session went saves nothing back.
    screen->header()->toggleStar();
    // A null result shows that the star did not put the deleted recording back.
    EXPECT_EQ(rig.store->recording(r.id), nullptr);
}

TEST(MacRecordingHeaderText, LengthsReadAsTheDateLineShowsThem) {
    // Anything under a second, and a length that is not a number, reads as one second. 59.5 is
    // rounded to 60 and becomes a minute, while from there on spare seconds are dropped: 119 is
    // still 1 min. Minutes are left out when they are zero, so 7230, two hours and 30 seconds,
    // reads 2 hr.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "1 secs"},       {0.4, "1 secs"},     {1, "1 secs"},        {45, "45 secs"},
                 {59.5, "1 min"},     {119, "1 min"},      {3599, "59 min"},     {3600, "1 hr"},
                 {3659, "1 hr"},      {3660, "1 hr 1 min"}, {3900, "1 hr 5 min"}, {7230, "2 hr"},
                 {std::nan(""), "1 secs"}};
    for (const auto& c : cases)
        EXPECT_EQ(MacRecordingHeader::durationText(c.seconds).toStdString(), c.text) << c.seconds;
}

} // namespace
} // namespace nembit
