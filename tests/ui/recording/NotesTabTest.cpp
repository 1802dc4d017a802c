// The recording screen's waveform, Notes tab, summary rewrite, notes and
// photos card and date sheet, driven on a real store in a temporary library,
// with real audio and a language-model stand-in on 127.0.0.1.
#include "ui/recording/NotesTab.h"

#include "../capture/CaptureScreenshot.h"
#include "../main/TestLibraryServices.h"
#include "RecordingFixture.h"
#include "RecordingScreenFixture.h"
#include "ai/AIConnectionsManager.h"
#include "app/KeychainStore.h"
#include "library/ClientFolderStore.h"
#include "library/RecordingAttachments.h"
#include "library/RecordingStore.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/AITestRig.h"
#include "support/AccessibleFocusLog.h"
#include "support/CaptureCoordinatorRig.h"
#include "support/QtTestApp.h"
#include "support/TestEnvironment.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitKeyboard.h"
#include "ui/kit/NembitText.h"
#include "ui/main/HomeFeedView.h"
#include "ui/main/MainView.h"
#include "ui/main/NoteRow.h"
#include "ui/recording/DetailDateSheet.h"
#include "ui/recording/DetailNotesCard.h"
#include "ui/recording/DetailPlayback.h"
#include "ui/kit/NoteText.h"
#include "ui/recording/PlayerBar.h"
#include "ui/recording/RecordingDetailView.h"
#include "ui/recording/RecordingHeader.h"
#include "ui/recording/SummaryRewrite.h"
#include "ui/recording/ScrubbableWaveformView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDateEdit>
#include <QDesktopServices>
#include <QImage>
#include <QMediaPlayer>
#include <QMenu>
#include <QMimeData>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimeEdit>
#include <QImageReader>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <fstream>

