// The recording screen's toolbar, Export menu and "More" menu driven over a
// recording with real audio in a temporary library; Teams and the webhook are
// stand-ins on 127.0.0.1, Reminders and Calendar a real calendar folder.
#include "ui/recording/RecordingToolbar.h"

#include "../capture/CaptureScreenshot.h"
#include "../main/TestLibraryServices.h"
#include "account/CalendarManager.h"
#include "chat/ClaudeCodeBrief.h"
#include "base/AtomicFile.h"
#include "library/ClientFolderStore.h"
#include "library/RecordingStore.h"
#include "outputs/CustomWebhookDispatcher.h"
#include "outputs/HttpTeamsWebhookDispatcher.h"
#include "outputs/MarkdownExport.h"
#include "outputs/RecordingExport.h"
#include "platform/calendar/VdirCalendarStore.h"
#include "support/CaptureCoordinatorRig.h"
#include "support/ExportFixtures.h"
#include "support/LoopbackServer.h"
#include "support/QtTestApp.h"
#include "support/TestCertificates.h"
#include "support/TestEnvironment.h"
#include "ui/kit/NembitButton.h"
#include "ui/recording/DeliveryFlows.h"
#include "ui/recording/InsightsView.h"
#include "ui/recording/RecordingFacts.h"
#include "ui/recording/RecordingDetailView.h"
#include "ui/recording/RecordingHeader.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <mutex>

namespace nembit {
namespace {

// The certificates of the local server are made for these two names, and the tests build the
// webhook addresses from them. A host added to the addresses has to be added to the certificate
// list too.
constexpr const char* kTeamsHost = "contoso.webhook.office.com";
constexpr const char* kHookHost = "hooks.automation.test";

// Gives an empty string for a missing file and for a directory, so a test can pass it each entry
// of a recursive folder walk. An empty result therefore does not tell "absent" from "empty"; tests
// that need absence ask the file system as well.
std::string slurp(const std::filesystem::path& file) {
    if (!std::filesystem::is_regular_file(file)) return {};
    return readFileIfExists(file).value_or(std::string());
}

// Takes the place of the uploader behind the archive item. It notes each request and answers with
// either the text in `failure` or a key built from the recording's id, without opening the audio
// file.
class ScriptedArchive final : public CloudflareR2Uploader {
public:
    std::string failure;
    std::vector<Request> requests;
    void upload(Request request, Completion done) override {
        // Noted before the outcome is chosen, so a refused upload counts as a request too. An
        // empty list then means the screen stopped before it reached the uploader.
        requests.push_back(request);
        const std::string key = "recordings/" + request.recordingId.toString() + ".nsa";
        // `failure` is read at the moment of the call, not when the answer is delivered. A test
        // has to set or clear it before it triggers the item.
        std::exception_ptr error = failure.empty() ? nullptr : std::make_exception_ptr(Error(failure));
        // The answer is posted to the main executor rather than given inside the call, so the
        // caller has to cope with a completion that comes later. The lambda holds its own copies
        // because `request` ends with this call.
        Executor::main().post([done, key, error] {
            done(error ? CloudflareR2Uploader::Uploaded{} : CloudflareR2Uploader::Uploaded{key}, error);
        });
    }
    // Unlike an upload, this answers before it returns, and with success.
    void deleteFromService(Uuid, std::string, std::string, DeleteCompletion done) override { done(nullptr); }
};

// A working calendar folder in all but one respect: the request for access is turned down. The
// entity is ignored, so reminders and events are refused alike.
class DeniedCalendar final : public VdirCalendarStore {
public:
    using VdirCalendarStore::VdirCalendarStore;
    bool requestAccess(CalendarEntity) override { return false; }
};

// Each test adds a recording, builds a screen over it with `open()`, triggers real buttons and
// actions, and then reads the toast, the store and the files. Two kinds of waiting are on offer:
// `settle()` runs what is already queued, while `waitFor()` also gives background work time to
// finish.
class RecordingToolbarTest : public ::testing::Test {
protected:
    RecordingToolbarTest() {
        // `screen` is still null when this body runs, so the Qt application exists before `open()`
        // builds the first screen.
        test::qtTestApp();
        for (const char* path : {"/webhookb2/abc", "/hook"}) {
            // The handler runs on a thread of the server, which is why `bodies` is locked and
            // `replyStatus` is atomic. Both paths share one list, and a post that gets an error
            // status is listed like any other, so the size of `bodies` counts attempts, not
            // deliveries.
            peer.server().Post(path, [this](const httplib::Request& in, httplib::Response& out) {
                std::lock_guard lock(mutex);
                bodies.push_back(in.body);
                out.status = replyStatus.load();
                out.set_content(replyStatus == 200 ? "1" : "busy", "text/plain");
            });
        }
    }
    // The screen goes while the store, the dispatchers and the calendar it was given still exist.
    // Settling afterwards runs callbacks and deferred deletes that are still queued, before the
    // members they may use are destroyed.
    void TearDown() override {
        screen.reset();
        settle();
    }

    // Does not wait for background threads. It suits tests that expect nothing to happen, where
    // `waitFor()` would use up its whole time limit.
    void settle() { test::settleQt([this] { main.drain(); }); }

