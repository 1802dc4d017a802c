/*
 * Clicks through the export sheet as a user would and checks what comes out: a file in a temporary
 * folder, the clipboard, a post to a loopback server, or the notice. The fixture holds a library
 * with one recording, and makeSheet joins it to a function that answers in place of the save
 * dialog. A click on Export asks that function for a path, and it can change the library before it
 * answers. Tests wait for the notice before they read an exported file, as the export may end
 * after the click. Two tests build their own library to control how it loads.
 */
#include "ui/recording/RecordingExportSheet.h"

#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/AppPaths.h"
#include "base/AtomicFile.h"
#include "base/LocalDateText.h"
#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "library/RecordingIndexCodec.h"
#include "library/RecordingStore.h"
#include "outputs/CustomWebhookDispatcher.h"
#include "outputs/HttpTeamsWebhookDispatcher.h"
#include "outputs/RecordingDelivery.h"
#include "outputs/RecordingExport.h"
#include "platform/qt/QtMainExecutor.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/ExportFixtures.h"
#include "support/FocusCycle.h"
#include "support/LoopbackServer.h"
#include "support/QtTestApp.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitFocusRing.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"

#include <QAccessible>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <atomic>

namespace nembit {
namespace {

// The test certificates are made for this name and the webhook addresses are built from it, so
// both have to come from the same constant.
constexpr const char* kTeamsHost = "contoso.webhook.office.com";

// The members take each other by reference, so their order is the order they must be built in: the
// folder before the paths, the settings and store after the clock and defaults, the certificates
// before the peer, and the peer before the client and the two dispatchers. A sheet borrows the
// store too, and as a local of its test it is gone before the fixture is.
class RecordingExportSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs its application object before the first widget is created, so this comes ahead
        // of anything that makes a sheet.
        test::qtTestApp();
        QtMainExecutor::install();
        peer.server().Post("/webhookb2/abc", [this](const httplib::Request&, httplib::Response& out) {
            ++cards;
            out.set_content("1", "text/plain");
        });
        // Tests rely on this one recording, for instance when they expect a list of one row. A
        // fatal failure here makes GoogleTest skip the test body.
        ASSERT_TRUE(store.add(test::exportFixture()));
    }

    // Builds a new sheet and a new delivery over the fixture's shared store and settings, so a
    // second call gives a sheet that starts from whatever the test has changed since the first.
    std::unique_ptr<RecordingExportSheet> makeSheet() {
        auto sheet = std::make_unique<RecordingExportSheet>(
            store, std::make_unique<RecordingDelivery>(RecordingDelivery::Dependencies{store, settings, clock, &teams, &webhook, nullptr, nullptr, nullptr, {}}),
            [this](QWidget*, const QString& suggested, const QString&) {
                suggestions.push_back(suggested);
                // The hook is cleared before it runs, so it changes the library for one dialog and
                // a later export on the same fixture is left undisturbed. It runs while the sheet
                // is waiting for its path, after the user has made the pick.
                if (whileChoosing) std::exchange(whileChoosing, nullptr)();
                // The file is named "chosen" whatever was suggested, but keeps the suggested
                // suffix: a suggestion ending in "Review.pdf" gives "chosen.pdf". Tests can so
                // read a fixed name and still see which format was asked for.
                return QString::fromStdString((dir / "chosen").string()) + "." + QFileInfo(suggested).suffix();
            });
        sheet->show();
        return sheet;
    }

    // Reads the text whether or not the notice is visible. A message from an earlier action on the
    // same sheet may still be there, so a wait should look for words that the earlier action could
    // not have left.
    QString noticeText(RecordingExportSheet& sheet) { return sheet.notice()->textView()->plainText(); }