namespace nembit {
namespace {

using namespace std::chrono_literals;

// Reads the whole file into one string, so that two reads can be compared with ==. The photo test
// takes the picture's bytes before and after it is added, to show that the original was not
// touched.
std::string fileBytes(const std::filesystem::path& file) {
    // Binary mode keeps the bytes as they are on disk; text mode could translate line endings on
    // some platforms and hide or invent a difference.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Holds one temporary library and one AI rig per test. A test adds recordings with add(), opens
// the newest screen with openFromFeed() and calls settle() after anything that queues work. Tests
// that build a NotesTab, SummaryRewrite or DetailDateSheet themselves use the same store without a
// main view.
class NotesTabTest : public ::testing::Test {
protected:
    // The members are already built when this body runs. Consent is recorded for the two
    // destinations that the rewrite tests send to: Gemini with a key, and the managed AI.
    NotesTabTest() {
        test::qtTestApp();
        ai.consent.record(AIDestination::gemini, true);
        ai.consent.record(AIDestination::managed, true);
    }
    // The view goes first, while the store, the engine and both queues still exist, and settling
    // afterwards runs whatever its closing left queued. Without this, that work would meet a
    // half-destroyed fixture.
    void TearDown() override {
        view.reset();
        settle();
    }

    // There are two manual queues: main for the library and the screens, and ai.main for the AI
    // rig. The AI queue is drained on both sides, so that its results reach the screens before
    // they settle, and work the screens hand back to it is not left for the next step.
    void settle() {
        ai.main.drain();
        test::settleScreens(main);
        ai.main.drain();
    }

    // Stores a meeting and returns a copy of it. Changing the copy does nothing until the test
    // passes it to rig.store->update(). Tests that set no summary or transcript of their own rely
    // on the meeting's: "We agreed to ship on Friday." and the short talk between Ada and Bob.
    AudioRecordingSession add(const std::string& title, double seconds = 1.0) {
        AudioRecordingSession r = test::addMeeting(rig, title, seconds);
        r.duration = seconds;
        // The category is what the template chip later reads out as "Template, Weekly sync".
        r.category = "Weekly sync";
        rig.store->update(r);
        return r;
    }

    // Builds a main view on the home feed and opens the first recording there, so what a test
    // wants on the screen has to be in the store before this call. The returned pointer is
    // borrowed from view and dies with it; callers check it for null before use.
    RecordingDetailView* openFromFeed() {
        LibraryServices s = test::libraryServices(rig, folders, archive);
        s.syncOn = [] { return false; };
        s.aiConnections = &connections;
        s.chatEngine = &ai.engine;
        view = std::make_unique<MainView>(s, NavigationItem::home());
        return test::openFirstFeedRecording(*view, QSize(1180, 1100), [this] { settle(); });
    }

    // The library's own folder for photos, taken from the store's paths, so the tests look where
    // the store itself says attachments live.
    std::filesystem::path attachments() const { return rig.store->paths().attachments(); }

    // A real picture on disk, outside the library.
    std::filesystem::path picture(const std::string& name, QSize size = {64, 40}) {
        const auto folder = rig.dir.path() / "Pictures";
        std::filesystem::create_directories(folder);
        // The size matters to callers: a 120 by 60 picture shows that the copy keeps its
        // proportions while the thumbnail is square.
        QImage image(size, QImage::Format_ARGB32);
        image.fill(QColor(40, 120, 200));
        const auto file = folder / name;
        // With no format given, QImage::save picks it from the file name's ending, so "board.png",
        // "a.jpg" and "b.bmp" are really three different formats. EXPECT is used because ASSERT
        // cannot return from a function that has a value to return.
        EXPECT_TRUE(image.save(QString::fromStdString(file.string())));
        return file;
    }

    // Declaration order is construction order here. The rig needs this queue's executor, folders
    // needs the rig's directory and clock, and connections needs both keychain and ai, so moving a
    // member up can hand out a reference to something not built yet.
    test::ManualMain main;
    test::CaptureCoordinatorRig rig{main.executor()};
    ClientFolderStore folders{rig.dir.path() / "client_folders_v1.json", rig.clock};
    test::UnusedArchive archive;
    test::AIEngineRig ai;
    // The backend is made afresh for each test, so a key saved in one test is not there in the
    // next. The rewrite tests depend on starting with none.
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), nullptr};
    AIConnectionsManager connections{keychain, ai.defaults, ai.engine, &ai.account};
    // Declared last and so destroyed first, ahead of the services it was given references to.
    // TearDown normally empties it earlier.
    std::unique_ptr<MainView> view;
};

// The times follow from the width: the strip stands for 6 seconds, so a point at x is worth 6 * x
// / w. Half way is 3.0 s, a twelfth is 0.5 s and three fifths is 3.6 s.
TEST_F(NotesTabTest, DraggingTheWaveformMovesTheRealPlaybackPosition) {
    AudioRecordingSession r = add("Tone", 6.0);
    // Levels are put in by hand, so that the waveform counts as measured and carries the name
    // "Audio waveform" rather than the message for a recording with no levels.
    r.waveformSamples = std::vector<float>(36, 0.5f);
    rig.store->update(r);
    RecordingDetailView* screen = openFromFeed();
    ASSERT_NE(screen, nullptr);
    ScrubbableWaveformView* waveform = screen->playerBar()->waveform();
    ASSERT_TRUE(waveform->isVisible());
    EXPECT_EQ(waveform->accessibleName(), "Audio waveform");
    EXPECT_DOUBLE_EQ(waveform->duration(), 6.0);
    const int w = waveform->width();
    const int y = waveform->height() / 2;

    // A press with no movement seeks to the point, before anything plays.
    QTest::mouseClick(waveform, Qt::LeftButton, {}, QPoint(w / 2 + 2, y));
    // The click lands 2 pixels past the middle because w / 2 rounds down for an odd width. At a
    // width of 401, pixel 200 would be 2.99 s, while pixel 202 is 3.02 s, on the right side of the
    // 00:03 label below.
    EXPECT_NEAR(screen->playback()->currentTime(), 3.0, 0.1);
    EXPECT_EQ(screen->playerBar()->positionView()->plainText(), "00:03");

    // Playing starts from there on the real file.
    screen->playerBar()->playButton()->click();
    // If playback did not start, the message streamed here is the toast the screen showed, which
    // tells a missing backend or device from a wrong click.
    ASSERT_TRUE(screen->playback()->isPlaying()) << (screen->toast() ? screen->toast()->message : "");
    // The click was allowed to land as late as 3.1, so passing 3.2 takes real playback and cannot
    // come from the seek alone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->playback()->currentTime() > 3.2; }, 4000));

    // Dragging back to near the start moves the player itself, and it plays on from there.
    QTest::mousePress(waveform, Qt::LeftButton, {}, QPoint(w * 3 / 5, y));
    // The event is built by hand to look like a drag: a move has no button of its own, hence
    // NoButton, while the held left button goes in the set of buttons that are down. The position
    // is a fraction, so it is exactly a twelfth of the width.
    QMouseEvent move(QEvent::MouseMove, QPointF(w / 12.0, y), waveform->mapToGlobal(QPointF(w / 12.0, y)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(waveform, &move);
    QTest::mouseRelease(waveform, Qt::LeftButton, {}, QPoint(w / 12, y));
    // The release uses the whole pixel w / 12, which can fall a fraction of a pixel short of the
    // move, hence the small tolerance around 0.5.
    EXPECT_NEAR(screen->playback()->currentTime(), 0.5, 0.05);
    ASSERT_NE(screen->playback()->player(), nullptr);
    // This asks QMediaPlayer itself, in milliseconds, not the time the screen shows. A playhead
    // that moved without the player would still leave the position above 3200 here; the margin up
    // to 1500 allows for sound played since the drag.
    EXPECT_LT(screen->playback()->player()->position(), 1500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->playback()->currentTime() > 0.8; }, 4000));
    // Together with the wait above this puts the time between 0.8 and 3.0. Had the player gone on
    // from its old place, it would be past 3.2.
    EXPECT_LT(screen->playback()->currentTime(), 3.0) << "the player went on from the dragged-to place";
    EXPECT_TRUE(screen->playback()->isPlaying());

    // Beyond the trailing edge stops at the end.
    QTest::mousePress(waveform, Qt::LeftButton, {}, QPoint(w / 2, y));
    // The pointer leaves the widget by 80 pixels while the button is held, so the raw position is
    // worth more than 6 seconds and has to be held at the end. The release then comes from the
    // last pixel inside.
    QMouseEvent out(QEvent::MouseMove, QPointF(w + 80, y), waveform->mapToGlobal(QPointF(w + 80, y)), Qt::NoButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(waveform, &out);
    QTest::mouseRelease(waveform, Qt::LeftButton, {}, QPoint(w - 1, y));
    // Pausing first keeps the time still for the check. One pixel short of the edge is still above
    // 5.9 for a strip wider than 60 pixels.
    screen->playback()->pause();
    EXPECT_GE(screen->playback()->currentTime(), 5.9);
    // Moves the playhead to 2.4 of 6 seconds, so the picture shows played and unplayed bars
    // together.
    screen->playback()->seek(2.4);
    test::saveScreenshot(*view, "recording-waveform");
}

// Checks the drawing sums as plain static functions, with no widget and no application, and only
// then builds a view for the state without levels.
TEST(ScrubbableWaveformGeometry, BarsPlayheadAndTimesFollowThePosition) {
    // Bars: width fills the view with gaps of 3, at least 2.5 wide and 6 high.
    const std::vector<float> levels{0.05f, 0.5f, 1.5f, 0.0f};
    // Four bars have three gaps of 3 between them, so each is (409 - 9) / 4 = 100 wide and the
    // second starts at 103.
    const auto bars = ScrubbableWaveformView::bars(levels, 409, 52, 0.0);
    ASSERT_EQ(bars.size(), 4u);
    EXPECT_DOUBLE_EQ(bars[0].rect.width(), 100);
    EXPECT_DOUBLE_EQ(bars[1].rect.left(), 103);
    // Each height is the level times 52: 0.5 gives 26, and 1.5 gives 78, so a level over 1 is not
    // cut to the view. 0.05 would give 2.6 and 0 gives nothing, so both are raised to the minimum
    // of 6.
    const double heights[] = {6, 26, 78, 6};
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(bars[std::size_t(i)].rect.height(), heights[i]) << i;
    EXPECT_DOUBLE_EQ(bars[1].rect.center().y(), 26) << "bars are centred on the middle line";

    // Bar i of 4 counts as played once i / 4 has been reached: at 0.5 that is bars 0, 1 and 2, and
    // at 0.0 the first bar already counts. A negative progress plays none, and one above 1 plays
    // no more than four.
    const struct {
        double progress;
        int played;
        double playheadX;
    } positions[] = {{0.0, 1, 0}, {0.5, 3, 204.5}, {1.0, 4, 407}, {2.0, 4, 407}, {-0.5, 0, 0}};
    for (const auto& c : positions) {
        const auto drawn = ScrubbableWaveformView::bars(levels, 409, 52, c.progress);
        EXPECT_EQ(std::count_if(drawn.begin(), drawn.end(), [](const auto& b) { return b.played; }), c.played)
            << c.progress;
        // The playhead stands at progress times width, 0.5 * 409 = 204.5, but is held inside the
        // view: at the end it stops at 407, which is 2 short of the edge, and below zero it stays
        // at 0.
        EXPECT_DOUBLE_EQ(ScrubbableWaveformView::playhead(409, 52, c.progress).left(), c.playheadX) << c.progress;
    }
    // The line is 6 taller than the 52 high view.
    EXPECT_DOUBLE_EQ(ScrubbableWaveformView::playhead(409, 52, 0.5).height(), 58);

    // Many levels in a narrow view keep the minimum width and spill evenly over both edges.
    const auto narrow = ScrubbableWaveformView::bars(std::vector<float>(100, 0.2f), 100, 52, 0);
    // A hundred bars with 99 gaps of 3 leave less than nothing of 100 for the bars themselves, so
    // the minimum width applies and the row becomes 250 + 297 = 547 wide.
    EXPECT_DOUBLE_EQ(narrow.front().rect.width(), 2.5);
    // What hangs over on the left must equal what hangs over on the right. With a row of 547 in a
    // view of 100 that is 447 in all, or 223.5 on each side.
    EXPECT_DOUBLE_EQ(narrow.front().rect.left(), -(narrow.back().rect.right() - 100));

    // The view is 100 wide and stands for 3 seconds, so 50 gives 1.5. Points outside, -20 and 180,
    // give the nearest end rather than a time outside the recording.
    const struct {
        double x, t;
    } times[] = {{-20, 0}, {0, 0}, {50, 1.5}, {100, 3}, {180, 3}};
    for (const auto& c : times) EXPECT_DOUBLE_EQ(ScrubbableWaveformView::timeAt(c.x, 100, 3), c.t) << c.x;

    // The empty state still scrubs, over the shortest duration.
    test::qtTestApp();
    std::vector<double> heard;
    // Built with no levels, a duration of 0 and a position of 0. The callback collects each time
    // the view asks to seek to, so the test sees what playback would have been told.
    ScrubbableWaveformView empty({}, 0, 0, [&](double t) { heard.push_back(t); });
    empty.resize(200, empty.sizeHint().height());
    EXPECT_EQ(empty.accessibleName(), "No waveform was measured for this recording. Scrubbing still works.");
    EXPECT_FALSE(empty.display().isMeasured());
    QTest::mouseClick(&empty, Qt::LeftButton, {}, QPoint(199, 10));
    QTest::mouseClick(&empty, Qt::LeftButton, {}, QPoint(200, 10));
    ASSERT_EQ(heard.size(), 2u);
    // The second click is at x = 200 in a view 200 wide, the full width, so it yields the whole of
    // the shortest duration, 0.1. The zero passed in is therefore not used as the scale, which
    // would make every point mean the same time.
    EXPECT_DOUBLE_EQ(heard[1], 0.1);
    EXPECT_DOUBLE_EQ(empty.currentTime(), 0.1);
    EXPECT_EQ(WaveformDisplay::measured({0.5f}), WaveformDisplay::measured({0.5f}));
    EXPECT_NE(WaveformDisplay::measured({0.5f}), WaveformDisplay::measured({0.5f, 0.5f}));
    // An empty list of levels is the unmeasured state, not a measured one with no bars, so the two
    // compare equal.
    EXPECT_EQ(WaveformDisplay::unmeasured(), WaveformDisplay::of({}));
}

// The recording is filled so that each section differs in how it treats its text: the summary and
// the section points read Markdown, the decisions are numbered and shown as typed, and the key
// moments get a time in front.
TEST_F(NotesTabTest, TheNotesTabShowsEverySectionInOrderAndKeepsLinksInert) {
    AudioRecordingSession r = add("Planning", 3.0);
    // It holds both kinds of address, a Markdown link and a bare one. The link is reduced to its
    // label, the bare one stays as plain text, and neither may become an anchor. They point at the
    // local machine.
    r.summary = "We **ship** on Friday, see [the plan](https://127.0.0.1:9/plan) and https://127.0.0.1:9/raw.";
    r.keyDecisions = std::vector<std::string>{"Ship **Friday**", "Freeze the API"};
    // The second section has no points on purpose: its title must still appear in its place, with
    // no rows under it.
    r.templateSections = std::vector<TemplateSection>{{Uuid::random(), "Risks", {"The *venue* may move"}},
                                                      {Uuid::random(), "Open questions", {}}};
    r.keyPoints = std::vector<std::string>{"Budget is fine", "Hiring waits"};
    // 75.9 seconds shows as 01:15, so part seconds are dropped and not rounded up. The later
    // moment is stored first and is listed first as well, so the rows keep the stored order and
    // are not sorted by time.
    r.highlights = std::vector<HighlightMoment>{{Uuid::random(), 75.9, "Budget talk", rig.clock.now(), std::nullopt},
                                                {Uuid::random(), 1.2, "Start", rig.clock.now(), std::nullopt}};
    r.summaryWrittenBy = "openai";
    rig.store->update(r);
    RecordingDetailView* screen = openFromFeed();
    ASSERT_NE(screen, nullptr);
    NotesTab* tab = screen->notesTab();
    ASSERT_NE(tab->notesSheet(), nullptr);
    EXPECT_EQ(tab->noNotesCard(), nullptr);

    EXPECT_EQ(tab->summaryView()->plainText(),
              "We ship on Friday, see the plan and https://127.0.0.1:9/raw.");
    EXPECT_TRUE(tab->summaryView()->text().contains("<b>ship</b>"));
    EXPECT_EQ(tab->sectionTitles(),
              QStringList({"Decisions", "Risks", "Open questions", "Discussion highlights", "Key moments"}));
    EXPECT_EQ(tab->rows("Decisions"), QStringList({"1. Ship **Friday**", "2. Freeze the API"}))
        << "decisions are plain text";
    EXPECT_EQ(tab->rows("Risks"), QStringList({"The venue may move"})) << "section points read Markdown";
    EXPECT_TRUE(tab->rows("Open questions").isEmpty());
    EXPECT_EQ(tab->rows("Discussion highlights"), QStringList({"Budget is fine", "Hiring waits"}));
    EXPECT_EQ(tab->rows("Key moments"), QStringList({"01:15 Budget talk", "00:01 Start"}));
    EXPECT_EQ(tab->keyMomentRows()[0]->toolTip(), "Play from 01:15");
    EXPECT_EQ(tab->shownWriter(), QString("OpenAI, on your own key"));
    EXPECT_EQ(tab->templateChip()->accessibleName(), "Template, Weekly sync");
    test::saveScreenshot(*view, "recording-notes-tab");

    // Nothing in the notes opens an address: the text holds no anchor, and clicks across it open nothing.
    // Any address the desktop is asked to open lands in this browser's source instead.
    QTextBrowser catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "setSource");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "setSource");
    // Sweeps each text in steps of 12 pixels, with a plain click across the middle and a Ctrl
    // click near the top, since the spot where an address is drawn depends on the font and the
    // wrapping.
    for (NoteText* text : tab->findChildren<NoteText*>()) {
        EXPECT_FALSE(text->text().contains("<a", Qt::CaseInsensitive)) << text->text().toStdString();
        for (int x = 4; x < text->width(); x += 12) {
            QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(x, text->height() / 2));
            QTest::mouseClick(text, Qt::LeftButton, Qt::ControlModifier, QPoint(x, 6));
        }
    }
    // Anything a click queued has to run while the handlers are still set, or an opened address
    // would miss the catcher.
    settle();
    // The handlers belong to the whole process, so they are taken off again before catcher goes
    // out of scope and before other tests run.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    EXPECT_TRUE(catcher.source().isEmpty()) << catcher.source().toString().toStdString();

    // The writer line follows the stamp exactly.
    const struct {
        std::optional<std::string> stamp;
        std::optional<QString> text;
    } writers[] = {{"claude", "Claude, on your own key"}, {"gemini", "Gemini, on your own key"},
                   {"managed", "nembit managed AI"}, {"extract", "A short extract, written on the device"},
                   {"OpenAI", std::nullopt}, {std::nullopt, std::nullopt}};
    for (const auto& c : writers) EXPECT_EQ(NotesTab::writerText(c.stamp), c.text) << c.stamp.value_or("nil");
}