    // Polls until `done` holds or 15 seconds have passed, and reports a timeout by returning false
    // instead of failing the test, so callers that depend on the result assert it. The condition
    // is tested first: if it already holds, nothing is drained. The limit runs on the steady
    // clock, so moving the rig's clock does not shorten it.
    bool waitFor(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            // The main queue does not run by itself here. Without this call a result posted back
            // from a background thread would stay queued and the condition could not come true.
            main.drain();
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // The export fixture with real audio, under the title "Weekly sync".
    AudioRecordingSession add(const std::function<void(AudioRecordingSession&)>& change = {}) {
        // `change` runs after the defaults are set and before the recording is stored, so it can
        // override each of them. The returned value is a copy from the moment of adding; use
        // `stored()` to see what later steps changed.
        AudioRecordingSession r = test::exportFixture();
        r.id = Uuid::random();
        r.title = "Weekly sync";
        // Named after the fresh id, so a test can add several recordings without one overwriting
        // the audio of another.
        r.localAudioURL = rig.writeCapture(r.id.toString() + ".wav", 1.0);
        if (change) change(r);
        EXPECT_TRUE(rig.store->add(r));
        return r;
    }

    // Builds a screen for a stored recording and makes it the current one. Without a calendar of
    // its own, a test gets the fixture's. Because `screen` is replaced, pointers to the toolbar,
    // menus or panels of an earlier screen are no longer valid after this call.
    RecordingDetailView& open(const AudioRecordingSession& r, CalendarManager* calendar = nullptr) {
        LibraryServices s = test::libraryServices(rig, folders, archive);
        s.calendar = calendar ? calendar : &this->calendar;
        // A loopback address, so a request to the service would not leave this machine.
        s.serviceAddress = "https://127.0.0.1:9";
        s.teams = &teams;
        s.webhook = &webhook;
        // Notes the template name and drops the completion. The rewrite therefore stays in
        // progress for the rest of the test, which lets the test look at the items that are
        // switched off meanwhile.
        s.resummarise = [this](const AudioRecordingSession&, const std::string& name,
                               std::function<void(SummaryResult, std::exception_ptr)>) { rewrites.push_back(name); };
        // Replaces the modal save dialog. It records what the screen proposed and returns `answer`
        // as the chosen path; an empty answer is a cancelled dialog. The answer stays in force for
        // later dialogs until a test changes it.
        s.chooseSaveFile = [this](QWidget*, const QString& suggested, const QString& filter) {
            suggestions.push_back(suggested);
            filters.push_back(filter);
            // The hook is emptied before it is run, so it acts during one dialog and not during
            // the next. It runs before the path is returned, so the caller sees the library
            // already changed when the dialog "closes".
            if (whileChoosing) std::exchange(whileChoosing, nullptr)();
            return answer;
        };
        // The new screen is complete before the assignment destroys the previous one, so for a
        // moment both exist over the same store.
        screen = std::make_unique<RecordingDetailView>(s, r.id, [this] { ++backs; });
        screen->resize(1180, 760);
        screen->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        settle();
        return *screen;
    }

    // Needs a screen: call `open()` first.
    RecordingToolbar& toolbar() { return *screen->toolbar(); }
    // Rebuilds the menu before handing it out, so titles and enabled states reflect the store and
    // the running deliveries at this moment. Look an item up again after each change instead of
    // keeping an action from an earlier call.
    RecordingActionsMenu& menu() {
        toolbar().moreMenu()->rebuild();
        return *toolbar().moreMenu();
    }
    // Chooses a "More" item as the user would, by its title.
    void choose(const QString& title) {
        // An ASSERT in a helper leaves the helper, not the test: the failure is recorded and the
        // test goes on after the call.
        QAction* item = menu().item(title);
        ASSERT_NE(item, nullptr) << title.toStdString();
        // Triggering a disabled action does nothing, so without this check the test would wait in
        // vain for a toast and the failure would not show the cause.
        ASSERT_TRUE(item->isEnabled()) << title.toStdString();
        item->trigger();
    }
    // Works like `choose()`, but takes the action from the export menu as it stands: nothing is
    // rebuilt, and the enabled state is not checked.
    void exportItem(const QString& title) {
        QAction* item = toolbar().exportItem(title);
        ASSERT_NE(item, nullptr) << title.toStdString();
        item->trigger();
    }
    // Clears the old toast first, otherwise the wait would end at once on the message of the
    // previous step. If no toast comes within the limit the result is empty, so callers assert it
    // before they read its message. Comparing it with an expected toast needs no such check, since
    // an empty optional equals no toast.
    std::optional<Toast> toastAfter(const std::function<void()>& act) {
        screen->setToast(std::nullopt);
        act();
        waitFor([&] { return screen->toast().has_value(); });
        return screen->toast();
    }
    // The recording must exist, as the pointer is followed unchecked. Call this again after each
    // change rather than holding the reference.
    const AudioRecordingSession& stored(const Uuid& id) { return *rig.store->recording(id); }

    // The order of the members matters. The rig takes its executor from `main`, and the folders,
    // the dispatchers and the calendar are built from the rig, the server or the client above
    // them. Destruction runs the other way round, so `screen`, declared last, goes first.
    test::ManualMain main;
    test::CaptureCoordinatorRig rig{main.executor()};
    ClientFolderStore folders{rig.dir.path() / "client_folders_v1.json", rig.clock};
    test::TestCertificates certificates{{kTeamsHost, kHookHost}};
    test::LoopbackServer peer{certificates};
    // The options come from the local server, so posts to the two host names arrive at its
    // handlers instead of going out to the network.
    HttpClient http{peer.clientOptions()};
    // Sends run on the background executor. A click returns before the reply is in, so tests have
    // to wait for the toast or for the stamp in the store.
    HttpTeamsWebhookDispatcher teams{http, Executor::background(), rig.clock};
    CustomWebhookDispatcher webhook{http, Executor::background()};
    // Set this before triggering a send: the server reads it when the post arrives, on its own
    // thread.
    std::atomic<int> replyStatus{200};
    std::mutex mutex;
    std::vector<std::string> bodies;
    VdirCalendarStore calendarFolder{rig.dir.path() / "Calendars"};
    CalendarManager calendar{{calendarFolder, {}, rig.clock, Executor::background(), "UTC"}};
    ScriptedArchive archive;
    // The path the save dialog returns; empty, as at the start of each test, means cancelled.
    QString answer;
    // What changes in the library while the save dialog is open.
    std::function<void()> whileChoosing;
    std::vector<QString> suggestions, filters;
    // Templates the notes were asked to be written again with; the writer never answers.
    std::vector<std::string> rewrites;
    int backs = 0;
    std::unique_ptr<RecordingDetailView> screen;
};

// The joined strings fix the titles, their order and the places of the separators in one
// comparison, with "-" for a separator. A new item or a changed title has to be entered here.
TEST_F(RecordingToolbarTest, TheRowAndItsMenusReadAsTheyShould) {
    // The category shows up in the title of the template item, as "Choose template (Meeting)".
    const AudioRecordingSession r = add([](AudioRecordingSession& s) { s.category = "Meeting"; });
    open(r);
    EXPECT_EQ(toolbar().askButton()->text(), "Ask nembit");
    EXPECT_EQ(toolbar().linkButton()->toolTip(), "Make a private link to these notes");
    EXPECT_EQ(toolbar().emailButton()->toolTip(), "Email these notes");
    EXPECT_EQ(toolbar().moreButton()->accessibleName(), "More");
    // The callback given in `open()` just counts, so the screen stays open and the test can go on
    // using it.
    screen->backButton()->click();
    EXPECT_EQ(backs, 1);

    QStringList exports;
    for (QAction* a : toolbar().exportMenu()->actions()) exports << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(exports.join("|").toStdString(),
              "Copy Markdown|Copy summary|Copy Claude Code brief|-|Export PDF\u2026|Export Markdown (.md)\u2026|"
              "Export plain text (.txt)\u2026|Export subtitles (.srt)\u2026|Export WebVTT (.vtt)\u2026|"
              "Export JSON (.json)\u2026|-|Export audio\u2026");

    QStringList items;
    for (QAction* a : menu().actions()) items << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(items.join("|").toStdString(),
              "Write the notes again from the transcript|Choose template (Meeting)\u2026|Transcribe again with|-|"
              "Rename recording|Change date and time\u2026|Start a project from this\u2026|Manage speakers\u2026|-|"
              "Send to Teams|Send to your own webhook (Zapier, Make)|Add to-dos to reminders|"
              "Add a follow-up to the calendar|Back up to your archive|-|Delete recording\u2026");

    // Renaming from the menu opens the header's title field on the current title.
    choose("Rename recording");
    EXPECT_TRUE(screen->header()->isEditingTitle());
    // Leaves the title as it was, so the steps below do not run with an open edit field.
    screen->header()->cancelRenaming();

    // The menu follows the session: no transcript, already sent, already archived.
    rig.store->modify(r.id, [](AudioRecordingSession& s) {
        // A transcript of nothing but white space counts as none: the item for writing the notes
        // again disappears, and "Transcribe again with" becomes "Transcribe with".
        s.transcriptText = "  \n";
        // Both flags are set straight in the store, with no send or upload, which shows that the
        // "again" titles come from the stored recording and not from what this screen has done.
        s.isDispatchedToTeams = true;
        s.isSyncedToR2 = true;
    });
    EXPECT_EQ(menu().item("Write the notes again from the transcript"), nullptr);
    EXPECT_NE(menu().item("Transcribe with"), nullptr);
    EXPECT_NE(menu().item("Send to Teams again"), nullptr);
    EXPECT_NE(menu().item("Back up to your archive again"), nullptr);

    // The row and the open menu, painted together as the user sees them.
    screen->resize(1180, 520);
    settle();
    QPixmap shot = screen->grab();
    // A menu is a window of its own, so grabbing the screen does not include it. It is opened,
    // grabbed separately and painted into the picture at the place where it appeared. `popup()`
    // returns at once, where `exec()` would block the test.
    QMenu* more = toolbar().moreMenu();
    more->popup(toolbar().moreButton()->mapToGlobal(QPoint(0, toolbar().moreButton()->height())));
    settle();
    {
        // The block ends the painter before the pixmap is saved.
        QPainter painter(&shot);
        // The position of a menu is in global coordinates, hence the mapping. The x value is
        // capped so that the menu ends at least 8 pixels before the right edge: with a picture
        // 1180 wide and a menu 300 wide, x is at most 872.
        const QPoint at = screen->mapFromGlobal(more->pos());
        painter.drawPixmap(QPoint(std::min(at.x(), shot.width() - more->width() - 8), at.y()), more->grab());
    }
    more->hide();
    const QString folder = QStringLiteral(NEMBIT_TEST_BUILD_DIR) + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(shot.save(folder + "/recording-toolbar-more.png"));
    test::saveScreenshot(*toolbar().exportMenu(), "recording-export-menu");
}

// Pairs each control with the sheet it must open. All cases run on one screen, so every sheet is
// closed and settled before the next is opened; otherwise a leftover sheet could hide one that
// failed to open.
TEST_F(RecordingToolbarTest, ItemsOfTheFrameOpenItsSheetsAndAlerts) {
    const AudioRecordingSession r = add();
    open(r);
    using Sheet = RecordingDetailView::DetailSheet;
    struct Case {
        std::function<void()> choose;
        Sheet sheet;
    };
    const std::vector<Case> cases{
        {[&] { toolbar().askButton()->click(); }, Sheet::chat},
        {[&] { toolbar().linkButton()->click(); }, Sheet::share},
        {[&] { toolbar().emailButton()->click(); }, Sheet::email},
        {[&] { choose(QStringLiteral("Choose template (Team meeting)\u2026")); }, Sheet::templates},
        {[&] { choose(QStringLiteral("Change date and time\u2026")); }, Sheet::date},
        {[&] { choose(QStringLiteral("Start a project from this\u2026")); }, Sheet::kickoff},
        {[&] { choose(QStringLiteral("Manage speakers\u2026")); }, Sheet::speakers},
    };
    for (const Case& c : cases) {
        // Puts the name of the sheet into failure messages, as the assertions in the loop are the
        // same for every case.
        SCOPED_TRACE(RecordingDetailView::rawValue(c.sheet).toStdString());
        c.choose();
        settle();
        EXPECT_EQ(screen->sheet(), c.sheet);
        ASSERT_NE(screen->sheetDialog(), nullptr);
        screen->closeSheet();
        settle();
    }

    // The transcription engines to choose from.
    QMenu* transcribe = menu().transcribeMenu();
    ASSERT_NE(transcribe, nullptr);
    EXPECT_TRUE(transcribe->isEnabled());
    // A lower bound, so a further engine does not break the test.
    EXPECT_GE(transcribe->actions().size(), 3);

    // Writing again asks for the recording's own template, and while that runs neither it nor a transcription
    // starts beside it.
    choose(QStringLiteral("Write the notes again from the transcript"));
    // Exactly one request, carrying the category of the recording. Since the writer in the fixture
    // does not call back, the two items checked next are seen while the rewrite is still running.
    EXPECT_EQ(rewrites, std::vector<std::string>{"Team meeting"});
    EXPECT_FALSE(menu().item("Write the notes again from the transcript")->isEnabled());
    EXPECT_FALSE(menu().transcribeMenu()->isEnabled());

    // Nothing deleted before the alert is answered.
    choose(QStringLiteral("Delete recording\u2026"));
    settle();
    // The alert is left unanswered. The check on the store after it shows that choosing the item
    // merely asks.
    EXPECT_TRUE(screen->showingDeleteConfirmation());
    EXPECT_NE(rig.store->recording(r.id), nullptr);
}

TEST_F(RecordingToolbarTest, CopiesPutTheTextOnTheClipboard) {
    // The spaces in front and the line break at the end are there on purpose: a copy that trimmed
    // the summary would fail the comparison below.
    const AudioRecordingSession r = add([](AudioRecordingSession& s) { s.summary = "  We agreed the budget.\n"; });
    open(r);
    QClipboard* clipboard = QApplication::clipboard();

    EXPECT_EQ(toastAfter([&] { exportItem("Copy Markdown"); }), (Toast{"Copied Markdown to the clipboard.", Toast::Kind::success}));
    // Compared with a rendering of the stored recording, so the clipboard must hold the same text
    // that the Markdown renderer gives for it, character for character.
    EXPECT_EQ(clipboard->text().toStdString(), MarkdownExport::render(stored(r.id)));
    EXPECT_EQ(clipboard->text().toStdString().find("Questions asked"), std::string::npos);

    EXPECT_EQ(toastAfter([&] { exportItem("Copy summary"); }), (Toast{"Copied the summary.", Toast::Kind::success}));
    EXPECT_EQ(clipboard->text(), "  We agreed the budget.\n") << "the summary goes as stored";

    // The brief names the recording's client.
    const std::optional<ClientFolder> acme = folders.create("Acme", "#336699", std::nullopt, std::nullopt);
    ASSERT_TRUE(acme);
    // The folder is assigned after the screen was opened, so the brief can name the client only if
    // it is looked up at the time of copying.
    rig.store->setClientFolder(r.id, acme->id);
    EXPECT_EQ(toastAfter([&] { exportItem("Copy Claude Code brief"); }),
              (Toast{"Copied the Markdown brief for Claude Code.", Toast::Kind::success}));
    EXPECT_EQ(clipboard->text().toStdString(), ClaudeCodeBrief::markdown(stored(r.id), std::string("Acme")));
    EXPECT_NE(clipboard->text().indexOf("- Client: Acme"), -1);

    // White space alone counts as no summary, although a summary with other text is copied
    // untrimmed.
    rig.store->modify(r.id, [](AudioRecordingSession& s) { s.summary = " \n\t"; });
    // A marker that must survive: a refused copy may not clear or replace what the user had on the
    // clipboard.
    clipboard->setText("kept");
    EXPECT_EQ(toastAfter([&] { exportItem("Copy summary"); }), (Toast{"There is no summary to copy.", Toast::Kind::failure}));
    EXPECT_EQ(clipboard->text(), "kept");
}

// For each format four things are checked: the proposed name, made from the title ("Weekly sync"
// gives "Weekly-sync" plus the extension), the filter, the toast, and the start or structure of
// the written file.
TEST_F(RecordingToolbarTest, EachFormatIsWrittenWhereTheSaveDialogSays) {
    const AudioRecordingSession r = add();
    open(r);
    const std::filesystem::path out = rig.dir.path() / "exports";
    std::filesystem::create_directories(out);

    struct Case {
        const char* item;
        const char* file;
        const char* filter;
        // Gets the whole file as bytes. `rfind(text, 0) == 0` means "begins with": the search may
        // match at position 0 only, so the rest of the content is left open.
        std::function<bool(const std::string&)> looksRight;
    };
    const std::vector<Case> cases{
        {"Export PDF\u2026", "Weekly-sync.pdf", "PDF (*.pdf)", [](const std::string& b) { return b.rfind("%PDF-", 0) == 0; }},
        {"Export Markdown (.md)\u2026", "Weekly-sync.md", "Markdown (*.md)",
         [](const std::string& b) { return b.rfind("# Weekly sync\n", 0) == 0; }},
        {"Export plain text (.txt)\u2026", "Weekly-sync.txt", "Plain text (*.txt)",
         [](const std::string& b) { return b.rfind("Weekly sync\n", 0) == 0 && b.find("**") == std::string::npos; }},
        {"Export subtitles (.srt)\u2026", "Weekly-sync.srt", "SRT subtitles (*.srt)",
         [](const std::string& b) { return b.rfind("1\n00:00:00,000 --> ", 0) == 0; }},
        {"Export WebVTT (.vtt)\u2026", "Weekly-sync.vtt", "WebVTT subtitles (*.vtt)",
         [](const std::string& b) { return b.rfind("WEBVTT\n\n", 0) == 0; }},
        {"Export JSON (.json)\u2026", "Weekly-sync.json", "JSON (*.json)",
         [](const std::string& b) { return nlohmann::json::parse(b).at("title") == "Weekly sync"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // The chosen path is absolute and independent of the proposed name. The toast shows just
        // the file name, not the folder.
        answer = QString::fromStdString((out / c.file).string());
        const auto toast = toastAfter([&] { exportItem(QString::fromUtf8(c.item)); });
        EXPECT_EQ(suggestions.back().toStdString(), c.file);
        EXPECT_EQ(filters.back().toStdString(), c.filter);
        EXPECT_EQ(toast, (Toast{std::string("Exported ") + c.file + ".", Toast::Kind::success}));
        // If the file was not written, `slurp()` gives an empty string and every check fails. For
        // JSON the parser throws, which the test framework reports as a failure as well.
        EXPECT_TRUE(c.looksRight(slurp(out / c.file))) << slurp(out / c.file).substr(0, 80);
    }

    // The Markdown file and the Markdown copy are one text.
    exportItem("Copy Markdown");
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), slurp(out / "Weekly-sync.md"));

    // A cancelled dialog writes nothing and says nothing.
    answer.clear();
    // The last export left its toast behind, so it is removed before looking for silence.
    screen->setToast(std::nullopt);
    exportItem("Export PDF\u2026");
    settle();
    EXPECT_FALSE(screen->toast());

    // No speech: no SRT file, and the reason; a folder that is not there fails too.
    rig.store->modify(r.id, [](AudioRecordingSession& s) {
        // The segments, the word times and the transcript are all cleared, since any of them would
        // still be speech to work with. The title "%%%" leaves nothing usable for a file name, so
        // the proposal falls back to "nembit-recording".
        s.speakerSegments.reset();
        s.wordTimestamps.reset();
        s.transcriptText.reset();
        s.title = "%%%";
    });
    answer = QString::fromStdString((out / "silent.srt").string());
    auto toast = toastAfter([&] { exportItem("Export subtitles (.srt)\u2026"); });
    EXPECT_EQ(suggestions.back(), "nembit-recording.srt");
    ASSERT_TRUE(toast);
    EXPECT_TRUE(toast->isFailure());
    EXPECT_EQ(toast->message.rfind("Export failed: No speech in this recording", 0), 0u) << toast->message;
    EXPECT_FALSE(std::filesystem::exists(out / "silent.srt"));

    // A place that cannot hold a file: the reason, and no success.
    writeFileAtomically(out / "a-file", "x");
    answer = QString::fromStdString((out / "a-file" / "notes.md").string());
    toast = toastAfter([&] { exportItem("Export Markdown (.md)\u2026"); });
    ASSERT_TRUE(toast);
    EXPECT_TRUE(toast->isFailure());
    EXPECT_EQ(toast->message.rfind("Export failed: ", 0), 0u) << toast->message;
}

TEST_F(RecordingToolbarTest, ExportAudioCopiesAndNeverTouchesTheRecordingsOwnFile) {
    const AudioRecordingSession r = add();
    open(r);
    // The bytes before any export. Each later step compares the recording's own file with them,
    // which catches a shortened or rewritten file and not just a missing one.
    const std::string original = slurp(r.localAudioURL);
    // Guards the comparisons below: for a missing file `slurp()` gives an empty string, and two
    // empty strings would compare as equal.
    ASSERT_GT(original.size(), 1000u);
    const std::filesystem::path out = rig.dir.path() / "copies";
    std::filesystem::create_directories(out);

    answer = QString::fromStdString((out / "copy.wav").string());
    EXPECT_EQ(toastAfter([&] { exportItem("Export audio\u2026"); }), (Toast{"Saved copy.wav.", Toast::Kind::success}));
    // The proposal joins the title with the extension of the audio file. The user's choice,
    // "copy.wav", decides the name on disk and in the toast.
    EXPECT_EQ(suggestions.back(), "Weekly-sync.wav");
    EXPECT_EQ(slurp(out / "copy.wav"), original);

    // Saving over a file replaces it.
    writeFileAtomically(out / "old.wav", "old bytes");
    answer = QString::fromStdString((out / "old.wav").string());
    EXPECT_EQ(toastAfter([&] { exportItem("Export audio\u2026"); }), (Toast{"Saved old.wav.", Toast::Kind::success}));
    EXPECT_EQ(slurp(out / "old.wav"), original);

    // Choosing the recording's own file, directly or through a link, never removes it.
    std::filesystem::create_symlink(r.localAudioURL, out / "link.wav");
    for (const std::filesystem::path& own : {r.localAudioURL, out / "link.wav"}) {
        answer = QString::fromStdString(own.string());
        const auto toast = toastAfter([&] { exportItem("Export audio\u2026"); });
        ASSERT_TRUE(toast);
        EXPECT_TRUE(toast->isFailure());
        EXPECT_EQ(toast->message.rfind("Could not save the audio: ", 0), 0u) << toast->message;
        EXPECT_EQ(slurp(r.localAudioURL), original);
    }

    // A folder that is not there: a failure, and the original as it was.
    answer = QString::fromStdString((out / "nowhere" / "copy.wav").string());
    auto toast = toastAfter([&] { exportItem("Export audio\u2026"); });
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->message.rfind("Could not save the audio: ", 0), 0u) << toast->message;
    EXPECT_EQ(slurp(r.localAudioURL), original);
    EXPECT_TRUE(std::filesystem::exists(r.localAudioURL));

