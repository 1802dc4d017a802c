// The main window's library screens driven against a real store in a
// temporary library: the feed, client folders, the to-dos and the back-up.
#include "ui/main/MainView.h"

#include "../capture/CaptureScreenshot.h"
#include "TestLibraryServices.h"
#include "account/NembitAccount.h"
#include "account/ReminderFollower.h"
#include "base/AppPaths.h"
#include "base/Executor.h"
#include "base/SaveProblems.h"
#include "base/SaveRetry.h"
#include "app/Reachability.h"
#include "library/ClientFolderStore.h"
#include "library/MemoryTranscriptionQueueLedger.h"
#include "library/NotesSearch.h"
#include "support/ScriptedTranscriptionWork.h"
#include "transcription/TranscriptionQueueWording.h"
#include "library/RecordingStore.h"
#include "platform/calendar/VdirCalendarStore.h"
#include "support/AccessibleFocusLog.h"
#include "support/ArchivedPlayback.h"
#include "support/CaptureCoordinatorRig.h"
#include "support/FakeCaptureProvider.h"
#include "support/FileSizeLimit.h"
#include "support/FirstFrame.h"
#include "support/FocusCycle.h"
#include "support/QtTestApp.h"
#include "support/TestEnvironment.h"
#include "support/ShownWords.h"
#include "support/SmallestWindow.h"
#include "support/WidgetFit.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitChatThinking.h"
#include "ui/kit/NembitFocusRing.h"
#include "ui/kit/NembitKeyboard.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitSearchField.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitToastView.h"
#include "ui/main/FeedBackup.h"
#include "ui/main/ClientFolderSheets.h"
#include "ui/main/HomeFeedView.h"
#include "ui/main/ImportProgress.h"
#include "ui/main/UnsavedNotice.h"
#include "ui/main/NoteRow.h"
#include "ui/main/PreviewPlayer.h"
#include "ui/main/ReminderFollowNotice.h"
#include "ui/main/ScreenParts.h"
#include "ui/main/Sidebar.h"
#include "ui/main/TodosView.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QUrl>
#include <QUrlQuery>

#include <fstream>
#include <future>

namespace nembit {
namespace {

namespace fs = std::filesystem;

// The archive's uploader as the real one behaves about files: a missing or
// empty audio file fails that recording with its sentence.
class FileCheckingArchive final : public CloudflareR2Uploader {
public:
    std::vector<Uuid> uploaded;
    void upload(Request request, Completion done) override {
        std::error_code error;
        const bool present = fs::exists(request.file, error) && fs::file_size(request.file, error) > 0;
        if (present) uploaded.push_back(request.recordingId);
        const std::string path = "users/u/" + request.recordingId.toString() + ".nsa";
        Executor::main().post([present, path, done] {
            if (present) done({path, ArchiveCopyKind::compressed}, nullptr);
            else done({}, std::make_exception_ptr(Error("The recording's audio is no longer on this computer.")));
        });
    }
    void deleteFromService(Uuid, std::string, std::string, DeleteCompletion) override {}
};

QAction* action(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions()) {
        if (a->text() == text) return a;
        if (a->menu())
            if (QAction* inner = action(a->menu(), text)) return inner;
    }
    return nullptr;
}

QStringList texts(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) out << a->text();
    return out;
}

using test::FirstFrame;
using test::PaintWatch;
using test::shownOnScreen;

class LibraryScreensTest : public ::testing::Test {
protected:
    LibraryScreensTest() { test::qtTestApp(); }
    void TearDown() override {
        view.reset();
        settle();
    }

    LibraryServices services() {
        LibraryServices s = test::libraryServices(rig, folders, archive);
        unsaved.watch(rig.store->saveRetry());
        unsaved.watch(folders.saveRetry());
        s.unsaved = &unsaved;
        if (foldOn) s.background = foldOn;
        if (searchOn) s.search = searchOn;
        s.serviceAddress = "https://127.0.0.1:9";
        s.syncOn = [] { return false; };
        s.syncCard = [this](std::function<void()> done) {
            ++cardSyncs;
            Executor::main().post(std::move(done));
        };
        s.archiveHolds = [this](const AudioRecordingSession&) { return archiveHolds; };
        s.downloadArchived = [this](const AudioRecordingSession& r,
                                    std::function<void(std::optional<FeedPreview::ArchiveFailure>)> done) {
            if (download) download(r, std::move(done));
        };
        s.addReminders = [this](std::vector<ActionItem> items, std::string list,
                                std::function<void(std::optional<CalendarManager::RemindersSent>,
                                                   std::optional<CalendarManager::ReminderList>, std::string)> done) {
            reminders = items;
            reminderList = list;
            // As the bridge counts a first send: a done to-do never becomes a reminder of its own.
            const int n = int(std::count_if(items.begin(), items.end(), [](const ActionItem& i) { return !i.isCompleted; }));
            const auto sent = reminderAnswer.value_or(CalendarManager::RemindersSent{n, 0, 0});
            Executor::main().post([done, sent, list] {
                done(sent, CalendarManager::ReminderList{list, "/calendars/" + list}, {});
            });
        };
        s.reminderFollower = followerForTest;
        s.openWindow = [this](const QString& id) { opened << id; };
        s.openURL = [this](const QUrl& url) {
            openedUrls.push_back(url);
            return mailOpens;
        };
        s.reachability = reachability;
        s.queue = queueForTest;
        s.archivedAudio = archivedAudio;
        return s;
    }

    void open(std::optional<NavigationItem> selection = NavigationItem::home()) {
        view = std::make_unique<MainView>(services(), selection);
        view->resize(1180, 760);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        settle();
    }

    // The app's start: the window opens while the index is read on `background`.
    void openWhileLoading(ManualExecutor& background) {
        rig.store = std::make_unique<RecordingStore>(AppPaths::underRoot(rig.dir.path()), rig.clock, rig.defaults,
                                                     background, main.executor());
        rig.rebuild(rig.mic);
        open();
    }

    void settle() {
        for (int i = 0; i < 4; ++i) {
            main.drain();
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // A recording with a real audio file in the library, made `hoursAgo` before now.
    AudioRecordingSession add(const std::string& title, double hoursAgo = 0, double seconds = 1) {
        AudioRecordingSession r;
        r.id = Uuid::random();
        r.title = title;
        r.createdAt = rig.clock.now().adding(-hoursAgo * 3600);
        r.duration = seconds;
        r.category = "Meeting";
        r.sourceDeviceName = "Microphone";
        r.localAudioURL = rig.writeCapture(r.id.toString() + ".wav", std::min(seconds, 1.0));
        r.sampleRate = 16000;
        r.channelCount = 1;
        EXPECT_TRUE(rig.store->add(r));
        return r;
    }

    HomeFeedView* feed() { return view->feed(); }

    // As the Import command does: the file panel opens on the screen shown, and these files are chosen.
    void chooseImports(const std::vector<std::string>& names) {
        rig.coordinator().setShowingFileImporter(true);
        settle();
        ASSERT_NE(view->fileImporter(), nullptr);
        QStringList files;
        for (const std::string& name : names) files << QString::fromStdString(rig.writeCapture(name, 1).string());
        Q_EMIT view->fileImporter()->filesSelected(files);
        view->fileImporter()->reject();
        settle();
    }
    // The import held longest ends.
    void endHeldImportNow() {
        ASSERT_FALSE(rig.heldImports.empty());
        auto ending = std::move(rig.heldImports.front());
        rig.heldImports.erase(rig.heldImports.begin());
        ending();
        settle();
    }

    // Until a search has looked through every text, a slice a turn, and what it shows is settled.
    void settleSearch(HomeFeedView* searched) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                main.drain();
                return !searched->searchingState()->isVisible();
            },
            20000));
        settle();
    }

    // Until a search has its whole answer, even while the one before stays on screen, and that is settled.
    void settleAnswer() {
        settle();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                main.drain();
                return !feed()->model().searching() && !feed()->searchingState()->isVisible();
            },
            20000));
        settle();
    }

    // The titles of the rows on screen.
    QStringList shownTitles() {
        QStringList titles;
        for (NoteRow* row : feed()->rows())
            if (row->isVisible()) titles << row->titleView()->plainText();
        return titles;
    }

    // Types "kickoff" while the library is read, then lets the list and the details come in: what every frame
    // showed in the list's place from the list's first frame on, each change once. The feed searches texts
    // not folded yet for `slice` a turn.
    QStringList framesOfASearchTypedWhileTheLibraryIsRead(std::chrono::nanoseconds slice, Executor* scanning = nullptr) {
        searchOn = scanning;
        const std::string pad = "Notes: ";
        const auto call = add("Weekly call", 2, 60);
        rig.store->modify(call.id, [&](AudioRecordingSession& r) { r.transcriptText = pad + " we moved the kickoff to Friday"; });
        const auto standup = add("Standup", 1, 60);
        rig.store->modify(standup.id, [&](AudioRecordingSession& r) { r.transcriptText = pad + " nothing planned"; });
        add("Kickoff planning", 3, 60);
        ManualExecutor background;
        // The texts wait there to be folded: the search reads them as they are.
        ManualExecutor folding;
        foldOn = &folding;
        openWhileLoading(background);
        feed()->setSearchSlice(slice);
        feed()->searchField()->setText("kickoff");
        settle();
        EXPECT_TRUE(feed()->searchingState()->isVisible());
        EXPECT_FALSE(feed()->emptyState()->isVisible());

        QStringList frames;
        const auto shown = [&] {
            if (feed()->emptyState()->isVisible()) return QStringLiteral("nothing matches");
            if (feed()->searchingState()->isVisible()) return QStringLiteral("searching");
            QStringList titles;
            for (NoteRow* row : feed()->rows())
                if (row->isVisible()) titles << row->titleView()->plainText();
            return titles.join(QStringLiteral(", "));
        };
        PaintWatch log(feed(), [&] {
            if (frames.isEmpty() || frames.back() != shown()) frames << shown();
        });
        EXPECT_TRUE(background.runOne()) << "the list read";
        settleSearch(feed());
        background.drain();
        settleSearch(feed());
        EXPECT_FALSE(feed()->searchingState()->isVisible());
        // Frames of the searching line painted again before the list came add nothing.
        while (frames.size() > 1 && frames.front() == QStringLiteral("searching")) frames.pop_front();
        return frames;
    }

    void showAtTheSmallestWindow() { test::showAtTheSmallestWindow(*view, [this] { settle(); }); }

    test::ManualMain main;
    // Where the feed folds its search texts, when not here.
    Executor* foldOn = nullptr;
    // Where the feed reads the transcripts the library has not taken in yet, when not here.
    Executor* searchOn = nullptr;
    test::CaptureCoordinatorRig rig{main.executor()};
    ClientFolderStore folders{rig.dir.path() / "client_folders_v1.json", rig.clock};
    SaveProblems unsaved;
    FileCheckingArchive archive;
    // Outlives the view that reads it.
    std::optional<test::ArchivedPlayback> archivedPlayback;
    std::unique_ptr<MainView> view;
    int cardSyncs = 0;
    std::vector<ActionItem> reminders;
    std::string reminderList;
    // What the stand-in bridge says a send did; none: that it added each open to-do.
    std::optional<CalendarManager::RemindersSent> reminderAnswer;
    ReminderFollower* followerForTest = nullptr;
    QStringList opened;
    std::vector<QUrl> openedUrls;
    bool mailOpens = true;
    Reachability* reachability = nullptr;
    TranscriptionQueue* queueForTest = nullptr;
    bool archiveHolds = false;
    ArchivedAudio* archivedAudio = nullptr;
    std::function<void(const AudioRecordingSession&, std::function<void(std::optional<FeedPreview::ArchiveFailure>)>)>
        download;
};

// From the keyboard alone: every control a Tab cycle of the feed stops at
// (the sidebar, the search, Filter, the rows, their stars and play buttons)
// is named and shows that it holds the focus; the account's avatar is a
// decoration that screen readers pass over.
TEST_F(LibraryScreensTest, EveryControlOfTheFeedIsNamedAndShowsKeyboardFocus) {
    NembitFocusRing::install();
    add("Budget review", 2, 60);
    add("Design review", 1, 60);
    open();
    const QStringList names = test::expectNamedAndShowingFocus(test::tabCycle(view.get(), [this] { settle(); }));
    for (const QString& control : {QString::fromUtf8(NotesSearch::placeholder.data(), qsizetype(NotesSearch::placeholder.size())), QStringLiteral("Budget review"),
                                   QStringLiteral("Star"), QStringLiteral("Play preview"), QStringLiteral("Settings")})
        EXPECT_TRUE(names.contains(control)) << control.toStdString() << " in " << names.join(", ").toStdString();

    QAccessibleInterface* avatar = QAccessible::queryAccessibleInterface(view->sidebar()->avatar());
    EXPECT_TRUE(avatar->state().invisible);
    EXPECT_EQ(avatar->childCount(), 0);
    EXPECT_FALSE(avatar->state().focusable);
    // The sidebar row of the open screen is the selected one.
    QAccessibleInterface* home = QAccessible::queryAccessibleInterface(view->sidebar()->navigationRows()[0]);
    EXPECT_EQ(home->role(), QAccessible::Button);
    EXPECT_TRUE(home->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(view->sidebar()->navigationRows()[1])->state().selected);
}