// Four seconds of audio leave room to play on from 2.0 without reaching the end during the checks.
// The rows stand in stored order, so row 0 is the later moment and row 1 the earlier one.
TEST_F(NotesTabTest, KeyMomentsPlayFromTheirPlaceAndRemovalOnlyAsks) {
    AudioRecordingSession r = add("Moments", 4.0);
    r.highlights = std::vector<HighlightMoment>{{Uuid::random(), 2.0, "Later", rig.clock.now(), std::nullopt},
                                                {Uuid::random(), 1.0, "Earlier", rig.clock.now(), std::nullopt}};
    rig.store->update(r);
    RecordingDetailView* screen = openFromFeed();
    ASSERT_NE(screen, nullptr);
    NotesTab* tab = screen->notesTab();
    ASSERT_EQ(tab->keyMomentRows().size(), 2);

    // Paused: a click seeks and plays.
    tab->keyMomentRows()[0]->click();
    EXPECT_TRUE(screen->playback()->isPlaying());
    // Only a lower limit is checked, because playback is already running on from 2.0.
    EXPECT_GE(screen->playback()->currentTime(), 2.0);
    // Playing: another only moves the playhead.
    tab->keyMomentRows()[1]->click();
    // The second click must not act as a play and pause switch: playback goes on, from 1.0 now.
    EXPECT_TRUE(screen->playback()->isPlaying());
    EXPECT_NEAR(screen->playback()->currentTime(), 1.0, 0.05);
    screen->playback()->pause();

    // The context menu plays, or hands the moment to the screen's confirmation.
    std::unique_ptr<QMenu> menu(tab->keyMomentMenu((*r.highlights)[0], nullptr));
    // The test puts the returned menu into a unique_ptr and so deletes it; the actions listed here
    // belong to the menu and are valid as long as it is. The separator counts, which is why
    // removing is at index 2.
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "Play from 00:02");
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), "Remove key moment\u2026");
    actions[2]->trigger();
    settle();
    // Triggering the action only asks. The screen holds the moment until its alert is answered,
    // and the test that runs the screen's alert goes through with it.
    EXPECT_EQ(rig.store->recording(r.id)->highlights->size(), 2u) << "the moment stays until confirmed";
}