    // Declared first, so it is destroyed last and the folder outlives the store that works in it.
    test::TempDir dir;
    AppPaths paths = AppPaths::underRoot(dir.path() / "library");
    // 4 March 2026, 09:30 UTC. The dates given to recordings in the tests are this moment or
    // later.
    FakeClock clock{Date::fromUnixSeconds(1772616600)};
    UserDefaults defaults{std::filesystem::path()};
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), nullptr};
    AppSettings settings{defaults, keychain, [] { return std::vector<std::string>{}; }, clock};
    RecordingStore store{paths, clock, defaults};
    test::TestCertificates certificates{{kTeamsHost}};
    test::LoopbackServer peer{certificates};
    // The client takes its options from the peer, which is how a request to the Teams host name
    // ends at the loopback server.
    HttpClient http{peer.clientOptions()};
    HttpTeamsWebhookDispatcher teams{http, Executor::background(), clock};
    CustomWebhookDispatcher webhook{http, Executor::background()};
    // Atomic because the server's handler counts on its own thread while the test reads on the
    // main one.
    std::atomic<int> cards{0};
    // Gains one entry each time the sheet asks where to save, so its size also tells how many
    // dialogs would have opened.
    std::vector<QString> suggestions;
    // What changes in the library while the save dialog is open.
    std::function<void()> whileChoosing;
};

// Through a screen reader and the keyboard: the format picker is named
// "Format", not only by the format it shows, and every control the Tab key
// reaches is named and shows the focus.
TEST_F(RecordingExportSheetTest, EveryControlIsNamedAndShowsKeyboardFocus) {
    NembitFocusRing::install();
    auto sheet = makeSheet();
    // Keyboard focus needs a window that is really on screen, so the Tab walk waits for that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    EXPECT_EQ(test::spokenName(sheet->formatPicker()), "Format");
    const auto stops = test::tabCycle(sheet.get(), [] { QApplication::processEvents(); });
    // Guards the check below: a walk that stopped early would hand it a short list, which could
    // pass without having looked at much.
    EXPECT_GE(stops.size(), 4u);
    test::expectNamedAndShowingFocus(stops);
}

// Runs three actions on one sheet: an export that works, an export that fails, and a copy. Each
// has its own notice text, so the waits cannot be met by the message of the step before.
TEST_F(RecordingExportSheetTest, ExportsTheChosenFormatUnderItsName) {
    auto sheet = makeSheet();
    ASSERT_EQ(sheet->recordingList()->count(), 1);
    EXPECT_TRUE(sheet->exportButton()->isEnabled());
    sheet->formatPicker()->setCurrentText(QStringLiteral("PDF"));
    QTest::mouseClick(sheet->exportButton(), Qt::LeftButton);
    ASSERT_EQ(suggestions.size(), 1u);
    // The slash makes this cover the whole file name, not just its end, and shows that the
    // suggestion carries a folder.
    EXPECT_TRUE(suggestions[0].endsWith(QStringLiteral("/Q3-Planning-Budget-Review.pdf"))) << suggestions[0].toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return noticeText(*sheet).startsWith(QStringLiteral("Exported to")); }));
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // "begins with".
    EXPECT_EQ(test::readFile(dir / "chosen.pdf").rfind("%PDF-", 0), 0u);

    sheet->formatPicker()->setCurrentText(QStringLiteral("SRT subtitles"));
    AudioRecordingSession silent = test::bareRecording();
    silent.id = Uuid::random();
    silent.title = "Silent";
    silent.createdAt = Date::fromUnixSeconds(1772616700);
    ASSERT_TRUE(store.add(silent));
    // Silent is dated later than the first recording and so stands in row 0. It was added while
    // the sheet was open, so this also needs the list to have taken it in.
    sheet->recordingList()->setCurrentRow(0);
    QTest::mouseClick(sheet->exportButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return noticeText(*sheet).startsWith(QStringLiteral("Failed. No speech")); }));
    // A failed export must leave no file behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(dir / "chosen.srt"));

    // The format picker still says SRT, which has just failed for this recording. Copy takes
    // Markdown regardless of the picker, so it works.
    QTest::mouseClick(sheet->copyButton(), Qt::LeftButton);
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("# Silent\n"))) << QApplication::clipboard()->text().left(40).toStdString();
    EXPECT_EQ(noticeText(*sheet), QStringLiteral("Copied Markdown to the clipboard."));
}