TEST_F(LibraryScreensTest, ANewLibraryOpensOnTheFeedsEmptyState) {
    Reachability network{{}};
    network.setStatusIfChanged(NetworkStatus::offline());
    reachability = &network;
    open();
    ASSERT_TRUE(feed()->networkNotice()->isVisible());
    EXPECT_TRUE(feed()->networkNotice()->textView()->plainText().startsWith("No network. This computer keeps recording"));
    ASSERT_NE(feed(), nullptr);
    EXPECT_TRUE(feed()->titleView()->plainText().startsWith("Good "));
    EXPECT_EQ(feed()->emptyTitle()->plainText(), "No recordings yet");
    EXPECT_EQ(feed()->emptyButtons()[0]->text(), "Start a quick dictation");
    EXPECT_EQ(feed()->emptyButtons()[1]->text(), "Record a meeting");
    EXPECT_EQ(feed()->subtitleText(), "0 notes \u00B7 0s \u00B7 On device Nothing sent");
    EXPECT_TRUE(view->sidebar()->clientsHint()->isVisible());
    EXPECT_EQ(view->sidebar()->nameLine()->plainText(), "Not signed in");
    EXPECT_TRUE(view->sidebar()->navigationRows()[0]->isSelected());
    test::saveScreenshot(*view, "feed-empty");

    feed()->emptyButtons()[0]->click();
    EXPECT_EQ(opened, QStringList{"dictation"});
    feed()->emptyButtons()[1]->click();
    settle();
    EXPECT_EQ(view->selection(), NavigationItem::devices());
    view.reset();
}

TEST_F(LibraryScreensTest, WhileTheLibraryIsReadTheFeedSaysSoAndNeverThatItIsEmpty) {
    add("Budget review", 2, 60);
    add("Design review", 1, 60);
    ManualExecutor background;
    openWhileLoading(background);
    EXPECT_FALSE(feed()->emptyState()->isVisible());
    EXPECT_TRUE(feed()->subtitleText().startsWith(QString::fromUtf8("Opening your library\u2026 \u00B7 ")))
        << feed()->subtitleText().toStdString();
    EXPECT_FALSE(feed()->subtitleText().contains(QStringLiteral("0 notes")));
    EXPECT_NE(feed()->emptyTitle()->plainText(), QStringLiteral("No recordings yet"));

    background.drain();
    settle();
    EXPECT_FALSE(feed()->emptyState()->isVisible());
    EXPECT_TRUE(feed()->subtitleText().startsWith(QStringLiteral("2 notes \u00B7 2m \u00B7 "))) << feed()->subtitleText().toStdString();
    EXPECT_EQ(feed()->rows().size(), 2);
}

// The list comes in once and whole: a frame painted as soon as it is made (a
// window exposed, a frame's timer) shows the list and the calendar as they
// stay, day titles included. While the index is read, the search field keeps
// its height instead of taking the list's place.
TEST_F(LibraryScreensTest, TheListAppearsWholeInItsFirstFrame) {
    add("Budget review", 2, 60);
    add("Yesterday's call", 26, 60);
    ManualExecutor background;
    openWhileLoading(background);
    NembitSearchField* search = feed()->searchField();
    const int loadingHeight = search->height();

    ASSERT_TRUE(background.runOne()) << "the list read";
    main.drain();
    // The events posted so far, one pass at a time, until the list is made: what they post in turn
    // comes after a frame could be painted.
    for (int pass = 0; pass < 20 && feed()->rows().isEmpty(); ++pass) QCoreApplication::sendPostedEvents();
    ASSERT_EQ(feed()->rows().size(), 2);
    QWidget* list = feed()->rows()[0]->parentWidget()->parentWidget();
    const QImage firstList = list->grab().toImage();
    const QImage firstCard = feed()->calendarCard()->grab().toImage();

    background.drain();
    settle();
    EXPECT_EQ(feed()->dayTitles(), (QStringList{"Today", "Yesterday"}));
    EXPECT_TRUE(list->grab().toImage() == firstList) << "the list changed after its first frame";
    EXPECT_TRUE(feed()->calendarCard()->grab().toImage() == firstCard) << "the calendar changed after its first frame";
    EXPECT_EQ(loadingHeight, search->height()) << "the search field's height while the index was read";
}

// The list, and the list again when a search is cleared, come on screen whole:
// the frame that first shows them is the one that stays, each row at its own
// height and the scroll bar beside them. What the screen showed is compared,
// not the widgets drawn again later.
TEST_F(LibraryScreensTest, TheListAndAClearedSearchShowOnScreenInTheirFirstFrameAsTheyStay) {
    for (int day = 0; day < 14; ++day) add("Weekly planning " + std::to_string(day), 24.0 * day + 1, 2700);
    ManualExecutor background;
    openWhileLoading(background);
    // Until the rows for the first list are readied, while the library is read.
    settle();
    const auto viewport = [&] { return feed()->rows().front()->parentWidget()->parentWidget(); };
    bool scrollBarShown = false;
    const auto listShown = [&](int rows) {
        if (feed()->rows().size() < rows) return false;
        scrollBarShown = static_cast<QScrollArea*>(viewport()->parentWidget())->verticalScrollBar()->isVisible();
        return true;
    };
    std::optional<FirstFrame> first;
    first.emplace(feed(), feed(), [&] { return listShown(4); });
    ASSERT_TRUE(background.runOne()) << "the list read";
    settle();
    ASSERT_TRUE(first->image()) << "the list was painted";
    EXPECT_TRUE(scrollBarShown) << "the first frame of the list has its scroll bar";
    background.drain();
    settle();
    const QRect area(viewport()->mapTo(feed(), QPoint()), viewport()->size());
    EXPECT_TRUE(first->image()->copy(area) == shownOnScreen(viewport())) << "the list moved after its first frame";

    feed()->searchField()->setText("planning 1");
    settleSearch(feed());
    ASSERT_EQ(feed()->rows().size(), 5) << "1, 10, 11, 12 and 13";
    scrollBarShown = false;
    first.emplace(feed(), feed(), [&] { return listShown(6); });
    feed()->searchField()->setText("");
    settle();
    ASSERT_TRUE(first->image()) << "the cleared search was painted";
    EXPECT_TRUE(scrollBarShown) << "the first frame of the cleared search has its scroll bar";
    settle();
    EXPECT_TRUE(first->image()->copy(area) == shownOnScreen(viewport())) << "the list moved after its first frame";
}

// The rows the first list shows are readied, hidden, while the library is
// read; when the list comes they show and act on its recordings, and nothing
// they were readied with is ever on screen.
TEST_F(LibraryScreensTest, RowsReadiedWhileTheLibraryLoadsShowAndActOnTheRecordingsThatCome) {
    const auto budget = add("Budget review", 2, 125);
    const auto design = add("Design sync", 5, 30);
    const auto call = add("Yesterday's call", 26, 3 * 3600);
    ManualExecutor background;
    openWhileLoading(background);
    ASSERT_TRUE(QTest::qWaitFor([&] { return feed()->findChildren<NoteRow*>().size() >= 3; }, 10000))
        << "rows are readied while the library is read";
    settle();
    const QList<NoteRow*> readied = feed()->findChildren<NoteRow*>();
    for (NoteRow* row : readied) EXPECT_FALSE(row->isVisible()) << "a readied row is not on screen";
    EXPECT_TRUE(feed()->rows().isEmpty());

    ASSERT_TRUE(background.runOne()) << "the list read";
    main.drain();
    for (int pass = 0; pass < 20 && feed()->rows().isEmpty(); ++pass) QCoreApplication::sendPostedEvents();
    const QList<NoteRow*> rows = feed()->rows();
    ASSERT_EQ(rows.size(), 3);
    const std::vector<std::pair<const AudioRecordingSession*, QString>> expected{
        {&budget, "2 min"}, {&design, "30 secs"}, {&call, "3 hr"}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[std::size_t(i)].first->title);
        EXPECT_TRUE(readied.contains(rows[i])) << "the row was made while the library was read";
        EXPECT_TRUE(rows[i]->isVisible());
        EXPECT_EQ(rows[i]->recordingId(), expected[std::size_t(i)].first->id);
        EXPECT_EQ(rows[i]->titleView()->plainText(), QString::fromStdString(expected[std::size_t(i)].first->title));
        EXPECT_TRUE(rows[i]->secondLine().contains(expected[std::size_t(i)].second)) << rows[i]->secondLine().toStdString();
        EXPECT_TRUE(rows[i]->secondLine().contains("Microphone")) << rows[i]->secondLine().toStdString();
        EXPECT_EQ(rows[i]->starButton()->accessibleName(), "Star");
    }
    QWidget* list = rows[0]->parentWidget()->parentWidget();
    const QImage firstList = list->grab().toImage();
    background.drain();
    settle();
    EXPECT_TRUE(list->grab().toImage() == firstList) << "the list changed after its first frame";

    feed()->rows()[1]->starButton()->click();
    settle();
    EXPECT_TRUE(rig.store->recording(design.id)->isStarred);
    EXPECT_FALSE(rig.store->recording(budget.id)->isStarred);
    EXPECT_FALSE(rig.store->recording(call.id)->isStarred);
    feed()->rows()[2]->openButton()->click();
    settle();
    EXPECT_EQ(view->selection(), NavigationItem::recording(call.id));
}

// A search typed while the library is read says it is searching until its
// answer is whole, and never that nothing matches or rows that are not the
// answer: the list's first frame is the answer, what the transcripts say
// included, before their other details are in. Once shown, the answer stays
// while the details come in and the texts are searched again, over several
// turns when each turn searches one.
TEST_F(LibraryScreensTest, ASearchTypedWhileTheLibraryIsReadShowsItsWholeAnswerInTheListsFirstFrame) {
    EXPECT_EQ(framesOfASearchTypedWhileTheLibraryIsRead(std::chrono::milliseconds(4)), QStringList{QStringLiteral("Weekly call, Kickoff planning")});
}

TEST_F(LibraryScreensTest, AWholeAnswerStaysWhileTheTextsAreSearchedAgainOverSeveralTurnsAsTheirDetailsComeIn) {
    EXPECT_EQ(framesOfASearchTypedWhileTheLibraryIsRead(std::chrono::nanoseconds(0)),
              QStringList{QStringLiteral("Weekly call, Kickoff planning")});
}

TEST_F(LibraryScreensTest, ASearchWhoseTranscriptsAreReadOnOtherThreadsShowsItsWholeAnswerInTheListsFirstFrame) {
    ThreadPoolExecutor scanning(2, "test.search");
    EXPECT_EQ(framesOfASearchTypedWhileTheLibraryIsRead(std::chrono::milliseconds(4), &scanning),
              QStringList{QStringLiteral("Weekly call, Kickoff planning")});
}

// The transcripts still to come are read from the index file on the thread
// given for it: until that read is back the feed says it is searching, with
// the list read and every other text searched; then it shows the whole answer
// (recordings with no transcript at all are not waited for).
TEST_F(LibraryScreensTest, ASearchSaysItIsSearchingUntilTheTranscriptsReadElsewhereAreBack) {
    const auto call = add("Weekly call", 2, 60);
    rig.store->modify(call.id, [](AudioRecordingSession& r) { r.transcriptText = "we moved the kickoff to Friday"; });
    add("Kickoff planning", 3, 60);
    add("Standup", 1, 60);
    ManualExecutor background;
    ManualExecutor scanning;
    searchOn = &scanning;
    openWhileLoading(background);
    feed()->searchField()->setText("kickoff");
    settle();
    ASSERT_TRUE(background.runOne()) << "the list read";
    for (int turn = 0; turn < 6; ++turn) settle();
    EXPECT_TRUE(feed()->searchingState()->isVisible());
    EXPECT_FALSE(feed()->emptyState()->isVisible());
    EXPECT_TRUE(feed()->rows().isEmpty() || !feed()->rows().front()->isVisible());
    ASSERT_GT(scanning.pending(), 0u) << "the transcripts wait to be read there";
    scanning.drain();
    settleSearch(feed());
    QStringList shown;
    for (NoteRow* row : feed()->rows())
        if (row->isVisible()) shown << row->titleView()->plainText();
    EXPECT_EQ(shown, (QStringList{"Weekly call", "Kickoff planning"}));
}

// "Searching…" stands at the top of the list's place in every frame it shows in, also where the list stood
// beside it when it was last laid out.
TEST_F(LibraryScreensTest, TheSearchingLineKeepsOnePlaceFromItsFirstFrame) {
    for (int i = 0; i < 30; ++i) {
        const auto r = add("Weekly call " + std::to_string(i), i + 1, 60);
        rig.store->modify(r.id, [&](AudioRecordingSession& s) { s.transcriptText = "we moved the kickoff " + std::to_string(i); });
    }
    // The texts are not folded, so each search looks through them a recording a turn.
    ManualExecutor folding;
    foldOn = &folding;
    open();
    feed()->setSearchSlice(std::chrono::nanoseconds(0));
    QWidget* line = feed()->searchingState()->findChild<NembitText*>();
    ASSERT_NE(line, nullptr);
    std::vector<int> painted;
    PaintWatch frames(feed(), [&] {
        if (line->isVisible()) painted.push_back(line->mapTo(feed(), QPoint()).y());
    });
    QLineEdit* field = feed()->searchField()->field();
    // A search, the whole list back, and another search.
    for (const char* typed : {"k", "", "w"}) {
        SCOPED_TRACE(typed);
        field->setText(QString::fromUtf8(typed));
        settle();
    }
    ASSERT_TRUE(feed()->searchingState()->isVisible());
    const int settled = line->mapTo(feed(), QPoint()).y();
    ASSERT_FALSE(painted.empty());
    for (const int y : painted) EXPECT_EQ(y, settled);
}