TEST_F(NotesTabTest, WithoutWrittenNotesTheTabOffersToWriteOrTranscribe) {
    AudioRecordingSession r = add("Unwritten");
    // A transcript of spaces and a line break counts as none, so the tab offers to transcribe and
    // not to write notes from nothing.
    r.transcriptText = "  \n";
    rig.store->update(r);
    RecordingDetailView* screen = openFromFeed();
    ASSERT_NE(screen, nullptr);
    NotesTab* tab = screen->notesTab();
    EXPECT_EQ(tab->notesSheet(), nullptr);
    ASSERT_NE(tab->noNotesCard(), nullptr);
    EXPECT_EQ(tab->moreDetailButton(), nullptr) << "no rewrite row without written notes";
    EXPECT_EQ(tab->primaryButton()->text(), "Transcribe and summarise");
    EXPECT_EQ(tab->transcribeMenuButton()->text(), "Transcribe with");
    test::saveScreenshot(*view, "recording-notes-unwritten");

    // A transcript arriving turns the offer into writing the notes.
    r.transcriptText = "Ada: hello.";
    // The summary is taken away because a recording with a transcript and a summary would show its
    // written notes, and the offer tested here would be gone.
    r.summary.reset();
    rig.store->update(r);
    settle();
    EXPECT_EQ(tab->primaryButton()->text(), "Write the notes");
    EXPECT_EQ(tab->transcribeMenuButton()->text(), "Transcribe again with");
}

// Builds the tab directly, with actions that read local variables, so the test decides when the
// screen counts as busy. The variables are declared before the tab and so outlive it, which the
// reference captures need.
TEST_F(NotesTabTest, ControlsFollowTheScreensBusyFlags) {
    AudioRecordingSession written = add("Written");
    AudioRecordingSession unwritten = add("Unwritten");
    unwritten.summary.reset();
    unwritten.transcriptText.reset();
    rig.store->update(unwritten);
    bool applying = true;
    bool transcribing = true;
    int writes = 0;
    NotesTab::Actions actions;
    actions.writeNotesAgain = [&] { ++writes; };
    actions.transcribeAgain = [&] {};
    actions.transcriptionChoices = [] { return std::vector<std::pair<QString, std::function<void()>>>{}; };
    // The tab asks these functions for the state instead of being told about it. Changing a flag
    // therefore shows nothing until refresh() or present() draws the controls again.
    actions.isApplyingTemplate = [&] { return applying; };
    actions.isTranscribing = [&] { return transcribing; };
    DetailPlayback playback;
    NotesTab tab(*rig.store, rig.clock, playback, nullptr, *rig.store->recording(written.id), actions);

    // While the notes are being written: the chip spins without its symbol, and nothing starts a second run.
    EXPECT_FALSE(tab.templateChip()->isEnabled());
    // The spinner is looked for as a progress bar inside the chip; it has to be gone again once
    // the run is over, which is checked after the refresh.
    EXPECT_NE(tab.templateChip()->findChild<QProgressBar*>(), nullptr);
    EXPECT_EQ(tab.writeAgainButton()->text(), "Writing\u2026");
    EXPECT_FALSE(tab.writeAgainButton()->isEnabled());
    EXPECT_FALSE(tab.moreDetailButton()->isEnabled()) << "no model is connected";
    applying = false;
    tab.refresh();
    EXPECT_TRUE(tab.templateChip()->isEnabled());
    EXPECT_EQ(tab.templateChip()->findChild<QProgressBar*>(), nullptr);
    EXPECT_EQ(tab.writeAgainButton()->text(), "Write again");
    tab.writeAgainButton()->click();
    // The button was disabled during the run, so the single write counted here comes from the
    // click after it.
    EXPECT_EQ(writes, 1);

    // Without a transcript, transcribing holds both the button and the menu.
    tab.present(*rig.store->recording(unwritten.id));
    EXPECT_EQ(tab.primaryButton()->text(), "Transcribing\u2026");
    EXPECT_FALSE(tab.primaryButton()->isEnabled());
    EXPECT_FALSE(tab.transcribeMenuButton()->isEnabled());
    // The same tab now shows the other recording, so the summary of the first must not be left
    // behind.
    EXPECT_EQ(tab.summaryView(), nullptr);
    transcribing = false;
    tab.refresh();
    EXPECT_EQ(tab.primaryButton()->text(), "Transcribe and summarise");
    EXPECT_TRUE(tab.primaryButton()->isEnabled());
    EXPECT_TRUE(tab.transcribeMenuButton()->isEnabled());
}