// Picked while the library is still bringing its transcripts in, a recording is copied whole.
TEST_F(RecordingExportSheetTest, CopyMarkdownCopiesTheTranscriptTheLibraryHasNotReadYet) {
    // Nothing given to these executors runs until the test calls runOne, which lets it stop the
    // loading between the list and the transcripts.
    ManualExecutor background, main;
    // A second store over the same paths, so it finds on disk the recording that SetUp added
    // through the first.
    RecordingStore loading{paths, clock, defaults, background, main};
    ASSERT_TRUE(background.runOne()) << "the list is read first";
    ASSERT_TRUE(main.runOne());
    ASSERT_TRUE(loading.detailsLoading());
    ASSERT_FALSE(loading.recordings().at(0).transcriptText) << "the transcript is not in yet";
    // Copying needs neither a delivery nor a save dialog. The sheet is not shown either, so the
    // button is pressed with click() and not with a mouse event.
    RecordingExportSheet sheet(loading, nullptr);
    // Neither executor has been run since the list came in, so the transcript can reach the
    // clipboard only if the copy itself gets it read.
    sheet.copyButton()->click();
    const QString copied = QApplication::clipboard()->text();
    EXPECT_TRUE(copied.contains("## Transcript\n\n**Dana** (00:00):\nLet us start with the budget.")) << copied.toStdString();
}

// The recording the user picked is what Export and Send act on: another one
// going leaves the pick alone, and the pick going (sync removed it, say)
// leaves nothing picked until the user picks again.
TEST_F(RecordingExportSheetTest, ThePickGoneLeavesNothingPickedUntilTheUserPicksAgain) {
    // Set before the sheet is made, so that the Teams button would be enabled by a pick and its
    // being disabled further down can be put down to the missing pick.
    settings.setTeamsWebhookUrl(std::string("https://") + kTeamsHost + "/webhookb2/abc");
    std::vector<Uuid> ids;
    // The recordings are an hour apart, so Review 3, dated 7200 seconds after Review 1, is the
    // newest and tops the list.
    for (int i = 0; i < 3; ++i) {
        AudioRecordingSession r = test::bareRecording();
        r.id = Uuid::random();
        r.title = "Review " + std::to_string(i + 1);
        r.localAudioURL = "/nonexistent/nembit/review-" + std::to_string(i + 1) + ".wav";
        r.createdAt = Date::fromUnixSeconds(1772700000 + i * 3600);
        ASSERT_TRUE(store.add(r));
        ids.push_back(r.id);
    }
    auto sheet = makeSheet();
    QListWidget* list = sheet->recordingList();
    // Looked up afresh on each call, because rows shift when a recording goes. The title must be
    // in the list, as front() on an empty result is undefined.
    const auto rowOf = [&](const char* title) { return list->row(list->findItems(title, Qt::MatchExactly).front()); };
    // Reads the selection and not the current item, since the list can have a current row with
    // nothing picked. An empty string stands for no pick.
    const auto picked = [&] {
        const auto items = list->selectedItems();
        return items.isEmpty() ? std::string() : items.front()->text().toStdString();
    };
    ASSERT_EQ(picked(), "Review 3") << "the newest is picked when the sheet opens";
    // Item views take mouse events on their viewport, and visualItemRect gives its rectangle in
    // the viewport's coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(rowOf("Review 2"))).center());
    ASSERT_EQ(picked(), "Review 2");

    // Review 3 stands above the pick, so Review 2 moves from row 1 to row 0. A pick kept as a row
    // number would now point at another recording.
    ASSERT_TRUE(store.deleteRecording(ids[2]));
    EXPECT_EQ(picked(), "Review 2") << "another recording going leaves the pick";

    ASSERT_TRUE(store.deleteRecording(ids[1]));
    EXPECT_EQ(picked(), "") << "nothing stands in for the recording that went";
    // The custom webhook button is not in this list: no address is set for it, so it would be
    // disabled with a pick as well.
    for (NembitButton* action : {sheet->exportButton(), sheet->copyButton(), sheet->teamsButton()})
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    QTest::mouseClick(sheet->exportButton(), Qt::LeftButton);
    QTest::mouseClick(sheet->teamsButton(), Qt::LeftButton);
    // The message is built only when the check fails, and then there is a first suggestion to
    // print, so front() is not called on an empty list.
    EXPECT_TRUE(suggestions.empty()) << "Export asked where to save " << suggestions.front().toStdString();
    EXPECT_FALSE(sheet->notice()->isVisible());
    // Focus on the list gives it a current row, which is no pick.
    list->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_FALSE(sheet->exportButton()->isEnabled());

    // A new pick acts on what was picked.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(rowOf("Review 1"))).center());
    ASSERT_EQ(picked(), "Review 1");
    ASSERT_TRUE(sheet->exportButton()->isEnabled());
    QTest::mouseClick(sheet->exportButton(), Qt::LeftButton);
    // One entry in all: the earlier click without a pick added none.
    ASSERT_EQ(suggestions.size(), 1u);
    EXPECT_TRUE(suggestions[0].contains(QStringLiteral("Review-1"))) << suggestions[0].toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return noticeText(*sheet).startsWith(QStringLiteral("Exported to")); }));
}