// With a thread to fold the search texts on, a search typed before they are
// folded there searches them as they are: the answer is whole at once, the
// long transcript's recording included, and the fold that comes after keeps
// the same rows.
TEST_F(LibraryScreensTest, ASearchBeforeTheTextsAreFoldedElsewhereIsWholeAtOnce) {
    const auto call = add("Weekly call", 2, 60);
    rig.store->modify(call.id, [](AudioRecordingSession& r) { r.transcriptText = std::string(400 << 10, 'x') + " Kickoff"; });
    const auto standup = add("Standup about the kickoff", 1, 60);
    add("Design review", 3, 60);
    ManualExecutor folding;
    LibraryServices s = services();
    s.background = &folding;
    HomeFeedView feed(s, std::nullopt, QStringLiteral("Home"), {});
    feed.resize(1000, 700);
    feed.show();
    settle();
    feed.searchField()->setText("kickoff");
    settleSearch(&feed);
    ASSERT_EQ(feed.rows().size(), 2) << "nothing is folded yet";
    const std::vector<NoteRow*> shown{feed.rows()[0], feed.rows()[1]};
    EXPECT_EQ(shown[0]->recordingId(), standup.id);
    EXPECT_EQ(shown[1]->recordingId(), call.id);

    ASSERT_GT(folding.pending(), 0u) << "the texts wait to be folded there";
    // Room for the copies is made there, then the copies are folded there.
    for (int round = 0; round < 4 && folding.pending() > 0; ++round) {
        folding.drain();
        settle();
    }
    ASSERT_EQ(feed.rows().size(), 2);
    EXPECT_EQ(feed.rows()[0], shown[0]);
    EXPECT_EQ(feed.rows()[1], shown[1]);
    EXPECT_EQ(shown[1]->recordingId(), call.id);
}

// While a search is looked through again after the library changed, the answer on screen is kept only for
// the same query, client and category, each of its rows showing and acting on its recording as it stands:
// a star given shows at once, and a row unstarred under Starred goes. Asked for another category or
// another client's feed, the list says it is searching until that answer is whole.
TEST_F(LibraryScreensTest, AnAnswerKeptWhileItIsSearchedAgainAnswersOnlyWhatIsAsked) {
    const auto acme = *folders.create("Acme", "#4F46E5", std::nullopt, std::nullopt);
    const auto bolt = *folders.create("Bolt", "#EF4444", std::nullopt, std::nullopt);
    const auto review = add("Budget review", 1, 60);
    const auto call = add("Budget call", 2, 60);
    const auto plan = add("Budget plan", 3, 60);
    for (int i = 0; i < 6; ++i) add("Standup " + std::to_string(i), 4 + i, 60);
    rig.store->setClientFolder(review.id, acme.id);
    rig.store->setClientFolder(call.id, acme.id);
    rig.store->setClientFolder(plan.id, bolt.id);
    // The texts wait there to be folded: every search looks through them here, one recording a turn.
    ManualExecutor folding;
    foldOn = &folding;
    open(NavigationItem::folder(acme.id));
    feed()->setSearchSlice(std::chrono::nanoseconds(0));
    feed()->searchField()->setText("budget");
    settleAnswer();
    ASSERT_EQ(shownTitles(), (QStringList{"Budget review", "Budget call"}));
    // One turn of the event loop: what the change posted runs, and the search looks at one recording.
    const auto turn = [&] {
        main.drain();
        QCoreApplication::sendPostedEvents();
    };

    rig.store->toggleStar(review.id);
    turn();
    ASSERT_TRUE(feed()->model().searching()) << "the texts are looked through again";
    EXPECT_EQ(shownTitles(), (QStringList{"Budget review", "Budget call"})) << "the answer stays meanwhile";
    EXPECT_EQ(feed()->row(review.id)->starButton()->accessibleName(), "Unstar") << "its row shows the star at once";
    feed()->setCategory(NotesCategory::starred);
    turn();
    ASSERT_TRUE(feed()->model().searching());
    EXPECT_TRUE(feed()->searchingState()->isVisible()) << "all the notes' answer is not the starred ones'";
    settleAnswer();
    EXPECT_EQ(shownTitles(), QStringList{"Budget review"});

    rig.store->toggleStar(review.id);
    turn();
    ASSERT_TRUE(feed()->model().searching());
    EXPECT_TRUE(shownTitles().isEmpty()) << "unstarred, the row leaves the starred list at once";
    settleAnswer();
    EXPECT_EQ(feed()->emptyTitle()->plainText(), "Nothing matches that");

    feed()->setCategory(NotesCategory::all);
    settleAnswer();
    rig.store->toggleStar(call.id);
    turn();
    ASSERT_TRUE(feed()->model().searching());
    feed()->setFolder(std::nullopt, QStringLiteral("Every note"));
    turn();
    EXPECT_TRUE(feed()->searchingState()->isVisible()) << "Acme's answer is not the whole library's";
    settleAnswer();
    EXPECT_EQ(shownTitles(), (QStringList{"Budget review", "Budget call", "Budget plan"}));
    rig.store->toggleStar(call.id);
    turn();
    ASSERT_TRUE(feed()->model().searching());
    view->setSelection(NavigationItem::folder(bolt.id));
    turn();
    EXPECT_EQ(feed()->titleView()->plainText(), "Bolt");
    EXPECT_TRUE(feed()->searchingState()->isVisible()) << "Bolt's header never stands over Acme's rows";
    EXPECT_TRUE(shownTitles().isEmpty());
    settleAnswer();
    EXPECT_EQ(shownTitles(), QStringList{"Budget plan"});
}

// A recording renamed after the search texts were folded is found by its new name, and no longer by its
// old one, before they are folded again.
TEST_F(LibraryScreensTest, ARecordingRenamedBeforeTheTextsAreFoldedAgainIsFoundByItsNewName) {
    const auto standup = add("Standup", 1, 60);
    add("Design review", 2, 60);
    ManualExecutor folding;
    foldOn = &folding;
    open();
    for (int round = 0; round < 4 && folding.pending() > 0; ++round) {
        folding.drain();
        settle();
    }
    ASSERT_EQ(folding.pending(), 0u) << "the texts are folded";
    feed()->askToRename(*rig.store->recording(standup.id));
    feed()->renameField()->setText("Quarterly budget");
    feed()->renameButton()->click();
    settle();
    ASSERT_EQ(rig.store->recording(standup.id)->title, "Quarterly budget");
    ASSERT_GT(folding.pending(), 0u) << "the texts wait to be folded again";

    feed()->searchField()->setText("quarterly");
    settleAnswer();
    EXPECT_EQ(shownTitles(), QStringList{"Quarterly budget"});
    feed()->searchField()->setText("standup");
    settleAnswer();
    EXPECT_TRUE(feed()->emptyState()->isVisible());
    EXPECT_EQ(feed()->emptyTitle()->plainText(), "Nothing matches that");
}

TEST_F(LibraryScreensTest, TheSignedInNameGreetsAndShowsInTheSidebar) {
    open();
    NembitAccount profile;
    profile.id = "u1";
    profile.email = "ada@example.com";
    profile.fullName = "Ada Lovelace";
    rig.account.storeSession("token", profile);
    settle();
    EXPECT_EQ(view->sidebar()->nameLine()->plainText(), "Ada Lovelace");
    EXPECT_TRUE(feed()->titleView()->plainText().endsWith(", Ada"));
    rig.account.clearSession();
    settle();
    EXPECT_EQ(view->sidebar()->nameLine()->plainText(), "Not signed in");
    EXPECT_FALSE(feed()->titleView()->plainText().contains(","));
}

TEST_F(LibraryScreensTest, FeedGroupsByDaySearchesAndFilters) {
    auto standup = add("Standup", 0.2, 125);
    auto budget = add("Budget review", 0.5, 3725);
    rig.store->modify(budget.id, [](AudioRecordingSession& r) { r.summary = "We agreed the BUDGET for next year"; });
    add("Yesterday's call", 26, 40);
    rig.store->toggleStar(standup.id);
    open();

    EXPECT_EQ(feed()->dayTitles(), (QStringList{"Today", "Yesterday"}));
    ASSERT_EQ(feed()->rows().size(), 3);
    EXPECT_EQ(feed()->rows()[0]->titleView()->plainText(), "Standup");
    EXPECT_TRUE(feed()->rows()[1]->secondLine().contains("1 hr 2 min"));
    EXPECT_TRUE(feed()->rows()[0]->secondLine().endsWith("Microphone"));
    EXPECT_EQ(feed()->rows()[0]->starButton()->accessibleName(), "Unstar");
    EXPECT_EQ(feed()->subtitleText(), "3 notes \u00B7 1.1h \u00B7 On device Nothing sent");
    test::saveScreenshot(*view, "feed-day");

    // A recording being worked on shows its stage instead of the meta line.
    rig.tracker.setStage("Writing the notes\u2026", budget.id);
    settle();
    EXPECT_EQ(feed()->row(budget.id)->secondLine(), "Writing the notes\u2026");
    rig.tracker.clearStage(budget.id);
    settle();

    feed()->searchField()->setText("  budget ");
    settle();
    ASSERT_EQ(feed()->rows().size(), 1);
    EXPECT_EQ(feed()->rows()[0]->recordingId(), budget.id);
    EXPECT_EQ(feed()->subtitleText().left(7), "3 notes") << "the header counts the scope, not the search";
    QMenu* filter = feed()->filterMenu()->menu();
    Q_EMIT filter->aboutToShow();
    EXPECT_EQ(texts(filter), (QStringList{"All (1)", "Meetings (1)", "Technical (0)", "Starred (0)"}));
    test::saveScreenshot(*view, "feed-searching");

    feed()->searchField()->setText("zzz");
    settle();
    EXPECT_EQ(feed()->emptyTitle()->plainText(), "Nothing matches that");
    feed()->searchField()->setText("");
    action(filter, "Starred (0)")->trigger();
    settle();
    ASSERT_EQ(feed()->rows().size(), 1);
    EXPECT_EQ(feed()->filterMenu()->button()->accessibleName(), "Filter: Starred");
    // Unstarring under the starred filter takes the row away at once.
    feed()->rows()[0]->starButton()->click();
    settle();
    EXPECT_EQ(feed()->emptyTitle()->plainText(), "Nothing in this category");
}

// At the smallest window with the sidebar shown, a row's serif title keeps the
// feet of its letters and its time and length stay whole; the title and the
// source give way instead. A recording is named by its time, with the narrow
// space the locale puts before "PM", a character the serif lacks.
TEST_F(LibraryScreensTest, AtTheSmallestWindowRowsShowTheirTitlesTimesAndLengthsWhole) {
    add("Meeting (9:26\u202FPM)", 0.1, 22);
    add("Weekly sync, budget (Q3) \u2014 planning, pricing and hiring", 0.2, 3725);
    open();
    showAtTheSmallestWindow();
    test::saveScreenshot(*view, "feed-smallest-window");
    ASSERT_EQ(feed()->rows().size(), 2);
    for (NoteRow* row : feed()->rows()) {
        NembitText* title = row->titleView();
        if (title->plainText().startsWith("Meeting"))
            EXPECT_EQ(test::glyphsCut(*title, title->plainText(), title->colour()).toStdString(), "");
        else
            EXPECT_EQ(test::inkCut(*title, title->plainText()).toStdString(), "");
        EXPECT_EQ(test::clipping(*title).toStdString(), "");
        // Only the title and the source device's name may be shortened.
        for (NembitText* piece : row->findChildren<NembitText*>()) {
            if (piece == title || !piece->isVisible() || piece->plainText() == "Microphone") continue;
            EXPECT_FALSE(test::cutShort(*piece)) << piece->plainText().toStdString() << " in "
                                                 << row->secondLine().toStdString();
        }
    }
}

// A title in a script the serif lacks is drawn in a fallback face, often a
// taller one: the row shows every glyph whole, not cut at its feet.
TEST_F(LibraryScreensTest, TitlesInOtherScriptsShowWhole) {
    const std::pair<QFontDatabase::WritingSystem, const char*> titles[] = {
        {QFontDatabase::Devanagari, "तिमाही बजट समीक्षा"},
        {QFontDatabase::Thai, "ประชุมงบประมาณ"},
        {QFontDatabase::Arabic, "مراجعة الميزانية"},
        {QFontDatabase::SimplifiedChinese, "第三季度预算审查"},
        {QFontDatabase::Japanese, "第三四半期の予算レビュー"},
    };
    double hoursAgo = 0;
    for (const auto& [script, title] : titles) {
        if (QFontDatabase::families(script).isEmpty())
            GTEST_SKIP() << "no face for " << QFontDatabase::writingSystemName(script).toStdString()
                         << ": scripts/setup.sh installs fonts-noto-core and fonts-noto-cjk";
        add(title, hoursAgo += 0.1, 2);
    }
    open();
    test::saveScreenshot(*view, "feed-other-scripts");
    ASSERT_EQ(feed()->rows().size(), std::size(titles));
    for (NoteRow* row : feed()->rows()) {
        NembitText* title = row->titleView();
        EXPECT_EQ(test::glyphsCut(*title, title->plainText(), title->colour()).toStdString(), "");
    }
}