    // Cancelling says nothing.
    answer.clear();
    screen->setToast(std::nullopt);
    exportItem("Export audio\u2026");
    settle();
    EXPECT_FALSE(screen->toast());

    // Gone audio is said before any dialog.
    std::filesystem::remove(r.localAudioURL);
    // Each dialog adds one proposal, so an unchanged count proves that none was shown.
    const std::size_t asked = suggestions.size();
    EXPECT_EQ(toastAfter([&] { exportItem("Export audio\u2026"); }),
              (Toast{"The audio file for this recording is no longer on this computer.", Toast::Kind::failure}));
    EXPECT_EQ(suggestions.size(), asked);
}

// The save dialog is modal, but the library goes on changing behind it (sync,
// a card copy, the queue): what is written is the recording as it stands once
// the dialog has closed, and nothing when it has gone.
TEST_F(RecordingToolbarTest, TheRecordingIsReadAgainOnceTheSaveDialogCloses) {
    const AudioRecordingSession r = add();
    open(r);
    const std::filesystem::path out = rig.dir.path() / "exports";
    std::filesystem::create_directories(out);

    answer = QString::fromStdString((out / "notes.md").string());
    // Runs from within the save dialog, after the click and before the path is returned. The new
    // title must be in the file, so a recording read at the time of the click would not do.
    whileChoosing = [&] { rig.store->modify(r.id, [](AudioRecordingSession& s) { s.title = "Weekly sync, renamed"; }); };
    EXPECT_EQ(toastAfter([&] { exportItem("Export Markdown (.md)\u2026"); }),
              (Toast{"Exported notes.md.", Toast::Kind::success}));
    EXPECT_EQ(slurp(out / "notes.md").rfind("# Weekly sync, renamed\n", 0), 0u) << slurp(out / "notes.md").substr(0, 40);

    // The audio moved meanwhile: the copy is of where it lies now.
    const std::filesystem::path moved = rig.writeCapture("moved.wav", 2.0);
    answer = QString::fromStdString((out / "copy.wav").string());
    whileChoosing = [&] {
        // The store is pointed at the new file before the old one is removed, so it does not name
        // a missing file in between. With the old file gone, a path remembered from before the
        // dialog would make the export fail.
        rig.store->setLocalAudio(r.id, moved, std::int64_t(std::filesystem::file_size(moved)));
        std::filesystem::remove(r.localAudioURL);
    };
    EXPECT_EQ(toastAfter([&] { exportItem("Export audio\u2026"); }), (Toast{"Saved copy.wav.", Toast::Kind::success}));
    // Compared inside EXPECT_TRUE, so a mismatch prints the short message and not the bytes of two
    // audio files.
    EXPECT_TRUE(slurp(out / "copy.wav") == slurp(moved)) << "the audio as it was before the dialog";

    // Gone meanwhile: nothing is written, and the screen says so.
    for (const char* item : {"Export PDF\u2026", "Export audio\u2026"}) {
        SCOPED_TRACE(item);
        // Each round deletes its recording, so each needs a new one and a screen opened on it.
        const AudioRecordingSession doomed = add();
        open(doomed);
        answer = QString::fromStdString((out / "gone.file").string());
        // The capture by reference holds because the hook runs inside the `toastAfter()` call of
        // the same round, while `doomed` still exists.
        whileChoosing = [&] { rig.store->deleteRecording(doomed.id); };
        EXPECT_EQ(toastAfter([&] { exportItem(QString::fromUtf8(item)); }),
                  (Toast{RecordingExport::kGone, Toast::Kind::failure}));
        EXPECT_FALSE(std::filesystem::exists(out / "gone.file"));
    }
}

TEST_F(RecordingToolbarTest, TeamsFromTheMenuStampsTheStoreOnlyWhenTeamsConfirms) {
    const AudioRecordingSession r = add();
    open(r);
    // Nothing connected: said before the summary is looked at.
    rig.store->modify(r.id, [](AudioRecordingSession& s) { s.summary.reset(); });
    // An address of spaces counts as not connected.
    rig.settings.setTeamsWebhookUrl("   ");
    EXPECT_EQ(toastAfter([&] { choose("Send to Teams"); }),
              (Toast{"No Teams channel is connected. Connect Teams in Settings first.", Toast::Kind::failure}));
    rig.settings.setTeamsWebhookUrl(std::string("https://") + kTeamsHost + "/webhookb2/abc");
    EXPECT_EQ(toastAfter([&] { choose("Send to Teams"); }), (Toast{"There are no notes to send yet.", Toast::Kind::failure}));
    rig.store->modify(r.id, [](AudioRecordingSession& s) { s.summary = "We agreed the budget."; });

    // Teams refuses: the reason, and nothing stamped.
    replyStatus = 500;
    auto toast = toastAfter([&] { choose("Send to Teams"); });
    ASSERT_TRUE(toast);
    EXPECT_TRUE(toast->isFailure());
    EXPECT_EQ(toast->message.rfind("The notes were not sent to Teams: ", 0), 0u) << toast->message;
    EXPECT_FALSE(stored(r.id).isDispatchedToTeams);
    EXPECT_FALSE(stored(r.id).teamsDispatchedAt);

    // Teams confirms: stamped with the time it confirmed; the item is off while the send runs.
    replyStatus = 200;
    screen->setToast(std::nullopt);
    // The title changes in the store while the screen is open. If the confirmation wrote back a
    // whole recording held from earlier, this title would be lost.
    rig.store->modify(r.id, [](AudioRecordingSession& s) { s.title = "Renamed meanwhile"; });
    choose("Send to Teams");
    // Looked at right after the click, with nothing drained in between. The result of the send
    // cannot have reached the screen yet, so the item must still be off.
    EXPECT_FALSE(menu().item("Send to Teams")->isEnabled());
    // Moves the clock between click and confirmation. A stamp taken at the click would be five
    // seconds behind `now()` and fail the comparison below.
    rig.clock.advance(std::chrono::seconds(5));
    ASSERT_TRUE(waitFor([&] { return screen->toast().has_value(); }));
    EXPECT_EQ(screen->toast(), (Toast{"Sent the notes to Microsoft Teams.", Toast::Kind::success}));
    EXPECT_TRUE(stored(r.id).isDispatchedToTeams);
    EXPECT_EQ(stored(r.id).teamsDispatchedAt, rig.clock.now());
    EXPECT_EQ(stored(r.id).title, "Renamed meanwhile") << "only the Teams stamps are merged";
    EXPECT_TRUE(menu().item("Send to Teams again")->isEnabled());
    std::lock_guard lock(mutex);
    // The refused post and the confirmed one. The first two clicks, without a connection and
    // without notes, must not have sent anything.
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_NE(bodies.back().find("We agreed the budget."), std::string::npos);
}

TEST_F(RecordingToolbarTest, WebhookPostsAndSaysWhyWhenItCannot) {
    const AudioRecordingSession r = add();
    open(r);
    EXPECT_EQ(toastAfter([&] { choose("Send to your own webhook (Zapier, Make)"); }),
              (Toast{"No webhook is set up on this computer. Add one (Zapier, Make or n8n) in Settings, then Connections.",
                     Toast::Kind::failure}));
    // The spaces around the address are deliberate: the posts below arrive at the server, so they
    // have to be stripped before use.
    rig.settings.setCustomWebhookUrl(std::string(" https://") + kHookHost + "/hook ");
    replyStatus = 503;
    EXPECT_EQ(toastAfter([&] { choose("Send to your own webhook (Zapier, Make)"); }),
              (Toast{"Webhook returned HTTP 503.", Toast::Kind::failure}));
    replyStatus = 200;
    EXPECT_EQ(toastAfter([&] { choose("Send to your own webhook (Zapier, Make)"); }),
              (Toast{"Sent to the webhook.", Toast::Kind::success}));
    std::lock_guard lock(mutex);
    // The post answered with 503 and the one answered with 200; the click without an address adds
    // none.
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(bodies.back()).at("title"), "Weekly sync");
    // Delivery to the webhook must not set the mark that belongs to Teams.
    EXPECT_FALSE(stored(r.id).isDispatchedToTeams);
}

TEST_F(RecordingToolbarTest, RemindersAndTheCalendarFollowUpGoIntoTheCalendarFolder) {
    // Adds a second to-do to the one in the fixture, for two in all. The list must already be
    // there, as the optional is used unchecked.
    const AudioRecordingSession r = add([](AudioRecordingSession& s) {
        ActionItem second;
        second.task = "Write the minutes";
        s.actionItems->push_back(second);
        // Gives every item an id of its own, so that no two can be taken for the same to-do.
        for (auto& item : *s.actionItems) item.id = Uuid::random();
        // Without a summary the follow-up event has to use its general text, which is looked for
        // in the files further down.
        s.summary.reset();
    });
    open(r);
    // No application shows the reminders, so the toast says which list has them, and where its files are.
    const std::filesystem::path list = rig.dir.path() / "Calendars" / "reminders";
    EXPECT_EQ(toastAfter([&] { choose("Add to-dos to reminders"); }),
              (Toast{"Added 2 to-dos to the list \u201CReminders\u201D, in " + list.string() + ".", Toast::Kind::success}));
    // Searches the entire calendar folder rather than the reminders list alone, so a second copy
    // written elsewhere would be counted too. Events do not contain VTODO and are left out;
    // directories read as empty and drop out as well.
    const auto reminders = [&] {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(rig.dir.path() / "Calendars")) {
            const std::string ics = slurp(entry.path());
            if (ics.find("VTODO") != std::string::npos) out.push_back(ics);
        }
        return out;
    };
    const auto first = reminders();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_TRUE(std::any_of(first.begin(), first.end(),
                            [](const std::string& ics) { return ics.find("Send the deck") != std::string::npos; }));