// The save dialog is modal, but sync, a card copy or the queue go on changing
// the library behind it: the export writes the recording that was picked, or
// nothing once it has gone.
TEST_F(RecordingExportSheetTest, TheSaveDialogLeavesThePickAsItWas) {
    // Room for the list to grow in place, so that a record added in front moves the others along.
    store.recordingsForEditing().reserve(64);
    AudioRecordingSession picked = test::bareRecording();
    picked.id = Uuid::random();
    picked.title = "The picked one";
    picked.createdAt = Date::fromUnixSeconds(1772700000);
    ASSERT_TRUE(store.add(picked));
    // The time decides where the recording lands in the list, so the cases below pass times later
    // than the picked one's.
    const auto newer = [&](const std::string& title, double at) {
        AudioRecordingSession r = test::bareRecording();
        r.id = Uuid::random();
        r.title = title;
        r.localAudioURL = "/nonexistent/nembit/" + title + ".wav";
        r.createdAt = Date::fromUnixSeconds(at);
        return r;
    };
    struct Case {
        const char* what;
        // Returns nothing because the ASSERT macros need a void function. A failed ASSERT in here
        // ends the change, not the test around it.
        std::function<void()> change;
    };
    const Case cases[] = {
        {"one added in front", [&] { ASSERT_TRUE(store.add(newer("Arrived by sync", 1772800000))); }},
        {"many added", [&] {
             // A hundred recordings overrun the 64 places reserved above, so the list has to move
             // to new storage while the dialog is open. A pointer into the old storage would be
             // left dangling.
             for (int i = 0; i < 100; ++i) ASSERT_TRUE(store.add(newer("Card " + std::to_string(i), 1772900000 + i)));
         }},
        {"sorted anew", [&] {
             auto* oldest = store.recording(store.recordings().back().id);
             ASSERT_NE(oldest, nullptr);
             // Changed as a copy and handed to update, so the store itself does the reordering.
             // The new date is later than the last card's 1772900099, which takes the recording
             // from the end of the list to the front.
             AudioRecordingSession moved = *oldest;
             moved.createdAt = Date::fromUnixSeconds(1773000000);
             store.update(moved);
         }},
    };
    // The cases share one store and build on each other: the third starts with 103 recordings, the
    // two from before the loop and 101 added by the first two cases. The sheet is new each time,
    // so no old notice can end the wait.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto sheet = makeSheet();
        QListWidget* list = sheet->recordingList();
        list->setCurrentItem(list->findItems("The picked one", Qt::MatchExactly).front());
        sheet->formatPicker()->setCurrentText(QStringLiteral("Markdown"));
        // Takes away the file of the case before, which would otherwise pass the check below.
        // Removing a file that is not there is no error, so the first round needs no special care.
        std::filesystem::remove(dir / "chosen.md");
        whileChoosing = c.change;
        QTest::mouseClick(sheet->exportButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return noticeText(*sheet).startsWith(QStringLiteral("Exported to")); }));
        EXPECT_EQ(test::readFile(dir / "chosen.md").rfind("# The picked one\n", 0), 0u)
            << test::readFile(dir / "chosen.md").substr(0, 40);
    }

    // Gone while the dialog was open: nothing is written, and the sheet says why.
    auto sheet = makeSheet();
    QListWidget* list = sheet->recordingList();
    list->setCurrentItem(list->findItems("The picked one", Qt::MatchExactly).front());
    std::filesystem::remove(dir / "chosen.md");
    // Runs inside the click on Export, between the pick and the answer of the save dialog.
    whileChoosing = [&] { ASSERT_TRUE(store.deleteRecording(picked.id)); };
    QTest::mouseClick(sheet->exportButton(), Qt::LeftButton);
    // Checked without a wait: the refusal has to be on the sheet by the time the click returns.
    EXPECT_EQ(noticeText(*sheet), QString::fromStdString(std::string("Failed. ") + RecordingExport::kGone));
    EXPECT_FALSE(std::filesystem::exists(dir / "chosen.md"));
}