// The list is filled in again as it changes: a row that showed one recording
// shows the next whole, and its buttons act on the recording it shows.
TEST_F(LibraryScreensTest, ARowGivenAnotherRecordingShowsItAndActsOnIt) {
    const auto archived = add("Archived budget", 1, 60);
    rig.store->modify(archived.id, [](AudioRecordingSession& r) {
        r.isSyncedToR2 = true;
        r.isStarred = true;
    });
    const auto plain = add("Plain standup", 2, 60);
    open();
    ASSERT_EQ(feed()->rows().size(), 2);
    EXPECT_EQ(feed()->rows()[0]->recordingId(), archived.id);
    EXPECT_NE(feed()->rows()[0]->archiveMark(), nullptr);

    feed()->searchField()->setText("standup");
    settle();
    ASSERT_EQ(feed()->rows().size(), 1);
    NoteRow* row = feed()->rows()[0];
    EXPECT_EQ(row->recordingId(), plain.id);
    EXPECT_EQ(row->titleView()->plainText(), "Plain standup");
    EXPECT_EQ(row->openButton()->accessibleName(), "Plain standup");
    EXPECT_EQ(row->archiveMark(), nullptr);
    EXPECT_EQ(row->starButton()->accessibleName(), "Star");
    row->starButton()->click();
    settle();
    EXPECT_TRUE(rig.store->recording(plain.id)->isStarred);
    EXPECT_TRUE(rig.store->recording(archived.id)->isStarred) << "the recording the row showed before is left alone";
    feed()->rows()[0]->openButton()->click();
    settle();
    EXPECT_EQ(view->selection(), NavigationItem::recording(plain.id));
}

// Rows below the view are placed a few per turn after the list's first frame:
// a search typed meanwhile is answered, the list ends whole and in order as it
// is scrolled, and a row placed late opens the recording it shows.
TEST_F(LibraryScreensTest, RowsPlacedAfterTheFirstFrameEndInOrderAndActOnTheirRecordings) {
    std::vector<AudioRecordingSession> all;
    for (int i = 0; i < 40; ++i)
        all.push_back(add((i % 2 ? "Design call " : "Budget call ") + std::to_string(i), i * 1.5, 60));
    open();
    const auto listed = [this] {
        // Scrolled to the end until nothing more is placed.
        for (int pass = 0; pass < 100; ++pass) {
            const auto before = feed()->rows().size();
            QScrollBar* bar = feed()->findChild<QScrollArea*>()->verticalScrollBar();
            bar->setValue(bar->maximum());
            settle();
            if (feed()->rows().size() == before) break;
        }
        std::vector<Uuid> ids;
        for (NoteRow* row : feed()->rows()) ids.push_back(row->recordingId());
        return ids;
    };
    const auto expected = [&](const std::string& word) {
        std::vector<Uuid> ids;
        for (const auto& r : all)
            if (r.title.find(word) != std::string::npos) ids.push_back(r.id);
        return ids;
    };
    ASSERT_LT(feed()->rows().size(), all.size()) << "the rows below the view come later";

    QTest::keyClicks(feed()->searchField()->field(), "budget");
    EXPECT_EQ(listed(), expected("Budget"));
    feed()->searchField()->setText(QString());
    settle();
    EXPECT_EQ(listed(), expected("call"));

    NoteRow* last = feed()->rows().back();
    ASSERT_EQ(last->recordingId(), all.back().id);
    last->openButton()->click();
    settle();
    EXPECT_EQ(view->selection(), NavigationItem::recording(all.back().id));
}

// Rows that look alike, as a weekly meeting recorded at the same time on two
// days does, each act on the recording they show however the list was made
// again: after a search, a deletion above them or a star under the starred
// filter, the row that shows the older one opens, plays, stars and deletes it.
TEST_F(LibraryScreensTest, RowsThatLookAlikeActOnTheRecordingTheyShow) {
    archiveHolds = true;
    std::vector<Uuid> fetched;
    download = [&](const AudioRecordingSession& r, std::function<void(std::optional<FeedPreview::ArchiveFailure>)>) {
        fetched.push_back(r.id);
    };
    struct Twins {
        AudioRecordingSession above, newer, older;
    };
    struct Case {
        const char* name;
        std::function<void(HomeFeedView&, const Twins&)> change;
    } cases[] = {
        {"a search", [](HomeFeedView& feed, const Twins&) { feed.setSearchText("budget"); }},
        {"a deletion above", [this](HomeFeedView&, const Twins& t) { rig.store->deleteRecording(t.above.id); }},
        {"a star", [this](HomeFeedView& feed, const Twins& t) {
             feed.setCategory(NotesCategory::starred);
             settle();
             rig.store->toggleStar(t.newer.id);
         }},
    };
    for (const Case& c : cases)
        for (const bool deleting : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (deleting ? ", delete" : ", open, play and star"));
            for (const auto& r : std::vector(rig.store->recordings())) rig.store->deleteRecording(r.id);
            // Both starred, a week apart at the same minute, the same length and source; of the two, only the
            // older one speaks of the budget, as the recording above them does.
            Twins t{add("Quarterly review", 1, 60), add("Weekly standup", 24 * 7, 60), add("Weekly standup", 24 * 14, 60)};
            for (const auto* twin : {&t.newer, &t.older}) {
                rig.store->toggleStar(twin->id);
                fs::remove(twin->localAudioURL);
            }
            for (const auto* budget : {&t.above, &t.older})
                rig.store->modify(budget->id, [](AudioRecordingSession& r) { r.summary = "The budget is agreed"; });
            std::vector<Uuid> opened;
            HomeFeedView feed(services(), std::nullopt, QStringLiteral("Home"),
                              {[&](const AudioRecordingSession& r) { opened.push_back(r.id); }, {}, {}, {}, {}, {}});
            feed.resize(1000, 700);
            feed.show();
            settle();
            c.change(feed, t);
            settle();
            ASSERT_FALSE(feed.rows().isEmpty());
            NoteRow* row = feed.rows().back();
            ASSERT_EQ(row->titleView()->plainText(), "Weekly standup");
            ASSERT_EQ(feed.dayTitles().back(), QString::fromStdString(HomeFeed::Days().title(
                                                   HomeFeed::Days().startOfDay(t.older.createdAt), rig.clock.now())))
                << "the last row is the older recording's";
            if (!deleting) {
                row->openButton()->click();
                ASSERT_EQ(opened.size(), 1u);
                EXPECT_EQ(opened[0], t.older.id);
                row->playButton()->click();
                ASSERT_FALSE(fetched.empty());
                EXPECT_EQ(fetched.back(), t.older.id);
                EXPECT_EQ(feed.preview()->playingId(), t.older.id);
                feed.preview()->stop();
                const bool newerStarred = rig.store->recording(t.newer.id)->isStarred;
                row->starButton()->click();
                settle();
                EXPECT_FALSE(rig.store->recording(t.older.id)->isStarred);
                EXPECT_EQ(rig.store->recording(t.newer.id)->isStarred, newerStarred);
                continue;
            }
            Q_EMIT row->customContextMenuRequested(QPoint(1, 1));
            QMenu* menu = nullptr;
            for (QMenu* popup : feed.findChildren<QMenu*>())
                if (action(popup, "Delete\u2026")) menu = popup;
            ASSERT_NE(menu, nullptr);
            action(menu, "Delete\u2026")->trigger();
            menu->close();
            settle();
            ASSERT_NE(feed.deleteDialog(), nullptr);
            for (QAbstractButton* button : feed.deleteDialog()->buttons())
                if (button->text() == "Delete") button->click();
            settle();
            EXPECT_EQ(rig.store->recording(t.older.id), nullptr);
            EXPECT_NE(rig.store->recording(t.newer.id), nullptr);
        }
}

TEST_F(LibraryScreensTest, RenameAndDeleteTouchOnlyTheChosenRecording) {
    auto keep = add("Keep me", 1);
    auto doomed = add("Delete me", 2);
    // Each has a photo beside its audio.
    fs::create_directories(rig.dir.path() / "data" / "Documents" / "Attachments");
    for (auto* r : {&keep, &doomed}) {
        const std::string name = "att_1_" + r->id.toString().substr(0, 6) + ".jpg";
        std::ofstream(rig.dir.path() / "data" / "Documents" / "Attachments" / name) << "jpeg";
        rig.store->addAttachmentNames({name}, r->id);
    }
    const auto photo = [&](const AudioRecordingSession& r) {
        return rig.dir.path() / "data" / "Documents" / "Attachments" / ("att_1_" + r.id.toString().substr(0, 6) + ".jpg");
    };
    open();

    QMenu* menu = feed()->rowContextMenu(*rig.store->recording(keep.id));
    EXPECT_EQ(texts(menu), (QStringList{"Open", "Play preview", "Rename\u2026", "Move to client", "Star", "Delete\u2026"}));
    action(menu, "Rename\u2026")->trigger();
    settle();
    ASSERT_NE(feed()->renameDialog(), nullptr);
    feed()->renameField()->setText("   ");
    EXPECT_FALSE(feed()->renameButton()->isEnabled());
    feed()->renameField()->setText("  Kept and renamed  ");
    test::saveScreenshot(*feed()->renameDialog(), "sheet-rename-recording");
    feed()->renameButton()->click();
    settle();
    EXPECT_EQ(rig.store->recording(keep.id)->title, "Kept and renamed");

    action(feed()->rowContextMenu(*rig.store->recording(doomed.id)), "Delete\u2026")->trigger();
    settle();
    QMessageBox* alert = feed()->deleteDialog();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->informativeText().startsWith("\u201CDelete me\u201D goes from this"));
    test::saveScreenshot(*alert, "alert-delete-recording");
    for (QAbstractButton* button : alert->buttons())
        if (button->text() == "Delete") button->click();
    settle();

    ASSERT_EQ(rig.store->recordings().size(), 1u);
    EXPECT_EQ(rig.store->recordings()[0].id, keep.id);
    EXPECT_FALSE(fs::exists(doomed.localAudioURL));
    EXPECT_FALSE(fs::exists(photo(doomed)));
    EXPECT_TRUE(fs::exists(keep.localAudioURL));
    EXPECT_TRUE(fs::exists(photo(keep)));
    // The store reads back from disk the same way.
    RecordingStore reread(AppPaths::underRoot(rig.dir.path()), rig.clock, rig.defaults);
    ASSERT_EQ(reread.recordings().size(), 1u);
    EXPECT_EQ(reread.recordings()[0].title, "Kept and renamed");
}

TEST_F(LibraryScreensTest, ClientsAreCreatedFiledIntoAndDeleted) {
    auto a = add("Kickoff with Acme", 1);
    auto b = add("Internal sync", 2);
    open();
    view->sidebar()->newClientButton()->click();
    settle();
    ClientFolderEditor* editor = view->folderSheet();
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    editor->nameField()->setText("  Acme  ");
    editor->notesField()->setPlainText("Fit-out of the harbour office");
    editor->vocabularyField()->setPlainText("Harbour, , Fitout\nHarbour");
    editor->swatches()[1]->click();
    // A screen reader names each colour as it is called, and hears which one is picked.
    QStringList colours;
    QStringList picked;
    for (QAbstractButton* swatch : editor->swatches()) {
        QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(swatch);
        colours << heard->text(QAccessible::Name);
        if (heard->state().checked) picked << heard->text(QAccessible::Name);
    }
    EXPECT_EQ(colours, (QStringList{"Indigo", "Green", "Cyan", "Amber", "Pink", "Violet", "Red"}));
    EXPECT_EQ(picked, QStringList{"Green"});
    test::saveScreenshot(*editor, "sheet-new-client");
    editor->saveButton()->click();
    settle();

    ASSERT_EQ(folders.folders().size(), 1u);
    const ClientFolder acme = folders.folders()[0];
    EXPECT_EQ(acme.name, "Acme");
    EXPECT_EQ(acme.colourHex, "#10B981");
    EXPECT_EQ(acme.customWords, (std::vector<std::string>{"Harbour", "Fitout", "Harbour"}));
    EXPECT_EQ(view->selection(), NavigationItem::folder(acme.id));
    EXPECT_EQ(rig.coordinator().contextFolderId(), acme.id);
    ASSERT_NE(feed(), nullptr);
    EXPECT_EQ(feed()->titleView()->plainText(), "Acme");
    EXPECT_EQ(feed()->emptyTitle()->plainText(), "Nothing filed here yet");
    ASSERT_NE(feed()->clientHeader()->findChild<NembitText*>("vocabulary"), nullptr);
    EXPECT_EQ(feed()->clientHeader()->findChild<NembitText*>("vocabulary")->plainText(),
              "Vocabulary: Harbour, Fitout, Harbour");

    auto* more = feed()->clientHeader()->findChild<MenuButton*>("moreClient");
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(texts(more->menu()), (QStringList{"Edit client\u2026", "Delete client\u2026"}));
    EXPECT_EQ(more->button()->accessibleName(), "More for Acme");
    feed()->clientHeader()->findChild<NembitButton*>("startProject")->click();
    settle();
    ASSERT_NE(feed()->kickoffSheet(), nullptr);
    feed()->kickoffSheet()->reject();
    // Importing from a client's feed files into that client.
    EXPECT_EQ(feed()->importButton()->toolTip(), "Import an audio file into Acme (Ctrl+I)");
    feed()->importButton()->click();
    settle();
    EXPECT_EQ(rig.coordinator().contextFolderId(), acme.id);
    ASSERT_NE(view->fileImporter(), nullptr);
    view->fileImporter()->reject();
    settle();

    feed()->clientHeader()->findChild<NembitButton*>("addRecordings")->click();
    settle();
    AddRecordingsSheet* sheet = feed()->addRecordingsSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->candidates(), (std::vector<Uuid>{a.id, b.id}));
    EXPECT_EQ(sheet->countText(), "0 chosen");
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    QTest::mouseClick(sheet->rows()[0], Qt::LeftButton);
    settle();
    EXPECT_EQ(sheet->countText(), "1 chosen");
    EXPECT_EQ(sheet->addButton()->text(), "Add recording");
    // A ticked recording hidden by the search is still filed.
    sheet->setSearch("nothing like it");
    EXPECT_EQ(sheet->emptyText(), "Nothing matches that.");
    test::saveScreenshot(*sheet, "sheet-add-recordings");
    QTest::keyClick(sheet, Qt::Key_Return);
    settle();
    EXPECT_EQ(rig.store->recording(a.id)->clientFolderId, acme.id);
    EXPECT_FALSE(rig.store->recording(b.id)->clientFolderId);
    ASSERT_EQ(feed()->rows().size(), 1);
    auto* count = qobject_cast<NembitText*>(view->sidebar()->clientRows()[0]->trailing());
    EXPECT_EQ(count->plainText(), "1");
    EXPECT_EQ(count->colour(), QColor(NembitTheme::onInk())) << "light on the selected row's ink";
    test::saveScreenshot(*view, "feed-client");

    QMenu* rowMenu = feed()->rowContextMenu(*rig.store->recording(a.id));
    EXPECT_NE(action(rowMenu, "Remove from Acme"), nullptr);
    EXPECT_FALSE(action(rowMenu, "Acme")->icon().isNull()) << "the move menu marks the current client";

    // Going home starts a fresh feed whose rows name the client.
    view->sidebar()->navigationRows()[0]->click();
    settle();
    EXPECT_FALSE(rig.coordinator().contextFolderId());
    EXPECT_TRUE(feed()->row(a.id)->secondLine().startsWith("Acme"));

    view->confirmDeleteClient(acme);
    settle();
    ASSERT_NE(view->deleteClientAlert(), nullptr);
    EXPECT_TRUE(view->deleteClientAlert()->informativeText().contains("Acme"));
    test::saveScreenshot(*view->deleteClientAlert(), "alert-delete-client");
    for (QAbstractButton* button : view->deleteClientAlert()->buttons())
        if (button->text() == "Delete client") button->click();
    settle();
    EXPECT_TRUE(folders.folders().empty());
    EXPECT_FALSE(rig.store->recording(a.id)->clientFolderId);
    EXPECT_EQ(rig.store->recordings().size(), 2u);
}