    // Sent again once one is done: no to-do gets a second reminder, and the done one is marked done.
    rig.store->modify(r.id, [](AudioRecordingSession& s) { s.actionItems->back().isCompleted = true; });
    EXPECT_EQ(toastAfter([&] { choose("Add to-dos to reminders"); }),
              (Toast{"Updated 1 to-do in the list \u201CReminders\u201D, in " + list.string() +
                         "; 1 other was already up to date.",
                     Toast::Kind::success}));
    const auto again = reminders();
    ASSERT_EQ(again.size(), 2u);
    // Both texts must be in the same file; otherwise the wrong to-do could be the one marked as
    // completed.
    EXPECT_TRUE(std::any_of(again.begin(), again.end(), [](const std::string& ics) {
        return ics.find("Write the minutes") != std::string::npos && ics.find("STATUS:COMPLETED") != std::string::npos;
    }));
    // A third time there is nothing left to do, and the toast says so rather than "Added 0".
    EXPECT_EQ(toastAfter([&] { choose("Add to-dos to reminders"); }),
              (Toast{"The to-do is already in the list \u201CReminders\u201D, in " + list.string() +
                         "; it is up to date.",
                     Toast::Kind::success}));

    // The rig's clock stands still unless a test moves it, so this is also the time the event is
    // counted from, and the comparisons below can be exact.
    const Date clicked = rig.clock.now();
    EXPECT_EQ(toastAfter([&] { choose("Add a follow-up to the calendar"); }),
              (Toast{"Follow-up added to the calendar.", Toast::Kind::success}));
    std::vector<std::string> ids;
    // Asks all event calendars, so the test does not depend on which of them receives the
    // follow-up.
    for (const auto& c : calendarFolder.eventCalendars()) ids.push_back(c.id);
    // The window of three days reaches past the expected start after two. 172800 seconds are 2 ×
    // 86400, and the end lies 1800 seconds, or half an hour, later.
    const auto events = calendarFolder.events(ids, clicked, clicked.adding(3 * 86400));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].title, "Follow-up: Weekly sync");
    EXPECT_EQ(events[0].start, clicked.adding(172800));
    EXPECT_EQ(events[0].end, clicked.adding(172800 + 1800));
    bool notes = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(rig.dir.path() / "Calendars"))
        notes = notes || slurp(entry.path()).find("Go over the decisions and to-dos.") != std::string::npos;
    EXPECT_TRUE(notes) << "a recording without notes asks to go over the decisions";

    // Only completed to-dos: nothing to add.
    rig.store->modify(r.id, [](AudioRecordingSession& s) {
        // With no open to-do left, the click is answered with a failure, unlike the earlier mix of
        // one open and one done, where the done one was still updated.
        for (auto& item : *s.actionItems) item.isCompleted = true;
    });
    EXPECT_EQ(toastAfter([&] { choose("Add to-dos to reminders"); }),
              (Toast{"There are no open to-dos to add.", Toast::Kind::failure}));
}