// "Write again" from the keyboard: the notes are drawn again as they are written, and the keyboard
// stays on the button ("Writing…" while they are), not sent on to whatever follows the tab.
TEST_F(NotesTabTest, WriteAgainKeepsTheKeyboardWhileTheNotesAreWritten) {
    NembitKeyboard::install();
    AudioRecordingSession written = add("Written");
    bool writing = false;
    // Declared ahead of the actions because the callback below needs the tab, while the tab needs
    // the actions to be built. It is filled in before any key is pressed, so the callback does not
    // meet the null.
    NotesTab* tab = nullptr;
    NotesTab::Actions actions;
    actions.isWritingNotes = [&] { return writing; };
    // Refreshing here redraws the notes while the pressed button is still handling its own key,
    // and so at the moment when the focus is easiest to lose.
    actions.writeNotesAgain = [&] {
        writing = true;
        tab->refresh();
    };
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    DetailPlayback playback;
    tab = new NotesTab(*rig.store, rig.clock, playback, nullptr, *rig.store->recording(written.id), actions);
    column->addWidget(tab);
    // Gives the focus somewhere to go. Alone in the window, the tab's button might keep it by
    // chance; with a neighbour, a lost focus shows.
    column->addWidget(new QPushButton(QStringLiteral("After the notes")));
    window.show();
    window.activateWindow();
    // A widget receives the keyboard focus only in the active window, so the test stops here if
    // the window does not become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    tab->writeAgainButton()->setFocus(Qt::TabFocusReason);
    // Starts listening after the focus was set, so the names it collects come from what happens
    // during the run and not from the setup.
    test::AccessibleFocusLog told;

    QTest::keyClick(tab->writeAgainButton(), Qt::Key_Space);
    // The run's stages draw the notes again, more than once before the old drawings go.
    tab->refresh();
    settle();
    ASSERT_TRUE(writing);
    // The button is asked for anew each time instead of being kept in a variable, because a redraw
    // can replace the widget.
    EXPECT_EQ(QApplication::focusWidget(), tab->writeAgainButton());
    EXPECT_EQ(tab->writeAgainButton()->text(), QString::fromUtf8("Writing\u2026"));
    const QStringList button{"Write again", QString::fromUtf8("Writing\u2026")};
    ASSERT_FALSE(told.names().isEmpty());
    EXPECT_EQ(told.names().back(), button[1]);
    // The end state alone would not show a detour. If the focus had jumped to "After the notes"
    // and back, that name would be in the log and fail here.
    for (const QString& name : told.names()) EXPECT_TRUE(button.contains(name)) << name.toStdString();

    writing = false;
    // Two redraws in a row again, now for the way back from "Writing…" to "Write again", before
    // anything queued by the first has run.
    tab->refresh();
    tab->refresh();
    settle();
    EXPECT_EQ(QApplication::focusWidget(), tab->writeAgainButton());
    EXPECT_TRUE(tab->writeAgainButton()->isEnabled());
    EXPECT_EQ(told.names().back(), "Write again");
    for (const QString& name : told.names()) EXPECT_TRUE(button.contains(name)) << name.toStdString();
}

// Goes the whole way of a rewrite: the key turns the button on, the request reaches the local
// server, and the reply is stored, stamped and shown. The second half sends a failing reply down
// the same path.
TEST_F(NotesTabTest, TheSummaryIsRewrittenThroughTheModelStandIn) {
    AudioRecordingSession r = add("Rewrite me");
    r.keyDecisions = std::vector<std::string>{"Keep this"};
    rig.store->update(r);
    RecordingDetailView* screen = openFromFeed();
    ASSERT_NE(screen, nullptr);
    NotesTab* tab = screen->notesTab();
    // No key and nobody signed in: both rewrites are off, writing again is not.
    EXPECT_FALSE(tab->moreDetailButton()->isEnabled());
    EXPECT_FALSE(tab->shorterButton()->isEnabled());

    ASSERT_TRUE(connections.setKey("gem-key", AIProvider::gemini));
    connections.setPreferredProvider(AIProvider::gemini);
    settle();
    // The \n inside this raw string is a JSON escape, so the parsed summary holds a real line
    // break, as the check on the saved text expects.
    std::string reply = R"({"candidates":[{"content":{"parts":[{"text":"- Ship Friday\n- Freeze API"}]}}]})";
    int status = 200;
    // The handler captures reply and status by reference, so the test can change the next answer
    // without a new handler. It changes them only between requests, when no request is reading
    // them.
    ai.peer.server().Post(R"(/v1beta/models/.*)", [&](const httplib::Request& in, httplib::Response& out) {
        ai.seen.add(in);
        out.status = status;
        out.set_content(reply, "application/json");
    });
    // The key saved in the settings turns the rewrite on in the open screen.
    ASSERT_TRUE(tab->shorterButton()->isEnabled());
    tab->shorterButton()->click();
    // The flag is already up when the click returns, before any reply, so a second click has no
    // gap to slip through.
    EXPECT_TRUE(screen->summaryRewrite()->isRewriting());
    EXPECT_FALSE(tab->moreDetailButton()->isEnabled()) << "no second rewrite while one runs";
    // The result comes back through ai.main, which runs only when drained. Waiting without the
    // drain would time out, even with the reply long received.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        ai.main.drain();
        return !screen->summaryRewrite()->isRewriting();
    }, 10000));
    settle();
    // Looked up again after the rewrite, because r is the test's own copy and still holds the old
    // summary.
    const AudioRecordingSession* saved = rig.store->recording(r.id);
    EXPECT_EQ(saved->summary, "- Ship Friday\n- Freeze API");
    EXPECT_EQ(saved->summaryWrittenBy, "gemini");
    // A rewrite replaces the summary and its stamp and leaves the other notes alone.
    EXPECT_EQ(saved->keyDecisions, std::vector<std::string>{"Keep this"});
    ASSERT_TRUE(screen->toast().has_value());
    EXPECT_EQ(*screen->toast(), (Toast{"Summary updated.", Toast::Kind::success}));
    const auto body = nlohmann::json::parse(ai.seen.last().body);
    // The old summary goes as the message, while the instruction and the transcript go in the
    // system part. Mixing them up would still give a reply, so both are checked in the request
    // that was sent.
    EXPECT_EQ(body["contents"][0]["parts"][0]["text"], "We agreed to ship on Friday.");
    EXPECT_EQ(body["systemInstruction"]["parts"][0]["text"],
              "Rewrite the meeting summary below following this instruction: Make the summary shorter and more "
              "concise in 3 to 5 bullet points.\nKeep facts grounded in the transcript.\n\nTranscript:\n"
              "Ada: Shall we ship on Friday? Bob: Yes.");
    EXPECT_EQ(screen->notesTab()->summaryView()->plainText(), "- Ship Friday\n- Freeze API");

    // A failed request says so, saves nothing and frees the buttons.
    status = 500;
    reply = R"({"error":{"message":"overloaded"}})";
    screen->notesTab()->moreDetailButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        ai.main.drain();
        return !screen->summaryRewrite()->isRewriting();
    }, 10000));
    settle();
    ASSERT_TRUE(screen->toast().has_value());
    EXPECT_EQ(screen->toast()->kind, Toast::Kind::failure);
    EXPECT_TRUE(screen->toast()->message.starts_with("The summary was not rewritten: ")) << screen->toast()->message;
    // Still the text from the first rewrite: a failure must not empty or overwrite it.
    EXPECT_EQ(rig.store->recording(r.id)->summary, "- Ship Friday\n- Freeze API");
    EXPECT_TRUE(screen->notesTab()->moreDetailButton()->isEnabled());
}