TEST_F(LibraryScreensTest, NavigationKeepsOrResetsTheFeedAsTheWindowMoves) {
    const auto a = *folders.create("Acme", "#4F46E5", std::nullopt, std::nullopt);
    const auto b = *folders.create("Bolt", "#EF4444", std::nullopt, std::nullopt);
    auto recording = add("Design review", 1);
    open(std::nullopt);
    EXPECT_TRUE(view->sidebar()->navigationRows()[0]->isSelected()) << "no selection shows the notes feed";

    view->setSelection(NavigationItem::folder(a.id));
    settle();
    HomeFeedView* clientFeed = feed();
    clientFeed->setSearchText("design");
    view->setSelection(NavigationItem::folder(b.id));
    settle();
    EXPECT_EQ(feed(), clientFeed) << "one client's feed to another's keeps the feed";
    EXPECT_EQ(feed()->searchField()->text(), "design");
    EXPECT_EQ(feed()->titleView()->plainText(), "Bolt");
    EXPECT_EQ(rig.coordinator().contextFolderId(), b.id);

    view->askAboutClient(a);
    settle();
    EXPECT_EQ(view->askFolderId(), a.id);
    EXPECT_EQ(view->selection(), NavigationItem::askNembit());
    EXPECT_FALSE(rig.coordinator().contextFolderId());

    view->openCitedMoment(recording.id, 42);
    settle();
    EXPECT_TRUE(view->citedMoment());
    view->currentScreen()->findChild<NembitButton*>("back")->click();
    settle();
    EXPECT_EQ(view->selection(), NavigationItem::home());
    EXPECT_FALSE(view->citedMoment());
    EXPECT_TRUE(feed()->searchField()->text().isEmpty()) << "home is a fresh feed";

    QTest::keyClick(view.get(), Qt::Key_2, Qt::ControlModifier);
    settle();
    EXPECT_EQ(view->selection(), NavigationItem::todos());
    QTest::keyClick(view.get(), Qt::Key_1, Qt::ControlModifier);
    settle();
    EXPECT_EQ(view->selection(), NavigationItem::home());

    view->toggleSidebar();
    EXPECT_FALSE(view->sidebarShown());
    view->toggleSidebar();
    EXPECT_TRUE(view->sidebarShown());

    // Record from the toolbar goes to the record screen; Stop leaves the screen where it is.
    view->setSelection(NavigationItem::todos());
    view->recordButton()->click();
    settle();
    EXPECT_EQ(view->selection(), NavigationItem::devices());
    EXPECT_TRUE(rig.coordinator().isStartingRecording() || rig.coordinator().isRecording());
    for (int i = 0; i < 20 && !rig.coordinator().isRecording(); ++i) settle();
    ASSERT_TRUE(rig.coordinator().isRecording());
    EXPECT_EQ(view->recordText()->plainText(), "Stop");
    EXPECT_FALSE(view->importButton()->isEnabled());
    view->setSelection(NavigationItem::home());
    view->recordButton()->click();
    for (int i = 0; i < 20 && (rig.coordinator().isRecording() || rig.coordinator().isProcessing()); ++i) settle();
    EXPECT_EQ(view->selection(), NavigationItem::home());

    // The toolbar's import button opens the file panel; closing it puts the flag back.
    view->importButton()->click();
    settle();
    ASSERT_NE(view->fileImporter(), nullptr);
    view->fileImporter()->reject();
    settle();
    EXPECT_FALSE(rig.coordinator().showingFileImporter());
    view->importPicked({QString::fromStdString(rig.writeCapture("picked.wav", 1).string())});
    settle();
    EXPECT_EQ(rig.imported.size(), 1u);
}

// A copy off the card is no recording and cannot be stopped: the toolbar's record button says it is
// under way, not "Stop recording", and takes no press until it ends.
TEST_F(LibraryScreensTest, TheToolbarsRecordButtonSaysACopyOffTheCardIsUnderWay) {
    test::FakeCaptureProvider<AudioCaptureProvider> card{std::string(captureProviderId::pocketHardware), "Pocket card"};
    rig.card = &card;
    rig.rebuild(rig.mic);
    rig.coordinator().setCaptureMode(CaptureMode::pocketCard);
    card.setRecordedFile(rig.writeCapture("Pocket_1738315800_20250131_PH250131090000.wav", 1.0));
    open();
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(view->recordButton());
    rig.coordinator().startRecording();
    settle();
    ASSERT_TRUE(rig.coordinator().isCopyingFromCard()) << rig.coordinator().statusMessage();
    EXPECT_EQ(button->text(QAccessible::Name), QString::fromUtf8("Copying\u2026"));
    EXPECT_EQ(view->recordText()->plainText(), QString::fromUtf8("Copying\u2026"));
    EXPECT_TRUE(button->state().disabled);

    card.endOnItsOwn();
    for (int i = 0; i < 50 && (rig.coordinator().isRecording() || rig.coordinator().isProcessing()); ++i) settle();
    ASSERT_FALSE(rig.coordinator().isRecording());
    EXPECT_EQ(button->text(QAccessible::Name), "Start recording");
    EXPECT_FALSE(button->state().disabled);
    view.reset();
}

// An import chosen from a recording's screen shows its stage in the toolbar while it runs, then how it ended in a
// toast over the screen; on the Record screen, which tells of imports itself, both stand back.
TEST_F(LibraryScreensTest, AnImportShowsItsProgressAndItsEndOnTheScreenTheUserIsOn) {
    const auto r = add("Planning", 1);
    open(NavigationItem::recording(r.id));
    ImportProgress* progress = view->importProgress();
    ASSERT_NE(progress, nullptr);
    NembitChatThinking* stage = progress->working();
    NembitToastSlot* end = progress->result();
    EXPECT_FALSE(stage->isVisible());
    EXPECT_FALSE(end->isVisible());
    rig.holdImports = true;
    rig.importFailures["notes.wav"] = "The selected file does not contain readable audio.";
    const auto choose = [&](const std::vector<std::string>& names) { chooseImports(names); };
    const auto endHeldImport = [&] { endHeldImportNow(); };
    // Whole inside the window, over the screen rather than under its edge.
    const auto shownWhole = [&](QWidget& widget) {
        EXPECT_EQ(test::clipping(widget), "");
        EXPECT_TRUE(view->rect().contains(QRect(widget.mapTo(view.get(), QPoint()), widget.size())));
    };

    choose({"Client call.wav"});
    ASSERT_EQ(view->selection(), NavigationItem::recording(r.id)) << "the user stays where they are";
    ASSERT_TRUE(stage->isVisible());
    EXPECT_EQ(stage->textView()->plainText().toStdString(), "Transcribing imported audio\u2026");
    shownWhole(*stage->textView());
    EXPECT_FALSE(test::cutShort(*stage->textView()));
    test::saveScreenshot(*view, "import-progress-on-recording");
    endHeldImport();
    EXPECT_FALSE(stage->isVisible());
    ASSERT_TRUE(end->toast().has_value());
    EXPECT_EQ(*end->toast(), (Toast{"Imported Client call.", Toast::Kind::success}));
    ASSERT_TRUE(end->isVisible());
    shownWhole(*end->view()->messageView());
    test::saveScreenshot(*view, "import-ended-on-recording");

    // Two files, one refused: the end stays until dismissed and names the refused file.
    view->setSelection(NavigationItem::todos());
    choose({"Standup.wav", "notes.wav"});
    EXPECT_FALSE(end->toast().has_value()) << "a new import puts the last end away";
    endHeldImport();
    EXPECT_TRUE(stage->isVisible()) << "the second file is under way";
    endHeldImport();
    ASSERT_TRUE(end->toast().has_value());
    EXPECT_EQ(*end->toast(),
              (Toast{"Imported 1 of 2 files. notes.wav: The selected file does not contain readable audio.",
                     Toast::Kind::failure}));
    ASSERT_TRUE(end->isVisible());
    shownWhole(*end->view());
    test::saveScreenshot(*view, "import-failed-on-todos");
    end->view()->dismissButton()->click();
    settle();
    EXPECT_FALSE(end->isVisible());

    // A file that came in with something wrong after it ends in a warning, read as one rather than as a failure.
    rig.importProblems["Weekly.wav"] = {"The transcript came back empty."};
    choose({"Weekly.wav"});
    endHeldImport();
    ASSERT_TRUE(end->toast().has_value());
    EXPECT_EQ(end->toast()->kind, Toast::Kind::warning);
    ASSERT_TRUE(end->isVisible());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(end->view())->text(QAccessible::Name).toStdString(),
              "Warning. Imported Weekly. The transcript came back empty.");
    end->view()->dismissButton()->click();
    settle();

    // On the Record screen both stand back, and an end told there is not told again elsewhere.
    choose({"Retro.wav"});
    view->setSelection(NavigationItem::devices());
    settle();
    EXPECT_FALSE(stage->isVisible());
    endHeldImport();
    EXPECT_FALSE(end->isVisible());
    view->setSelection(NavigationItem::home());
    settle();
    EXPECT_FALSE(end->isVisible());
}

// Mended: the stage was set as the tooltip as it stood, so a file whose name reads as markup was drawn as markup
// there.
TEST_F(LibraryScreensTest, AnImportsStageShowsTheFilesNameAsTypedInItsTooltip) {
    open(NavigationItem::home());
    NembitChatThinking* stage = view->importProgress()->working();
    // Each stage the toolbar shows, with its tooltip as the toolkit draws it.
    std::vector<std::pair<QString, QString>> shown;
    const auto listening = rig.coordinator().changed.connect([&] {
        if (!stage->isVisibleTo(view.get())) return;
        const QString tip = stage->toolTip();
        QTextDocument drawn;
        if (Qt::mightBeRichText(tip)) drawn.setHtml(tip);
        shown.emplace_back(stage->textView()->plainText(), Qt::mightBeRichText(tip) ? drawn.toPlainText() : tip);
    });
    rig.holdImports = true;
    rig.coordinator().setShowingFileImporter(true);
    settle();
    ASSERT_NE(view->fileImporter(), nullptr);
    Q_EMIT view->fileImporter()->filesSelected(
        {QString::fromStdString(rig.writeCapture("<b>Weekly.wav", 1).string())});
    view->fileImporter()->reject();
    settle();
    ASSERT_FALSE(rig.heldImports.empty());
    const auto named = std::find_if(shown.begin(), shown.end(),
                                    [](const auto& seen) { return seen.first.contains(QStringLiteral("<b>Weekly")); });
    ASSERT_NE(named, shown.end()) << "no stage named the file";
    for (const auto& [text, tip] : shown) EXPECT_EQ(tip.toStdString(), text.toStdString());
    auto ending = std::move(rig.heldImports.front());
    rig.heldImports.clear();
    ending();
    settle();
}

// A library the disk could not take is said over every screen, in words that
// say what to do, until a later save gets through; the recording stays listed.
TEST_F(LibraryScreensTest, ALibraryThatCouldNotBeSavedIsSaidUntilItIs) {
    open();
    UnsavedNotice* notice = view->saveProblem();
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isVisible());

    fs::create_directories(rig.store->fileURL() / "blocker");
    const auto r = add("Planning");
    settle();
    ASSERT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->textView()->plainText().toStdString(), *rig.store->saveProblem());
    EXPECT_TRUE(notice->textView()->plainText().startsWith("Your library could not be saved."));
    ASSERT_NE(feed(), nullptr);
    EXPECT_TRUE(test::shownTexts(*view).contains("Planning")) << "the recording stays listed";
    view->setSelection(NavigationItem::todos());
    settle();
    EXPECT_TRUE(notice->isVisible()) << "over every screen";
    test::saveScreenshot(*view, "library-not-saved");

    fs::remove_all(rig.store->fileURL());
    rig.clock.advance(std::chrono::seconds(5));
    settle();
    EXPECT_FALSE(notice->isVisible());
    EXPECT_TRUE(rig.store->holdsSavedRecording(r.id));
}