// A refusal has to reach the user as a failure that names the access concerned: reminders for the
// to-dos, the calendar for the follow-up.
TEST_F(RecordingToolbarTest, RefusedCalendarAccessNeverReadsAsAdded) {
    DeniedCalendar denied(rig.dir.path() / "Denied");
    CalendarManager refused({denied, {}, rig.clock, Executor::background(), "UTC"});
    const AudioRecordingSession r = add();
    // Passing a manager replaces the fixture's for this screen, so both deliveries go through the
    // folder that denies access.
    open(r, &refused);
    EXPECT_EQ(toastAfter([&] { choose("Add to-dos to reminders"); }),
              (Toast{"Reminders access is off. Allow it in system settings and try again.", Toast::Kind::failure}));
    EXPECT_EQ(toastAfter([&] { choose("Add a follow-up to the calendar"); }),
              (Toast{"Calendar access is off. Allow it in system settings and try again.", Toast::Kind::failure}));
}

TEST_F(RecordingToolbarTest, ArchiveFromTheMenuStampsTheCopyOrSaysWhy) {
    const AudioRecordingSession r = add();
    open(r);
    EXPECT_EQ(toastAfter([&] { choose("Back up to your archive"); }),
              (Toast{"No archive is set up. Sign in to nembit to back up recordings, or add your own R2 bucket under "
                     "Settings \u203A Account \u203A Your own R2 bucket.",
                     Toast::Kind::failure}));
    // The refusal must come from the missing settings, before the uploader is called.
    EXPECT_TRUE(archive.requests.empty());

    // With these three values set, the same click gets as far as the uploader, which then answers
    // with the text in `failure`.
    rig.settings.setR2AccountId("acct");
    rig.settings.setR2AccessKeyId("key");
    rig.settings.setR2SecretAccessKey("secret");
    archive.failure = "The bucket refused the upload.";
    EXPECT_EQ(toastAfter([&] { choose("Back up to your archive"); }),
              (Toast{"The audio was not backed up to your archive: The bucket refused the upload.", Toast::Kind::failure}));
    // A failed upload leaves the recording unmarked, so the menu goes on offering a first backup.
    EXPECT_FALSE(stored(r.id).isSyncedToR2);

    // The wording names what the screen's probe found in the file.
    archive.failure.clear();
    // The file is examined in the background after the screen opens. The toast below names the
    // kind of file, so the result has to be in before the click.
    ASSERT_TRUE(waitFor([&] { return screen->fileContents().has_value(); }));
    EXPECT_EQ(toastAfter([&] { choose("Back up to your archive"); }),
              (Toast{"Audio file (.wav) backed up to your archive.", Toast::Kind::success}));
    EXPECT_TRUE(stored(r.id).isSyncedToR2);
    // The stored path is the key the uploader returned, not one worked out by the screen.
    EXPECT_EQ(stored(r.id).r2RemotePath, "recordings/" + r.id.toString() + ".nsa");
    EXPECT_EQ(archive.requests.back().file, r.localAudioURL);
    EXPECT_NE(menu().item("Back up to your archive again"), nullptr);

    // A copy in the archive does not help here: a repeated backup reads the local file again, and
    // without it there is nothing to send.
    std::filesystem::remove(r.localAudioURL);
    EXPECT_EQ(toastAfter([&] { choose("Back up to your archive again"); }),
              (Toast{"The audio file for this recording is no longer on this computer, so there is nothing to back up.",
                     Toast::Kind::failure}));
}