// Uses SummaryRewrite without a screen, so that the test can destroy it at a chosen moment,
// between the request and its reply.
TEST_F(NotesTabTest, ARewriteOnTheManagedAIIsStampedAndOutlivesItsScreen) {
    AudioRecordingSession r = add("Managed");
    // No key is saved in this test, so the signed-in account is what makes canRewrite() true and
    // sends the request to the managed AI instead of a provider.
    ai.account.signedIn = true;
    ai.account.token = "tok";
    ai.account.base = ai.peer.baseUrl() + "/";
    ai.account.providers = std::vector<std::string>{"claude"};
    ai.answer("/chat", 200, R"({"reply":"Shorter notes."})");
    std::vector<Toast> toasts;
    auto rewrite = std::make_unique<SummaryRewrite>(
        SummaryRewrite::Services{*rig.store, connections, ai.engine, [] { return true; }},
        [&](Toast t) { toasts.push_back(t); });
    ASSERT_TRUE(rewrite->canRewrite());
    // This returns before the reply has been handled, because the answer has to pass through
    // ai.main and nothing has drained it yet.
    rewrite->rewrite(SummaryRewrite::Instruction::moreDetail, r);
    // The screen closes before the reply: the store still takes it, the closed view hears nothing.
    rewrite.reset();
    // The rewrite object is gone, so there is no flag to wait on; the store is watched instead.
    // The work in flight must therefore hold what it needs without pointing back at the closed
    // object.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        ai.main.drain();
        return rig.store->recording(r.id)->summary == "Shorter notes.";
    }, 10000));
    EXPECT_EQ(rig.store->recording(r.id)->summaryWrittenBy, "managed");
    // The callback would write into this list, so an empty list shows it was not called after the
    // rewrite was destroyed.
    EXPECT_TRUE(toasts.empty());
    EXPECT_EQ(nlohmann::json::parse(ai.seen.last().body)["system"],
              SummaryRewrite::systemPrompt(SummaryRewrite::Instruction::moreDetail, r));
}

// Follows one card through adding by button, drop and paste, and then through removal. The number
// of stored names is carried from step to step: 1, 2, still 2 after the fake, then 4, and none at
// the end.
TEST_F(NotesTabTest, PhotosAreCopiedIntoTheLibraryAndOnlyLocalImagesAreTaken) {
    AudioRecordingSession r = add("Whiteboard");
    RecordingDetailView* screen = openFromFeed();
    ASSERT_NE(screen, nullptr);
    DetailNotesCard* card = screen->notesTab()->notesCard();
    EXPECT_TRUE(card->emptyText()->isVisible());

    // "Add photo…": the chosen file is copied in as JPEG and listed; the original stays as it was.
    const auto original = picture("board.png", {120, 60});
    const std::string before = fileBytes(original);
    // Replaces the file dialog, which would otherwise wait for a person, with a function that
    // returns the chosen path at once.
    card->setChooseFiles([&](QWidget*) { return QStringList{QString::fromStdString(original.string())}; });
    card->addButton()->click();
    settle();
    const AudioRecordingSession* saved = rig.store->recording(r.id);
    ASSERT_TRUE(saved->attachmentFileNames.has_value());
    ASSERT_EQ(saved->attachmentFileNames->size(), 1u);
    const std::string name = saved->attachmentFileNames->front();
    EXPECT_TRUE(name.starts_with("att_") && name.ends_with(".jpg")) << name;
    // The name is "att_", the clock's whole seconds, one separator, six more characters and
    // ".jpg". With ten digits of seconds that is 4 + 10 + 1 + 6 + 4 = 25.
    EXPECT_EQ(name.size(), std::string("att_").size() + std::to_string(std::llround(rig.clock.now().unixSeconds())).size() + 1 + 6 + 4);
    const auto copy = attachments() / name;
    // The ending alone would not prove that the PNG was converted, so the reader is asked what the
    // file holds.
    EXPECT_EQ(QImageReader(QString::fromStdString(copy.string())).format(), "jpeg");
    EXPECT_EQ(QImage(QString::fromStdString(copy.string())).size(), QSize(120, 60));
    EXPECT_EQ(fileBytes(original), before);
    EXPECT_EQ(*screen->toast(), (Toast{"Added the photo.", Toast::Kind::success}));
    ASSERT_EQ(card->thumbnails().size(), 1);
    EXPECT_EQ(card->thumbnails()[0]->size(), QSize(96, 96));
    EXPECT_FALSE(card->emptyText()->isVisible());
    test::saveScreenshot(*view, "recording-notes-photos");

    // Only local files named as images are taken; nothing else is fetched, kept or said.
    const auto text = rig.dir.path() / "notes.txt";
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before it is dropped.
    std::ofstream(text) << "not a picture";
    // Clears the earlier "Added the photo.", so that the missing toast below really means nothing
    // was said about the refused files.
    screen->setToast(std::nullopt);
    const QList<QUrl> refused{QUrl::fromLocalFile(QString::fromStdString(text.string())),
                              QUrl(QStringLiteral("https://127.0.0.1:9/photo.png")),
                              QUrl(QStringLiteral("http://127.0.0.1:9/photo.jpg"))};
    // False means that nothing in the drop was taken. The answer is given from the addresses
    // alone: a local text file and two web addresses, though both of those end like images.
    EXPECT_FALSE(card->acceptDrop(refused));
    settle();
    EXPECT_EQ(rig.store->recording(r.id)->attachmentFileNames->size(), 1u);
    EXPECT_EQ(screen->toast(), std::nullopt);

    // Pasted into the notes field, files go the same way: refused ones add nothing and leave no address behind.
    auto* clip = new QMimeData;
    clip->setUrls(refused);
    // The clipboard takes over the mime data, so the test must neither delete nor reuse it, and
    // the second paste makes a new object.
    QGuiApplication::clipboard()->setMimeData(clip);
    card->notesField()->setFocus();
    QTest::keySequence(card->notesField(), QKeySequence::Paste);
    settle();
    // An ordinary paste of addresses into a text field would insert them as text, so an empty
    // field shows that the card handled the paste itself.
    EXPECT_EQ(card->notesField()->toPlainText(), "");
    EXPECT_EQ(rig.store->recording(r.id)->attachmentFileNames->size(), 1u);
    auto* image = new QMimeData;
    image->setUrls({QUrl::fromLocalFile(QString::fromStdString(picture("pasted.png").string()))});
    QGuiApplication::clipboard()->setMimeData(image);
    QTest::keySequence(card->notesField(), QKeySequence::Paste);
    settle();
    EXPECT_EQ(rig.store->recording(r.id)->attachmentFileNames->size(), 2u);
    EXPECT_EQ(card->notesField()->toPlainText(), "");
    screen->setToast(std::nullopt);

    // Named as an image but not one: checked before it is kept.
    const auto fake = rig.dir.path() / "fake.png";
    std::ofstream(fake) << "<html>not an image</html>";
    // True even though the file is no image: the drop is accepted by its name, and the content is
    // checked afterwards, which is why the failure comes as a toast.
    EXPECT_TRUE(card->acceptDrop({QUrl::fromLocalFile(QString::fromStdString(fake.string()))}));
    settle();
    EXPECT_EQ(*screen->toast(), (Toast{"Could not add that image.", Toast::Kind::failure}));
    EXPECT_EQ(rig.store->recording(r.id)->attachmentFileNames->size(), 2u);

    // Three dropped, one unreadable: two are added, in drop order.
    card->acceptDrop({QUrl::fromLocalFile(QString::fromStdString(picture("a.jpg").string())),
                      QUrl::fromLocalFile(QString::fromStdString(fake.string())),
                      QUrl::fromLocalFile(QString::fromStdString(picture("b.bmp").string()))});
    settle();
    // One unreadable file does not stop the others, and the message counts only what was added:
    // two of three, on top of the two already stored.
    EXPECT_EQ(*screen->toast(), (Toast{"Added 2 photos.", Toast::Kind::success}));
    EXPECT_EQ(rig.store->recording(r.id)->attachmentFileNames->size(), 4u);
    ASSERT_EQ(card->thumbnails().size(), 4);

    // Removing asks first; Cancel keeps it, Remove deletes the file and the name.
    const std::vector<std::string> names = *rig.store->recording(r.id)->attachmentFileNames;
    // Walks over a copy of the names, since each removal changes the stored list that a direct
    // loop would be reading.
    for (const auto& each : names) {
        card->askToRemovePhoto(each);
        ASSERT_NE(card->removalAlert(), nullptr);
        EXPECT_EQ(card->removalAlert()->informativeText(),
                  "The photo is deleted from this computer. It cannot be undone.");
        QPushButton* remove = nullptr;
        // The button is found by its label because the alert offers others as well; the ASSERT
        // after the loop stops the test if the label has changed.
        for (QAbstractButton* b : card->removalAlert()->buttons())
            if (b->text() == "Remove") remove = qobject_cast<QPushButton*>(b);
        ASSERT_NE(remove, nullptr);
        remove->click();
        settle();
        EXPECT_FALSE(std::filesystem::exists(attachments() / each));
    }
    // Removing the last photo leaves no list at all, not an empty one, the same state as a
    // recording that never had photos.
    EXPECT_EQ(rig.store->recording(r.id)->attachmentFileNames, std::nullopt);
    EXPECT_EQ(*screen->toast(), (Toast{"Removed the photo.", Toast::Kind::success}));
    EXPECT_TRUE(card->emptyText()->isVisible());
}