// Through a screen reader: the notice of what could not be saved is said as it comes, and again as a line
// joins it, and Tab stops at it so it can be read again.
TEST_F(LibraryScreensTest, TheNoticeOfWhatCouldNotBeSavedIsSaidAndTabReachesIt) {
    NembitKeyboard::install();
    open();
    UnsavedNotice* notice = view->saveProblem();
    ASSERT_NE(notice, nullptr);
    test::AccessibleFocusLog told;
    fs::create_directories(rig.store->fileURL() / "blocker");
    add("Planning");
    settle();
    ASSERT_TRUE(notice->isVisible());
    const QString library = QString::fromStdString(*rig.store->saveProblem());
    EXPECT_EQ(told.announced(), QStringList{library});

    fs::create_directories(folders.fileURL() / "blocker");
    folders.create("Acme", "#4F46E5", std::nullopt, std::nullopt);
    settle();
    const QString both = library + "\n" + QString::fromStdString(*folders.saveRetry().problem());
    EXPECT_EQ(told.announced(), (QStringList{library, both}));

    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->sidebarToggle()->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 40 && QApplication::focusWidget() != notice; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        settle();
    }
    ASSERT_EQ(QApplication::focusWidget(), notice) << "Tab reaches the notice";
    EXPECT_EQ(told.names().back(), both);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(notice)->role(), QAccessible::Notification);
}

// One notice lists everything not saved, a line each, and each line goes once its save gets through.
TEST_F(LibraryScreensTest, EverythingNotSavedIsListedInOneNoticeUntilEachIsSaved) {
    open();
    UnsavedNotice* notice = view->saveProblem();
    ASSERT_NE(notice, nullptr);
    fs::create_directories(rig.store->fileURL() / "blocker");
    fs::create_directories(folders.fileURL() / "blocker");
    add("Planning");
    folders.create("Acme", "#4F46E5", std::nullopt, std::nullopt);
    settle();
    ASSERT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->textView()->plainText().toStdString(),
              *rig.store->saveProblem() + "\n" + *folders.saveRetry().problem());
    EXPECT_TRUE(test::shownTexts(*view).contains("Acme")) << "the folder stays listed";

    fs::remove_all(folders.fileURL());
    rig.clock.advance(std::chrono::seconds(5));
    settle();
    EXPECT_EQ(notice->textView()->plainText().toStdString(), *rig.store->saveProblem());
    ASSERT_TRUE(fs::is_regular_file(folders.fileURL()));
    EXPECT_NE(test::readFile(folders.fileURL()).find("Acme"), std::string::npos);

    fs::remove_all(rig.store->fileURL());
    rig.clock.advance(std::chrono::seconds(10));
    settle();
    EXPECT_FALSE(notice->isVisible());
}

// A save that waits for the user (a keyring whose unlock they turned down) is not tried by itself: the notice
// offers Try again, which tries it.
TEST_F(LibraryScreensTest, ASaveThatWaitsForTheUserIsTriedAgainFromTheNotice) {
    int tried = 0;
    SaveRetry secrets(rig.clock, {"The R2 secret access key", "it is kept", "it"}, "Test", [&] { ++tried; });
    unsaved.watch(secrets, SaveProblems::LastTry::none);
    open();
    UnsavedNotice* notice = view->saveProblem();
    ASSERT_NE(notice, nullptr);
    secrets.failed({SaveFailure::Cause::other, "The keyring did not store the secret.", {}, 0});
    settle();
    ASSERT_TRUE(notice->isVisible());
    EXPECT_FALSE(notice->tryAgainButton()->isVisible()) << "tried again by itself";

    secrets.failed({SaveFailure::Cause::declined, "The keyring is locked and was not unlocked.", {}, 0});
    settle();
    ASSERT_TRUE(notice->tryAgainButton()->isVisible());
    EXPECT_TRUE(notice->textView()->plainText().endsWith("saved once you choose Try again."));
    test::saveScreenshot(*view, "save-waits-for-the-user");
    rig.clock.advance(std::chrono::hours(1));
    EXPECT_EQ(tried, 0);
    QTest::mouseClick(notice->tryAgainButton(), Qt::LeftButton);
    EXPECT_EQ(tried, 1);
    secrets.succeeded();
    settle();
    EXPECT_FALSE(notice->isVisible());
}

// A client's long name takes two lines of the feed's title at most, the second cut short, and shows so from
// the title's first frame; the colour square beside it is not read, as the name says whose feed it is.
TEST_F(LibraryScreensTest, AClientsLongNameTakesTwoLinesOfTheTitleAndItsColourIsNotRead) {
    const auto client = *folders.create("NORTHERN HARBOUR MARITIME TRADE AND INLAND FREIGHT COUNCIL OF THE EASTERN "
                                        "ISLANDS AND THE WESTERN COAST",
                                        "#4F46E5", std::nullopt, std::nullopt);
    std::optional<FirstFrame> first;
    view = std::make_unique<MainView>(services(), NavigationItem::home());
    view->resize(1180, 760);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    settle();
    first.emplace(view.get(), view.get(), [&] { return feed() && feed()->swatchView()->isVisible(); });
    view->setSelection(NavigationItem::folder(client.id));
    settle();
    ASSERT_TRUE(first->image()) << "the client's feed was painted";
    NembitText* title = feed()->titleView();
    EXPECT_EQ(title->plainText(), QString::fromStdString(client.name));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(title)->text(QAccessible::Name), QString::fromStdString(client.name))
        << "a screen reader reads the whole name";
    // The lines as drawn: bands of ink with blank rows between them.
    const QImage shown = shownOnScreen(title).convertToFormat(QImage::Format_RGB32);
    const int bands = test::linesShown(shown);
    EXPECT_EQ(bands, 2) << "the title's lines";
    EXPECT_LE(title->height(), int(std::ceil(3 * NembitTypeSpec::title.size * NembitTypeSpec::title.leading)));
    const QRect area(title->mapTo(view.get(), QPoint()), title->size());
    EXPECT_TRUE(first->image()->copy(area) == shown) << "the title changed after its first frame";

    QAccessibleInterface* swatch = QAccessible::queryAccessibleInterface(feed()->swatchView());
    ASSERT_NE(swatch, nullptr);
    EXPECT_TRUE(swatch->state().invisible) << "the colour square is a decoration";
    EXPECT_EQ(swatch->childCount(), 0);
}

// The end of an import that refused several files names each of them, and all of its words show over the
// screen in the toast's first frame as they stay: nothing in the toast scrolls or is cut.
TEST_F(LibraryScreensTest, TheLongEndOfAnImportShowsWholeInItsFirstFrame) {
    const auto r = add("Planning", 1);
    open(NavigationItem::recording(r.id));
    NembitToastSlot* end = view->importProgress()->result();
    rig.holdImports = true;
    std::vector<std::string> names{"Quarterly planning with the regional sales leads.wav",
                                   "Board pre-read walkthrough, second half.wav", "Standup.wav"};
    for (std::size_t i = 0; i + 1 < names.size(); ++i)
        rig.importFailures[names[i]] = "The selected file does not contain readable audio.";
    chooseImports(names);
    std::optional<FirstFrame> first;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i + 1 == names.size()) first.emplace(view.get(), view.get(), [&] { return end->isVisible() && end->view(); });
        endHeldImportNow();
    }
    ASSERT_TRUE(end->isVisible());
    ASSERT_TRUE(first->image()) << "the toast was painted";
    NembitText* message = end->view()->messageView();
    EXPECT_EQ(message->plainText().toStdString(), end->toast()->message);
    EXPECT_NE(end->toast()->message.find(names[1]), std::string::npos);
    EXPECT_EQ(test::clipping(*message), "");
    EXPECT_GE(message->height(), message->heightForWidth(message->width())) << "every line has its room";
    EXPECT_TRUE(view->rect().contains(QRect(end->mapTo(view.get(), QPoint()), end->size())));
    for (QScrollBar* bar : end->findChildren<QScrollBar*>()) EXPECT_FALSE(bar->isVisible()) << "nothing scrolls";
    const QRect area(end->mapTo(view.get(), QPoint()), end->size());
    EXPECT_TRUE(first->image()->copy(area) == shownOnScreen(end)) << "the toast changed after its first frame";
    test::saveScreenshot(*view, "import-long-end");
}

// An import that refused many files ends in a toast that names a few and counts the rest, held whole inside the
// window with its Dismiss at its usual size and at its smallest.
TEST_F(LibraryScreensTest, TheEndOfAnImportThatRefusedManyFilesStaysInsideTheWindow) {
    const auto r = add("Planning", 1);
    open(NavigationItem::recording(r.id));
    NembitToastSlot* end = view->importProgress()->result();
    rig.holdImports = true;
    std::vector<std::string> names;
    for (int i = 1; i <= 23; ++i) {
        names.push_back("Unreadable recording " + std::to_string(i) + ".wav");
        rig.importFailures[names.back()] = "The selected file does not contain readable audio.";
    }
    chooseImports(names);
    for (std::size_t i = 0; i < names.size(); ++i) endHeldImportNow();
    ASSERT_TRUE(end->isVisible());
    const std::string& message = end->toast()->message;
    EXPECT_NE(message.find(names[2] + ": "), std::string::npos) << message;
    EXPECT_EQ(message.find(names[3] + ": "), std::string::npos) << message;
    EXPECT_TRUE(message.ends_with(" \u2026 and 20 more.")) << message;
    const auto heldWhole = [&](const char* size) {
        QToolButton* dismiss = end->view()->dismissButton();
        ASSERT_NE(dismiss, nullptr);
        EXPECT_TRUE(view->rect().contains(QRect(end->mapTo(view.get(), QPoint()), end->size()))) << size;
        EXPECT_TRUE(dismiss->isVisible()) << size;
        EXPECT_TRUE(view->rect().contains(QRect(dismiss->mapTo(view.get(), QPoint()), dismiss->size()))) << size;
        NembitText* text = end->view()->messageView();
        EXPECT_EQ(test::clipping(*text), "") << size;
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << size << ": every line has its room";
    };
    heldWhole("1180 x 760");
    test::saveScreenshot(*view, "import-many-refused");
    showAtTheSmallestWindow();
    heldWhole("smallest");
    test::saveScreenshot(*view, "import-many-refused-smallest");
    end->view()->dismissButton()->click();
    settle();
    EXPECT_FALSE(end->isVisible());

    // Problems too long for the window even so: the toast is held inside it, its Dismiss on screen.
    std::string longProblem = "The notes were not written:";
    for (int i = 0; i < 12; ++i) longProblem += " the service answered that it could not take the request just now.";
    names.resize(3);
    for (const std::string& name : names) rig.importFailures[name] = longProblem;
    chooseImports(names);
    for (std::size_t i = 0; i < names.size(); ++i) endHeldImportNow();
    ASSERT_TRUE(end->isVisible());
    QToolButton* dismiss = end->view()->dismissButton();
    EXPECT_TRUE(view->rect().contains(QRect(end->mapTo(view.get(), QPoint()), end->size())));
    EXPECT_TRUE(view->rect().contains(QRect(dismiss->mapTo(view.get(), QPoint()), dismiss->size())));
    EXPECT_EQ(test::clipping(*dismiss), "");
    dismiss->click();
    settle();
    EXPECT_FALSE(end->isVisible());
}

TEST_F(LibraryScreensTest, TodosAreTickedShownAndExported) {
    const auto acme = *folders.create("Acme", "#4F46E5", std::nullopt, std::nullopt);
    auto r = add("Planning", 1);
    ActionItem call{Uuid::random(), "Call Priya about the budget", std::string("Priya"), std::string("Friday"), false};
    ActionItem slides{Uuid::random(), "Send the slides", std::nullopt, std::nullopt, false};
    rig.store->modify(r.id, [&](AudioRecordingSession& s) {
        s.actionItems = std::vector{call, slides};
        s.clientFolderId = acme.id;
    });
    open(NavigationItem::todos());
    TodosView* todos = view->todos();
    ASSERT_NE(todos, nullptr);
    ASSERT_EQ(todos->entries().size(), 2u);
    EXPECT_EQ(todos->screenTitle()->metaView()->plainText(), "2 shown \u00B7 2 open");

    todos->select(todos->entries()[0]);
    settle();
    test::saveScreenshot(*view, "todos");
    // Ticking the selected to-do: it leaves the open list, the pane shows it done.
    todos->rowWidgets()[0]->findChild<IconButton*>("todoCheckbox")->click();
    settle();
    EXPECT_TRUE(rig.store->recording(r.id)->actionItems->at(0).isCompleted);
    EXPECT_EQ(todos->entries().size(), 1u);
    ASSERT_NE(todos->sidePane()->findChild<DetailLine*>("detail:Status"), nullptr);
    EXPECT_EQ(todos->sidePane()->findChild<DetailLine*>("detail:Status")->valueView()->plainText(), "Done");
    EXPECT_EQ(todos->sidePane()->findChild<DetailLine*>("detail:Owner")->valueView()->plainText(), "Priya");

    todos->setFilter(TodoList::Status::all);
    todos->setFolder(acme.id);
    todos->copyBrief();
    EXPECT_EQ(QApplication::clipboard()->text(), todos->briefText());
    EXPECT_TRUE(todos->briefText().startsWith("# Acme"));
    EXPECT_EQ(todos->proposedBriefName(), "Acme to-dos.md");
    const fs::path saved = rig.dir.path() / "brief.md";
    todos->chooseSavePath = [&](const QString&) { return QString::fromStdString(saved.string()); };
    todos->saveBrief();
    std::ifstream in(saved);
    const std::string written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(written, todos->briefText().toStdString());
    EXPECT_EQ(todos->toast()->message, "Saved brief.md.");

    todos->remindersButton()->click();
    settle();
    ASSERT_EQ(reminders.size(), 2u) << "the open to-dos go, and the done ones so that a reminder sent before is marked done";
    EXPECT_EQ(reminders[0].task, "Send the slides");
    EXPECT_EQ(reminders[1].task, "Call Priya about the budget");
    EXPECT_TRUE(reminders[1].isCompleted);
    EXPECT_EQ(reminderList, "nembit to-dos");
    EXPECT_EQ(todos->toast()->message, "Added 1 to-do to the list \u201Cnembit to-dos\u201D, in /calendars/nembit to-dos.");
    // Sent again with nothing new: the toast says they are there, not that none were added.
    reminderAnswer = CalendarManager::RemindersSent{0, 0, 1};
    todos->remindersButton()->click();
    settle();
    EXPECT_EQ(todos->toast()->message,
              "The to-do is already in the list \u201Cnembit to-dos\u201D, in /calendars/nembit to-dos; it is up to date.");

    todos->sidePane()->findChild<NembitButton*>("openRecording")->click();
    settle();
    EXPECT_EQ(view->selection(), NavigationItem::recording(r.id));
}