TEST_F(RecordingToolbarTest, TheSideColumnAndDetailsTabDeliverThroughTheSameFlows) {
    const AudioRecordingSession r = add();
    rig.settings.setTeamsWebhookUrl(std::string("https://") + kTeamsHost + "/webhookb2/abc");
    open(r);
    // Asserted because the buttons are then used by position: 0 sends to Teams and 1 adds the
    // to-dos.
    ASSERT_EQ(screen->factsPanel()->sendButtons().size(), 3u);
    EXPECT_EQ(toastAfter([&] { screen->factsPanel()->sendButtons()[1]->click(); }),
              (Toast{"Added 1 to-do to the list \u201CReminders\u201D, in " +
                         (rig.dir.path() / "Calendars" / "reminders").string() + ".",
                     Toast::Kind::success}));

    // While the side column's send runs, the Details tab's button and the menu item are off.
    screen->setToast(std::nullopt);
    // Selected before the click, since the test then looks at the Teams button on this tab while
    // the send is running.
    screen->setSelectedTab(RecordingDetailView::DetailTab::insights);
    screen->factsPanel()->sendButtons()[0]->click();
    // Nothing is drained between the click and these checks, so the send still counts as running
    // even if the server has already replied.
    EXPECT_TRUE(screen->isDispatchingTeams());
    EXPECT_FALSE(screen->insightsView()->teamsButton()->isEnabled());
    EXPECT_FALSE(menu().item("Send to Teams")->isEnabled());
    ASSERT_TRUE(waitFor([&] { return screen->toast().has_value(); }));
    EXPECT_EQ(screen->toast(), (Toast{"Sent the notes to Microsoft Teams.", Toast::Kind::success}));
    EXPECT_TRUE(stored(r.id).isDispatchedToTeams);
    EXPECT_TRUE(screen->insightsView()->teamsButton()->isEnabled());

    screen->setSelectedTab(RecordingDetailView::DetailTab::insights);
    // The tab's button must give the same refusal as the menu item, as no archive is configured in
    // this test.
    const auto toast = toastAfter([&] { screen->insightsView()->archiveButton()->click(); });
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->message.rfind("No archive is set up.", 0), 0u) << toast->message;
}

// The completions of a send and an export must not depend on the screen that started them: the
// store is still stamped and the file still written once it is gone.
TEST_F(RecordingToolbarTest, AReplyAfterTheScreenClosedStillStampsTheStoreAndTouchesNoScreen) {
    const AudioRecordingSession r = add();
    rig.settings.setTeamsWebhookUrl(std::string("https://") + kTeamsHost + "/webhookb2/abc");
    open(r);
    const std::filesystem::path out = rig.dir.path() / "late.pdf";
    answer = QString::fromStdString(out.string());
    exportItem("Export PDF\u2026");
    choose("Send to Teams");
    // No queue is drained between the two clicks and this line, so neither result can have been
    // reported to the screen before it is destroyed.
    screen.reset();
    // The reply and the written file arrive with no screen left to tell.
    ASSERT_TRUE(waitFor([&] { return rig.store->recording(r.id)->isDispatchedToTeams; }));
    // With no toast left to wait for, the file itself is the sign that the export went on.
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(out); }));
    // Runs what is still queued, such as a completion posted after the file appeared. A callback
    // that still reached for the destroyed screen would do so here, within the test.
    settle();
}

} // namespace
} // namespace nembit