// The save waits on the rig's clock, so time moves only where the test advances it. The steps
// place the delay above 0.4 and at most 0.7 seconds after the last key.
TEST_F(NotesTabTest, TypedNotesSaveAfterAPauseAndWhenTheScreenCloses) {
    AudioRecordingSession r = add("Typed");
    RecordingDetailView* screen = openFromFeed();
    ASSERT_NE(screen, nullptr);
    DetailNotesCard* card = screen->notesTab()->notesCard();
    QPlainTextEdit* field = card->notesField();
    field->setFocus();

    // Several keystrokes lead to one save, a moment after the last.
    QTest::keyClicks(field, "Call Ada");
    settle();
    EXPECT_EQ(rig.store->recording(r.id)->userNotes, std::nullopt);
    rig.clock.advance(0.3s);
    QTest::keyClicks(field, " back");
    rig.clock.advance(0.4s);
    // By now 0.7 seconds have passed since the first keys but only 0.4 since the last ones. A
    // timer that was not restarted would have saved already.
    settle();
    EXPECT_EQ(rig.store->recording(r.id)->userNotes, std::nullopt) << "the pause restarts with each key";
    rig.clock.advance(0.3s);
    settle();
    // 0.4 + 0.3 = 0.7 seconds after the last key, the save has run and holds both pieces of
    // typing.
    EXPECT_EQ(rig.store->recording(r.id)->userNotes, "Call Ada back");

    // Spaces alone are kept as typed; an empty field clears the notes.
    field->setPlainText("   ");
    rig.clock.advance(0.7s);
    settle();
    EXPECT_EQ(rig.store->recording(r.id)->userNotes, "   ");
    field->clear();
    rig.clock.advance(0.7s);
    settle();
    EXPECT_EQ(rig.store->recording(r.id)->userNotes, std::nullopt);

    // Text typed just before leaving is kept.
    QTest::keyClicks(field, "Last words");
    // The clock is not advanced after these words, so the waiting save cannot have run by itself;
    // closing the screen has to store the text. From here on only the store is read, not the
    // field.
    screen->backButton()->click();
    settle();
    EXPECT_EQ(rig.store->recording(r.id)->userNotes, "Last words");
}