// The text a Markdown reader shows in bold outside headings, one entry per bold run.
QString boldRuns(const QString& markdown) {
    QTextDocument document;
    document.setMarkdown(markdown, QTextDocument::MarkdownDialectCommonMark);
    QStringList runs;
    // A fragment is a stretch of text with one character format, so each bold stretch gives one
    // entry. Blocks with a heading level above 0 are passed over, because headings are shown bold
    // without any marks in the text.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd() && block.blockFormat().headingLevel() == 0; ++it)
            if (it.fragment().charFormat().fontWeight() >= QFont::Bold) runs << it.fragment().text();
    return runs.join(QStringLiteral(" | "));
}

TEST_F(RecordingExportSheetTest, TheNotesBoldReadsAsBoldInTheExportedMarkdown) {
    AudioRecordingSession r = test::bareRecording();
    r.id = Uuid::random();
    r.title = "Budget sync";
    // Three shapes of mark: a proper bold pair beside marks that must stay text, a lone pair of
    // stars with no partner, and a bold pair with spaces inside. CommonMark does not read "**
    // Hiring" as the start of bold, so the export has to move those spaces outside the marks.
    r.summary = "- **Budget:** flat at *4k* [see](https://example.com)\nA lone ** mark\n**  Hiring  ** later";
    r.templateSections = std::vector<TemplateSection>{{Uuid::random(), "Risks", {"**Vendor:** late_ish"}}};
    ASSERT_TRUE(store.add(r));
    auto sheet = makeSheet();
    const auto rows = sheet->recordingList()->findItems(QStringLiteral("Budget sync"), Qt::MatchStartsWith);
    ASSERT_EQ(rows.size(), 1);
    sheet->recordingList()->setCurrentItem(rows[0]);
    sheet->formatPicker()->setCurrentText(QStringLiteral("Markdown"));
    QTest::mouseClick(sheet->exportButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return noticeText(*sheet).startsWith(QStringLiteral("Exported to")); }));
    const QString markdown = QString::fromStdString(test::readFile(dir / "chosen.md"));
    // The first three are labels the export writes itself, the rest come from the notes. The
    // colons belong to the runs because they stand inside the marks.
    EXPECT_EQ(boldRuns(markdown).toStdString(), "Date | Duration | Source | Budget: | Hiring | Vendor:")
        << markdown.toStdString();
    // Every other mark is read as the text it was.
    QTextDocument document;
    document.setMarkdown(markdown, QTextDocument::MarkdownDialectCommonMark);
    const QString shown = document.toPlainText();
    // The dash is part of the plain text, which leaves list markers out, so it was read as a
    // character and not as a bullet.
    EXPECT_TRUE(shown.contains("- Budget: flat at *4k* [see](https://example.com)")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("A lone ** mark")) << shown.toStdString();
    // Two spaces from inside the closing marks and the one after them make three, so no space was
    // lost when they were moved.
    EXPECT_TRUE(shown.contains("Hiring   later")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Vendor: late_ish")) << shown.toStdString();
}

TEST_F(RecordingExportSheetTest, SendsToTeamsOnceConnected) {
    auto sheet = makeSheet();
    EXPECT_FALSE(sheet->teamsButton()->isEnabled());
    EXPECT_FALSE(sheet->webhookButton()->isEnabled());
    settings.setTeamsWebhookUrl(std::string("https://") + kTeamsHost + "/webhookb2/abc");
    // The new sheet is made after the address is set, and the old one is destroyed once the new
    // one is ready.
    sheet = makeSheet();
    ASSERT_TRUE(sheet->teamsButton()->isEnabled());
    QTest::mouseClick(sheet->teamsButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return noticeText(*sheet) == QStringLiteral("Sent the notes to Microsoft Teams."); }));
    // One click makes one post, and the mark on the recording below is set once the send has
    // succeeded.
    EXPECT_EQ(cards.load(), 1);
    EXPECT_TRUE(store.recordings()[0].isDispatchedToTeams);

    const QString folder = QStringLiteral(NEMBIT_TEST_BUILD_DIR) + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    QApplication::processEvents();
    EXPECT_TRUE(sheet->grab().save(folder + "/export-sheet.png"));
}