// A to-do ticked on the To-dos screen takes its reminder with it; when the reminder cannot be written,
// the window says so until a later try gets through.
TEST_F(LibraryScreensTest, ATickOnTheToDosScreenReachesItsReminderOrTheWindowSaysWhyNot) {
    auto r = add("Planning", 1);
    const ActionItem slides{Uuid::random(), "Send the slides", std::nullopt, std::nullopt, false};
    rig.store->modify(r.id, [&](AudioRecordingSession& s) { s.actionItems = std::vector{slides}; });
    VdirCalendarStore calendarFolder(rig.dir.path() / "Calendars");
    ManualExecutor writes;
    CalendarManager bridge({calendarFolder, {}, rig.clock, writes, "UTC"});
    ReminderFollower follower({*rig.store, bridge, rig.clock, rig.defaults});
    followerForTest = &follower;
    const auto run = [&] {
        while (writes.drain() + main.drain() > 0) {
        }
        settle();
    };
    bool sent = false;
    bridge.addReminders(*rig.store->recording(r.id)->actionItems, "nembit to-dos",
                        [&](CalendarManager::RemindersSent, std::exception_ptr e) {
                            EXPECT_FALSE(e);
                            sent = true;
                        });
    run();
    ASSERT_TRUE(sent);
    const fs::path file = rig.dir.path() / "Calendars" / "reminders" / (slides.id.toString() + ".ics");
    ASSERT_NE(test::readFile(file).find("STATUS:NEEDS-ACTION"), std::string::npos);

    open(NavigationItem::todos());
    TodosView* todos = view->todos();
    ASSERT_NE(view->reminderProblem(), nullptr);
    EXPECT_FALSE(view->reminderProblem()->isVisible());
    todos->setFilter(TodoList::Status::all);
    settle();
    const auto tick = [&] { todos->rowWidgets()[0]->findChild<IconButton*>("todoCheckbox")->click(); };
    tick();
    run();
    EXPECT_NE(test::readFile(file).find("STATUS:COMPLETED"), std::string::npos);

    // Opened again while the calendar's disk takes nothing more.
    tick();
    {
        test::FileSizeLimit full(16);
        writes.drain();
    }
    settle();
    EXPECT_TRUE(view->reminderProblem()->isVisible());
    EXPECT_EQ(
        view->reminderProblem()->textView()->plainText(),
        "The reminder \u201CSend the slides\u201D could not be brought up to date: its file could not be written: "
        "writing failed (File too large). Trying again shortly.");
    EXPECT_NE(test::readFile(file).find("STATUS:COMPLETED"), std::string::npos);

    rig.clock.advance(std::chrono::seconds(5));
    run();
    EXPECT_FALSE(view->reminderProblem()->isVisible());
    EXPECT_NE(test::readFile(file).find("STATUS:NEEDS-ACTION"), std::string::npos);
    view.reset();
}

// What the main window's screens show names the programs and keys of this desktop, not another system's.
TEST_F(LibraryScreensTest, NoScreenNamesAnotherSystemsPrograms) {
    const auto acme = *folders.create("Acme", "#4F46E5", std::nullopt, std::nullopt);
    auto r = add("Planning", 1);
    rig.store->modify(r.id, [&](AudioRecordingSession& s) {
        ActionItem slides;
        slides.id = Uuid::random();
        slides.task = "Send the slides";
        s.actionItems = std::vector{slides};
        s.summary = "The slides go out on Friday.";
        s.clientFolderId = acme.id;
    });
    open();
    const struct {
        const char* name;
        NavigationItem item;
    } screens[] = {
        {"home", NavigationItem::home()},           {"client", NavigationItem::folder(acme.id)},
        {"to-dos", NavigationItem::todos()},        {"recording", NavigationItem::recording(r.id)},
        {"record", NavigationItem::devices()},      {"ask", NavigationItem::askNembit()},
    };
    for (const auto& screen : screens) {
        view->setSelection(screen.item);
        settle();
        const QStringList elsewhere = test::textsNamingAnotherSystem(*view);
        EXPECT_TRUE(elsewhere.isEmpty()) << screen.name << ": " << elsewhere.join(" | ").toStdString();
        if (screen.item.kind == NavigationItem::Kind::recording) {
            EXPECT_TRUE(test::shownTexts(*view).contains("Add the open to-dos to reminders"))
                << "the recording's send list is read";
        }
    }
}

// A client's empty page keeps its title, its sentence and its two buttons whole, at the smallest window as at
// the opening size: each button its own height, under the sentence, and scrolled to where the window is short.
TEST_F(LibraryScreensTest, AClientsEmptyPageKeepsItsTitleAndButtonsWholeAndWithinReach) {
    const auto client = *folders.create("Acme", "#4F46E5", std::nullopt, std::nullopt);
    add("Kept elsewhere");
    for (const bool smallest : {true, false}) {
        SCOPED_TRACE(smallest ? "smallest" : "opening size");
        open(NavigationItem::folder(client.id));
        if (smallest) showAtTheSmallestWindow();
        test::saveScreenshot(*view, smallest ? "client-empty-smallest" : "client-empty-opening");
        HomeFeedView* page = feed();
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(page->emptyState()->isVisible());
        NembitText* title = page->emptyTitle();
        EXPECT_EQ(title->plainText(), "Nothing filed here yet");
        EXPECT_FALSE(test::cutShort(*title)) << "the title is shortened";
        EXPECT_GE(title->height(), title->heightForWidth(title->width())) << "the title's last line is cut";
        NembitText* message = page->emptyMessage();
        EXPECT_GE(message->height(), message->heightForWidth(message->width())) << "the sentence is cut";
        const int sentenceEnd = message->mapTo(view.get(), QPoint(0, message->height())).y();
        for (NembitButton* button : page->emptyButtons()) {
            SCOPED_TRACE(button->text().toStdString());
            EXPECT_GE(button->height(), button->sizeHint().height()) << "squashed";
            EXPECT_GE(button->mapTo(view.get(), QPoint()).y(), sentenceEnd) << "drawn over the sentence";
            QScrollArea* area = nullptr;
            for (QWidget* up = button->parentWidget(); up && !area; up = up->parentWidget())
                area = qobject_cast<QScrollArea*>(up);
            if (area) area->ensureWidgetVisible(button, 0, 0);
            settle();
            EXPECT_EQ(test::clipping(*button).toStdString(), "") << "out of reach";
        }
    }
}

// At the smallest window with the sidebar shown, a long task wraps onto as
// many lines as it needs, and its owner and due day are never shortened.
TEST_F(LibraryScreensTest, AtTheSmallestWindowToDosShowTheirWholeTaskOwnerAndDay) {
    auto r = add("Quarterly planning with finance and the regional leads", 1);
    const std::string task = "Send the revised budget spreadsheet to finance and ask for sign-off before the "
                             "quarterly review on Friday";
    rig.store->modify(r.id, [&](AudioRecordingSession& s) {
        s.actionItems = std::vector{ActionItem{Uuid::random(), task, std::string("Sam"), std::string("Friday"), false}};
    });
    open(NavigationItem::todos());
    showAtTheSmallestWindow();
    test::saveScreenshot(*view, "todos-smallest-window");
    TodosView* todos = view->todos();
    ASSERT_NE(todos, nullptr);
    ASSERT_EQ(todos->rowWidgets().size(), 1);
    QWidget* row = todos->rowWidgets()[0];
    const auto texts = row->findChildren<NembitText*>();
    const auto shown = [&](const QString& text) -> NembitText* {
        for (NembitText* piece : texts)
            if (piece->plainText() == text) return piece;
        return nullptr;
    };
    NembitText* taskView = shown(QString::fromStdString(task));
    ASSERT_NE(taskView, nullptr);
    EXPECT_GE(taskView->height(), taskView->heightForWidth(taskView->width())) << "the task's last lines are cut";
    EXPECT_EQ(test::clipping(*taskView).toStdString(), "");
    for (const QString& whole : {QStringLiteral("Sam"), QStringLiteral("Friday")}) {
        ASSERT_NE(shown(whole), nullptr) << whole.toStdString();
        EXPECT_FALSE(test::cutShort(*shown(whole))) << whole.toStdString();
    }
    for (NembitButton* button : todos->screenTitle()->findChildren<NembitButton*>()) {
        EXPECT_FALSE(test::cutShort(*button)) << button->text().toStdString();
        EXPECT_EQ(test::clipping(*button).toStdString(), "");
    }
}

TEST_F(LibraryScreensTest, TheToDosBriefIsSharedByMailAndSavedUnderASafeName) {
    const auto client = *folders.create("R&D / Ops", "#4F46E5", std::nullopt, std::nullopt);
    auto r = add("Planning", 1);
    ActionItem slides;
    slides.id = Uuid::random();
    slides.task = "Send the slides";
    rig.store->modify(r.id, [&](AudioRecordingSession& s) {
        s.actionItems = std::vector{slides};
        s.clientFolderId = client.id;
    });
    open(NavigationItem::todos());
    TodosView* todos = view->todos();
    todos->setFolder(client.id);
    EXPECT_EQ(texts(todos->briefMenu()->menu()),
              (QStringList{"Copy brief", "Save brief\u2026", "Share brief\u2026"}));

    // Share: the brief on the clipboard, a new mail message holding it.
    QApplication::clipboard()->setText("earlier");
    action(todos->briefMenu()->menu(), "Share brief\u2026")->trigger();
    ASSERT_EQ(openedUrls.size(), 1u);
    EXPECT_EQ(openedUrls[0].scheme(), "mailto");
    EXPECT_EQ(QUrlQuery(openedUrls[0]).queryItemValue("body", QUrl::FullyDecoded), todos->briefText());
    EXPECT_EQ(QApplication::clipboard()->text(), todos->briefText());
    EXPECT_EQ(*todos->toast(),
              (Toast{"Opened a new mail message. The full brief is on your clipboard.", Toast::Kind::success}));
    mailOpens = false;
    action(todos->briefMenu()->menu(), "Share brief\u2026")->trigger();
    EXPECT_EQ(*todos->toast(), (Toast{"No mail program opened. The brief is on your clipboard.", Toast::Kind::failure}));

    // The proposed name is one file in the folder chosen, whatever the client is called.
    EXPECT_EQ(todos->proposedBriefName(), "R&D - Ops to-dos.md");
    const std::string indic = [] {
        std::string s;
        for (int i = 0; i < 60; ++i) s += "\u0915\u094D\u0937\u093F";  // one grapheme, 12 bytes
        return s;
    }();
    const struct {
        QString client;
        QString name;
    } names[] = {
        {"Acme", "Acme to-dos.md"},
        {"../../etc", "..-..-etc to-dos.md"},
        {"Tab\there", "Tab-here to-dos.md"},
        {"   ", "nembit to-dos.md"},
    };
    for (const auto& n : names) EXPECT_EQ(TodosView::briefFileName(n.client), n.name) << n.client.toStdString();
    const QString longName = TodosView::briefFileName(QString::fromStdString(indic));
    EXPECT_LE(longName.toUtf8().size(), 255);
    EXPECT_TRUE(longName.endsWith(" to-dos.md"));
    const QString kept = longName.chopped(10);
    EXPECT_EQ(kept.size() % 4, 0) << "cut between whole characters";
    EXPECT_TRUE(QString::fromStdString(indic).startsWith(kept));
    EXPECT_GT(kept.size(), 0);
}