// Checks the connections between the tab and its screen: what the tab or the header asks for must
// open the right sheet or alert, change the store and come back as a toast.
TEST_F(NotesTabTest, TheScreenRunsTheDateSheetTheMomentAlertAndTheRewriteNote) {
    AudioRecordingSession r = add("Connected", 3.0);
    // Kept as a separate value because the same moment, with the same id, is later handed to the
    // context menu.
    const HighlightMoment moment{Uuid::random(), 1.5, "Decision point", rig.clock.now(), std::nullopt};
    r.highlights = std::vector<HighlightMoment>{moment};
    rig.store->update(r);
    RecordingDetailView* screen = openFromFeed();
    ASSERT_NE(screen, nullptr);

    // The date line opens the date sheet; Save stores the day and says so.
    screen->header()->dateButton()->click();
    settle();
    ASSERT_EQ(screen->sheet(), RecordingDetailView::DetailSheet::date);
    auto* sheet = screen->sheetDialog()->findChild<DetailDateSheet*>();
    ASSERT_NE(sheet, nullptr);
    sheet->datePicker()->setDate(QDate(2026, 2, 1));
    sheet->saveButton()->click();
    settle();
    EXPECT_EQ(screen->sheet(), std::nullopt);
    // The store keeps seconds since 1970, so they are turned into whole milliseconds, with
    // rounding to undo any floating-point remainder, and read in local time, the zone the picked
    // day is compared in.
    const QDateTime saved = QDateTime::fromMSecsSinceEpoch(
        qint64(std::llround(rig.store->recording(r.id)->createdAt.unixSeconds() * 1000)), Qt::LocalTime);
    EXPECT_EQ(saved.date(), QDate(2026, 2, 1));
    EXPECT_EQ(*screen->toast(), (Toast{"Changed the date and time.", Toast::Kind::success}));

    // The copy chip puts the summary on the clipboard and says so.
    screen->notesTab()->copyChip()->click();
    settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "We agreed to ship on Friday.");
    EXPECT_EQ(*screen->toast(), (Toast{"Copied the summary.", Toast::Kind::success}));

    // "Remove key moment…" opens the screen's alert; Remove takes the moment off.
    std::unique_ptr<QMenu> menu(screen->notesTab()->keyMomentMenu(moment, nullptr));
    menu->actions()[2]->trigger();
    settle();
    // The screen remembers which moment is to go while the alert is open; nothing has left the
    // store yet.
    EXPECT_EQ(screen->removingMoment().has_value(), true);
    ASSERT_NE(screen->momentAlert(), nullptr);
    for (QAbstractButton* b : screen->momentAlert()->buttons())
        if (b->text() == "Remove") b->click();
    settle();
    const auto& left = rig.store->recording(r.id)->highlights;
    // Either form is accepted here, no list or an empty one; what counts is that the moment is
    // gone from the store and from the rows.
    EXPECT_TRUE(!left || left->empty());
    EXPECT_TRUE(screen->notesTab()->keyMomentRows().isEmpty());

    // While a rewrite runs, the frame says so and the flag holds the buttons.
    ASSERT_TRUE(connections.setKey("gem-key", AIProvider::gemini));
    ai.peer.server().Post(R"(/v1beta/models/.*)", [](const httplib::Request&, httplib::Response& out) {
        out.set_content(R"({"candidates":[{"content":{"parts":[{"text":"More."}]}}]})", "application/json");
    });
    // The key was saved just above without settling the screen, so the tab is told to look again
    // before its button is clicked.
    screen->notesTab()->refresh();
    screen->notesTab()->moreDetailButton()->click();
    // Checked straight after the click, with no draining in between, so the reply cannot have been
    // handled and the run is still open.
    EXPECT_TRUE(screen->isRewriting());
    EXPECT_EQ(screen->progressNote(), QString("Rewriting the summary\u2026"));
    EXPECT_FALSE(screen->notesTab()->moreDetailButton()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        ai.main.drain();
        return !screen->isRewriting();
    }, 10000));
    settle();
    EXPECT_EQ(rig.store->recording(r.id)->summary, "More.");
    EXPECT_TRUE(screen->notesTab()->moreDetailButton()->isEnabled());
}

// The blocks build on each other: the count of dismissals goes on through them, and the last one
// opens with the time that the third has saved.
TEST_F(NotesTabTest, TheDateSheetHandsBackTheChosenDayAndTime) {
    QApplication::setApplicationName("nembit");
    // The 15 seconds are there on purpose. The time picker shows 09:30 without them, so the later
    // checks can tell whether they were kept or lost.
    const Date start = Date::fromUnixSeconds(QDateTime(QDate(2026, 3, 14), QTime(9, 30, 15), Qt::LocalTime)
                                                 .toMSecsSinceEpoch() / 1000.0);
    AudioRecordingSession r = add("Dated");
    r.createdAt = start;
    rig.store->update(r);
    // What the screen's handler does with the date: it goes into the store's current copy.
    auto saveDate = [&](Date date) {
        // Starts from the store's copy and not from r, which may be out of date, so saving a date
        // does not put older values back into the other fields.
        AudioRecordingSession copy = *rig.store->recording(r.id);
        copy.createdAt = date;
        rig.store->update(copy);
    };

    int dismissed = 0;
    auto dismiss = [&] { ++dismissed; };
    {   // Saving untouched hands back the opening value.
        DetailDateSheet sheet(start, saveDate, dismiss);
        sheet.show();
        sheet.saveButton()->click();
        // Compared exactly, with no tolerance: passing through the two pickers must not shift the
        // value or drop its seconds.
        EXPECT_EQ(rig.store->recording(r.id)->createdAt, start);
        EXPECT_EQ(dismissed, 1);
    }
    {   // Escape saves nothing.
        DetailDateSheet sheet(start, saveDate, dismiss);
        sheet.show();
        sheet.datePicker()->setDate(QDate(2025, 1, 2));
        // The key goes to the date picker, which has just been changed, and not to the sheet, so
        // it also shows that the field does not swallow Escape.
        QTest::keyClick(sheet.datePicker(), Qt::Key_Escape);
        EXPECT_EQ(dismissed, 2);
        EXPECT_EQ(rig.store->recording(r.id)->createdAt, start);
    }
    {   // Changing only the time keeps the day; Return saves.
        DetailDateSheet sheet(start, saveDate, dismiss);
        sheet.show();
        EXPECT_EQ(sheet.datePicker()->text(), "14/03/2026");
        EXPECT_EQ(sheet.timePicker()->text(), "09:30");
        // The time set here has no seconds, yet 17:05:15 is expected below: the hours and minutes
        // come from the picker and the seconds from the opening value.
        sheet.timePicker()->setTime(QTime(17, 5));
        QTest::keyClick(sheet.timePicker(), Qt::Key_Return);
        EXPECT_EQ(dismissed, 3);
        const QDateTime saved = QDateTime::fromMSecsSinceEpoch(
            qint64(std::llround(rig.store->recording(r.id)->createdAt.unixSeconds() * 1000)), Qt::LocalTime);
        EXPECT_EQ(saved.date(), QDate(2026, 3, 14));
        EXPECT_EQ(saved.time(), QTime(17, 5, 15));
    }
    {   // Changing only the day keeps the hours and minutes.
        // Opens with the 17:05:15 stored by the block before, so the check that follows covers the
        // seconds as well as the hours and minutes.
        DetailDateSheet sheet(rig.store->recording(r.id)->createdAt, saveDate, dismiss);
        sheet.show();
        sheet.datePicker()->setDate(QDate(2026, 2, 1));
        test::saveScreenshot(sheet, "recording-date-sheet");
        sheet.saveButton()->click();
        const QDateTime saved = QDateTime::fromMSecsSinceEpoch(
            qint64(std::llround(rig.store->recording(r.id)->createdAt.unixSeconds() * 1000)), Qt::LocalTime);
        EXPECT_EQ(saved.date(), QDate(2026, 2, 1));
        EXPECT_EQ(saved.time(), QTime(17, 5, 15));
    }
}

} // namespace
} // namespace nembit