// A library whose index lists its oldest recording first, as a library that
// grew over time is read: the sheet lists the newest first, each once with
// one date, on the kit's paper from its header to its footer.
TEST_F(RecordingExportSheetTest, ListsTheLibraryNewestFirstWithOneDateOnTheKitsPaper) {
    // A root of its own beside the fixture's library, so the recording added in SetUp does not
    // show up in this list.
    const AppPaths older = AppPaths::underRoot(dir.path() / "older");
    // The index is put together by hand as a JSON array, so the test decides the order of the
    // records and not the store.
    std::string index = "[";
    for (int day = 0; day < 3; ++day) {
        AudioRecordingSession r = test::bareRecording();
        r.id = Uuid::random();
        r.title = "Standup " + std::to_string(day + 1);
        r.createdAt = Date::fromUnixSeconds(1772616600 + day * 86400);
        index += (day ? "," : "") + RecordingIndexCodec::encodeRecord(r);
    }
    std::filesystem::create_directories(older.documents());
    writeFileAtomically(older.documents() / RecordingStore::kIndexFileName, index + "]");
    // Built after the index is written, as it reads the file on construction: the three recordings
    // are there on the next line.
    RecordingStore library{older, clock, defaults};
    ASSERT_EQ(library.recordings().size(), 3u);
    RecordingExportSheet sheet(library, nullptr, {});
    sheet.resize(560, 480);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));

    QListWidget* list = sheet.recordingList();
    ASSERT_EQ(list->count(), 3);
    for (int row = 0; row < 3; ++row) {
        // Found by title and not by position, so the check does not lean on the library's own
        // order. Row 0 expects Standup 3 and row 2 expects Standup 1.
        const AudioRecordingSession& shown = *std::find_if(
            library.recordings().begin(), library.recordings().end(),
            [&](const AudioRecordingSession& r) { return r.title == "Standup " + std::to_string(3 - row); });
        EXPECT_EQ(list->item(row)->text().toStdString(), shown.title) << "the title alone, no date beside it";
        EXPECT_EQ(list->item(row)->data(RecordingExportSheet::dateRole).toString().toStdString(),
                  localDateTimeText(shown.createdAt));
    }
    EXPECT_EQ(list->currentRow(), 0) << "the newest is chosen";

    const QString folder = QStringLiteral(NEMBIT_TEST_BUILD_DIR) + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    QApplication::processEvents();
    const QImage shot = sheet.grab().toImage();
    EXPECT_TRUE(shot.save(folder + "/export-sheet-library.png"));
    const QString paper = NembitTheme::paper().current().name();
    // Points 4 pixels in from the edges: top right in the header, at the right beside the foot of
    // the list, and bottom left in the footer. That close to the edge they meet background and not
    // text.
    const QPoint header(sheet.width() - 4, 4), underList(sheet.width() - 4, list->mapTo(&sheet, QPoint(0, list->height() - 4)).y()),
        footer(4, sheet.height() - 4);
    for (const QPoint& at : {header, underList, footer})
        EXPECT_EQ(shot.pixelColor(at).name().toStdString(), paper.toStdString()) << at.x() << "," << at.y();
}

// A screen reader reads each recording's title and date; a card's recording, whose title is its date, reads the date once.
TEST_F(RecordingExportSheetTest, EachRecordingReadsItsDateOnce) {
    AudioRecordingSession card = test::bareRecording();
    card.id = Uuid::random();
    card.createdAt = Date::fromUnixSeconds(1772616600 + 3600);
    // The date in the title comes from the same function the sheet's dates are checked against, so
    // the two match in whatever time zone the test runs.
    card.title = "Pocket recording, " + localDateTimeText(card.createdAt);
    ASSERT_TRUE(store.add(card));
    auto sheet = makeSheet();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    // Qt owns this interface, so the test must not delete it.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(sheet->recordingList());
    ASSERT_NE(list, nullptr);
    QStringList read;
    for (int i = 0; i < list->childCount(); ++i) read << list->child(i)->text(QAccessible::Name);
    const AudioRecordingSession& other = *std::find_if(store.recordings().begin(), store.recordings().end(),
                                                       [&](const AudioRecordingSession& r) { return r.id != card.id; });
    // The card is an hour newer and comes first with its title alone. The other recording has its
    // date added after a comma.
    EXPECT_EQ(read, (QStringList{QString::fromStdString(card.title),
                                 QString::fromStdString(other.title + ", " + localDateTimeText(other.createdAt))}));
}

} // namespace
} // namespace nembit