TEST_F(LibraryScreensTest, TheAddRecordingsSheetKeepsItsRowsAcrossKeystrokesAndBuildsThemAsItScrolls) {
    const auto acme = *folders.create("Acme", "#4F46E5", std::nullopt, std::nullopt);
    std::vector<AudioRecordingSession> made;
    for (int i = 0; i < 120; ++i) {
        AudioRecordingSession r;
        r.id = Uuid::random();
        r.title = (i % 2 ? "Budget review " : "Standup ") + std::to_string(i);
        r.createdAt = rig.clock.now().adding(-3600.0 * i);
        r.localAudioURL = rig.dir.path() / (r.id.toString() + ".wav");
        made.push_back(r);
        ASSERT_TRUE(rig.store->add(r));
    }
    AddRecordingsSheet sheet(acme, *rig.store, folders, nullptr);
    sheet.show();
    settle();
    ASSERT_EQ(sheet.candidates().size(), 120u);
    EXPECT_EQ(sheet.candidates().front(), made.front().id) << "newest first";
    EXPECT_LT(sheet.rows().size(), 120) << "rows are made as the list is scrolled";

    // A ticked recording stays ticked through searches, and keystrokes reuse the rows there are.
    QTest::mouseClick(sheet.rows()[1], Qt::LeftButton);
    EXPECT_EQ(sheet.chosen(), std::set<Uuid>{made[1].id});
    EXPECT_TRUE(sheet.rows()[1]->isSelected());
    const QList<RowHighlight*> first = sheet.rows();
    sheet.setSearch("budget");
    settle();
    EXPECT_EQ(sheet.candidates().size(), 60u);
    EXPECT_EQ(sheet.rows()[0]->accessibleName(), "Budget review 1");
    EXPECT_TRUE(sheet.rows()[0]->isSelected());
    EXPECT_FALSE(sheet.rows()[1]->isSelected());
    sheet.setSearch("standup 4");
    settle();
    EXPECT_EQ(sheet.rows().size(), 6) << "Standup 4, 40, 42, 44, 46 and 48";
    sheet.setSearch("");
    settle();
    EXPECT_EQ(sheet.rows(), first) << "no row was made again";
    EXPECT_TRUE(sheet.rows()[1]->isSelected());
    EXPECT_FALSE(sheet.rows()[0]->isSelected());
    EXPECT_EQ(sheet.countText(), "1 chosen");

    // Scrolling to the end makes every candidate's row.
    auto* scroll = sheet.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    for (int i = 0; i < 20 && sheet.rows().size() < 120; ++i) {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        settle();
    }
    ASSERT_EQ(sheet.rows().size(), 120);
    EXPECT_EQ(sheet.rows().back()->accessibleName(), QString::fromStdString(made.back().title));
}

TEST_F(LibraryScreensTest, BackUpGoesOnPastAMissingFileAndNeverSendsTwice) {
    rig.settings.setR2AccountId("acct");
    rig.settings.setR2AccessKeyId("key");
    rig.settings.setR2SecretAccessKey("secret");
    auto first = add("First", 1);
    auto gone = add("Gone", 2);
    auto third = add("Third", 3);
    fs::remove(gone.localAudioURL);
    open();

    feed()->syncButton()->click();
    EXPECT_TRUE(feed()->isSyncing());
    EXPECT_FALSE(feed()->syncButton()->isEnabled());
    test::saveScreenshot(*view, "feed-syncing");
    settle();
    EXPECT_EQ(cardSyncs, 1);
    EXPECT_FALSE(feed()->isSyncing());
    EXPECT_TRUE(rig.store->recording(first.id)->isSyncedToR2);
    EXPECT_TRUE(rig.store->recording(third.id)->isSyncedToR2);
    EXPECT_FALSE(rig.store->recording(gone.id)->isSyncedToR2);
    ASSERT_TRUE(feed()->syncResult());
    EXPECT_EQ(feed()->syncResult()->kind, Toast::Kind::failure);
    EXPECT_EQ(feed()->syncResult()->message,
              "Backed up 2 recordings to your archive. One recording was not backed up: \u201CGone\u201D: "
              "The recording's audio is no longer on this computer.");
    EXPECT_NE(feed()->row(first.id)->archiveMark(), nullptr);
    test::saveScreenshot(*view, "feed-backup-result");

    // A second pass tries only what is still not archived.
    archive.uploaded.clear();
    feed()->syncAndBackUp();
    settle();
    EXPECT_TRUE(archive.uploaded.empty());
    EXPECT_EQ(feed()->syncResult()->kind, Toast::Kind::failure);

    rig.store->deleteRecording(gone.id);
    feed()->syncAndBackUp();
    settle();
    EXPECT_EQ(feed()->syncResult()->message, "Every recording is already in your archive.");
    rig.clock.advance(Clock::Duration(2.6));
    settle();
    EXPECT_FALSE(feed()->syncResult()) << "a success goes by itself";
}

TEST_F(LibraryScreensTest, WithoutAnArchiveTheCardStillSyncsAndTheNoticeShows) {
    add("Only", 1);
    open();
    feed()->syncAndBackUp();
    settle();
    EXPECT_EQ(cardSyncs, 1);
    ASSERT_TRUE(feed()->syncResult());
    EXPECT_TRUE(feed()->syncResult()->message.starts_with("No archive is set up."));
    rig.clock.advance(Clock::Duration(10));
    settle();
    EXPECT_TRUE(feed()->syncResult()) << "a failure stays until dismissed";
}

TEST_F(LibraryScreensTest, TheQueueNoticeShowsWhileRecordingsWait) {
    MemoryTranscriptionQueueLedger ledger;
    test::ScriptedTranscriptionWork script;
    TranscriptionQueue queue{ledger, script.work(), script.modelWait(), rig.clock};
    queueForTest = &queue;
    auto first = add("First", 1);
    auto second = add("Second", 2);
    open();
    EXPECT_FALSE(feed()->queueNotice()->isVisible());
    ASSERT_TRUE(queue.enqueue(first.id, "Meeting"));
    ASSERT_TRUE(queue.enqueue(second.id, "Meeting"));
    settle();
    ASSERT_TRUE(feed()->queueNotice()->isVisible());
    EXPECT_EQ(feed()->queueNotice()->textView()->plainText().toStdString(),
              *TranscriptionQueueWording::summary(queue.progress()));
    test::saveScreenshot(*view, "feed-queue");
    view.reset();
}

TEST_F(LibraryScreensTest, RecordingsTheQueueGaveUpOnAreNamedInTheFeed) {
    auto worn = add("Worn", 1);
    MemoryTranscriptionQueueLedger ledger({TranscriptionQueueItem{worn.id, "Meeting", Date{1.0}, 3}});
    test::ScriptedTranscriptionWork script;
    TranscriptionQueue queue{ledger, script.work(), script.modelWait(), rig.clock};
    queueForTest = &queue;
    queue.restore();
    open();
    ASSERT_TRUE(feed()->queueNotice()->isVisible());
    EXPECT_EQ(feed()->queueNotice()->textView()->plainText().toStdString(),
              "1 recording was not transcribed after 3 tries. Open it and choose Transcribe and summarise.");
    // Transcribed from its own screen: the notice goes with the next change of the library.
    script.transcribed.insert(worn.id);
    rig.store->modify(worn.id, [](AudioRecordingSession& s) { s.transcriptText = "Heard at last."; });
    settle();
    EXPECT_FALSE(feed()->queueNotice()->isVisible());
    view.reset();
}

TEST_F(LibraryScreensTest, PreviewFetchesFromTheArchiveAndIgnoresAStaleFetch) {
    auto archived = add("Archived", 1);
    fs::remove(archived.localAudioURL);
    std::vector<std::function<void(std::optional<FeedPreview::ArchiveFailure>)>> fetches;
    archiveHolds = true;
    download = [&](const AudioRecordingSession&, std::function<void(std::optional<FeedPreview::ArchiveFailure>)> done) {
        fetches.push_back(std::move(done));
    };
    open();
    PreviewPlayer* preview = feed()->preview();

    feed()->row(archived.id)->playButton()->click();
    EXPECT_EQ(preview->playingId(), archived.id) << "the row counts as playing while it is fetched";
    ASSERT_EQ(fetches.size(), 1u);
    fetches[0](FeedPreview::ArchiveFailure::needsKey);
    settle();
    EXPECT_FALSE(preview->playingId());
    EXPECT_EQ(*preview->problem(), "This audio is encrypted end to end. Turn on sync on this computer to play it.");

    // Pressed again while fetching: the preview stops and the late answer is not shown.
    feed()->row(archived.id)->playButton()->click();
    ASSERT_EQ(fetches.size(), 2u);
    EXPECT_FALSE(preview->problem()) << "a new fetch clears the last problem";
    preview->toggle(*rig.store->recording(archived.id));
    EXPECT_FALSE(preview->playingId());
    fetches[1](FeedPreview::ArchiveFailure::other);
    settle();
    EXPECT_FALSE(preview->problem());
    EXPECT_FALSE(preview->playingId());
    view.reset();
}

// While a recording's audio is fetched from the archive, by its row or by its own screen, the row's preview
// button says so; a row given another recording meanwhile shows that one's button, and the mark goes when the
// fetch ends.
TEST_F(LibraryScreensTest, ARowShowsTheArchiveFetchOfItsRecordingWhileItRuns) {
    test::ArchivedPlayback& archived = archivedPlayback.emplace(rig);
    archivedAudio = archived.audio.get();
    // Let go before the stand-in that waits on them.
    std::promise<void> budgetHeld, designHeld;
    AudioRecordingSession budget = add("Budget review", 1, 60);
    AudioRecordingSession design = add("Design crit", 2, 60);
    for (AudioRecordingSession* r : {&budget, &design}) {
        const std::string bytes = archived.archive(rig, *r, "users/u1/" + r->id.toLowerString());
        // Each fetch is held open until the test lets it go.
        archived.service.answerNext("GET", "/recordings/" + r->id.toLowerString(), 200, bytes,
                                    "application/octet-stream", r == &budget ? budgetHeld.get_future().share()
                                                                             : designHeld.get_future().share());
    }
    archiveHolds = true;
    download = [&](const AudioRecordingSession& r, std::function<void(std::optional<FeedPreview::ArchiveFailure>)> done) {
        archived.audio->open(r, [done](std::exception_ptr failure) {
            done(failure ? std::optional(FeedPreview::ArchiveFailure::other) : std::nullopt);
        });
    };
    open();
    struct Button {
        std::string symbol, label, tooltip;
    };
    const Button downloading{"arrow.clockwise", "Downloading audio", "Downloading the audio from your archive"};
    const Button idle{"play.fill", "Play preview", "Play a preview"};
    const auto expect = [&](const Uuid& id, const Button& wanted, const char* when) {
        NoteRow* row = feed()->row(id);
        ASSERT_NE(row, nullptr) << when;
        EXPECT_EQ(row->playButton()->systemImage().toStdString(), wanted.symbol) << when;
        EXPECT_EQ(row->playButton()->accessibleName().toStdString(), wanted.label) << when;
        EXPECT_EQ(row->playButton()->toolTip().toStdString(), wanted.tooltip) << when;
    };
    expect(budget.id, idle, "before any fetch");

    // The recording's own screen fetches; the feed is told.
    archived.audio->open(*rig.store->recording(budget.id), {});
    settle();
    expect(budget.id, downloading, "fetched elsewhere");
    expect(design.id, idle, "fetched elsewhere");
    test::saveScreenshot(*view, "feed-row-downloading");

    // The row that showed the fetch now shows the other recording, and takes its state.
    NoteRow* first = feed()->rows()[0];
    feed()->setSearchText("design");
    settle();
    ASSERT_EQ(feed()->rows().size(), 1);
    ASSERT_EQ(feed()->rows()[0], first) << "the row is used again";
    expect(design.id, idle, "row used again");
    feed()->setSearchText(QString());
    settle();
    expect(budget.id, downloading, "listed again");

    // The preview's own fetch marks its row too.
    feed()->row(design.id)->playButton()->click();
    settle();
    expect(design.id, downloading, "previewed");

    budgetHeld.set_value();
    designHeld.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        settle();
        return archived.audio->downloading().empty();
    }, 20000));
    settle();
    expect(budget.id, idle, "after the fetch");
    EXPECT_NE(feed()->row(design.id)->playButton()->accessibleName().toStdString(), downloading.label)
        << "the preview plays or ended";
    feed()->preview()->stop();
}

TEST_F(LibraryScreensTest, CalendarCardFollowsMatchingAndRefresh) {
    open();
    QWidget* card = feed()->calendarCard();
    EXPECT_EQ(card->findChild<NembitText*>("calendarHeadline")->plainText(), "The calendar is not read");
    rig.calendar.meeting = CalendarManager::Meeting{"Design crit", {"Ada", "Grace"}, rig.clock.now()};
    card->findChild<NembitButton*>("refreshCalendar")->click();
    settle();
    ASSERT_NE(card->findChild<NembitText*>("meetingTitle"), nullptr);
    EXPECT_EQ(card->findChild<NembitText*>("meetingTitle")->plainText(), "Design crit");
    card->findChild<NembitButton*>("recordMeeting")->click();
    settle();
    EXPECT_TRUE(rig.coordinator().isStartingRecording() || rig.coordinator().isRecording());
    rig.coordinator().stopRecording();
    settle();
}

TEST_F(LibraryScreensTest, PreviewRefusesGoneAudioAndReportsUnplayableFiles) {
    auto gone = add("Gone", 1);
    fs::remove(gone.localAudioURL);
    auto broken = add("Broken", 2);
    { std::ofstream(broken.localAudioURL, std::ios::trunc) << "not audio at all"; }
    open();

    feed()->row(gone.id)->playButton()->click();
    settle();
    ASSERT_TRUE(feed()->previewNotice()->isVisible());
    EXPECT_EQ(feed()->previewNotice()->textView()->plainText(),
              "The audio for \u201CGone\u201D is not on this computer any more. Its note, summary and transcript are "
              "still here.");
    EXPECT_FALSE(feed()->preview()->playingId());
    test::saveScreenshot(*view, "feed-preview-problem");

    feed()->row(broken.id)->playButton()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            settle();
            return feed()->preview()->problem().has_value();
        },
        20000));
    EXPECT_TRUE(feed()->preview()->problem()->startsWith("Could not play \u201CBroken\u201D"));
    EXPECT_FALSE(feed()->preview()->playingId());
}

} // namespace
} // namespace nembit
