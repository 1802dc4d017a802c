// The recording screen's frame: its alerts, sheets, header chips and the
// actions that change a recording, driven on the real widgets over a real
// store, with the notes writer on a loopback stand-in.
#include "ui/recording/RecordingDetailView.h"
#include "ui/kit/NembitReadingText.h"

#include "../capture/CaptureScreenshot.h"
#include "../main/TestLibraryServices.h"
#include "RecordingScreenFixture.h"
#include "ai/AIChatEngine.h"
#include "ai/AIConnectionsManager.h"
#include "ai/AIConsent.h"
#include "library/ClientFolderStore.h"
#include "library/MemoryTranscriptionQueueLedger.h"
#include "library/RecordingDeletion.h"
#include "library/RecordingStore.h"
#include "library/SummaryResult.h"
#include "notes/LLMSummaryEngine.h"
#include "notes/TemplateResummary.h"
#include "platform/http/HttpClient.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "platform/secrets/SecretBackend.h"
#include "support/AITestRig.h"
#include "support/CaptureCoordinatorRig.h"
#include "support/AccessibleFocusLog.h"
#include "support/FirstFrame.h"
#include "support/QtTestApp.h"
#include "support/ScriptedTranscriptionWork.h"
#include "support/TestEnvironment.h"
#include "transcription/TranscriptionQueue.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitChatThinking.h"
#include "ui/kit/NembitTag.h"
#include "ui/kit/NembitText.h"
#include "ui/main/ScreenParts.h"
#include "ui/recording/DetailDateSheet.h"
#include "ui/recording/DetailPlayback.h"
#include "ui/kit/NoteText.h"
#include "ui/recording/InsightsView.h"
#include "ui/recording/NotesTab.h"
#include "ui/recording/RecordingActionsMenu.h"
#include "ui/recording/RecordingFacts.h"
#include "ui/recording/RecordingToolbar.h"
#include "ui/recording/RecordingHeader.h"
#include "ui/transcript/EditorField.h"
#include "ui/transcript/TranscriptSection.h"

#include <QApplication>
#include <QDateEdit>
#include <QDateTime>
#include <QTimeEdit>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <thread>
#include <nlohmann/json.hpp>

namespace nembit {
namespace {

using nlohmann::json;

// An archive whose two calls return without calling their completion. A flow that reached it would
// stay busy, so tests that press the archive button depend on the flow answering before any upload
// starts.
class NoArchive final : public CloudflareR2Uploader {
public:
    void upload(Request, Completion) override {}
    void deleteFromService(Uuid, std::string, std::string, DeleteCompletion) override {}
};

// Finds an alert's button by its whole label, so the text must be exactly what the alert shows.
// The result is null when no label matches or the match is not a QPushButton.
QPushButton* button(QMessageBox* box, const QString& text) {
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text) return qobject_cast<QPushButton*>(b);
    return nullptr;
}

// Opens the real recording screen over the capture rig's store and gives it two separate note
// writers. Transcribing runs go to the rig's scripted generator and are counted in
// rig.notes.requests. Template and rewrite runs go through the chat engine to the loopback peer,
// and answerNotes logs those in seen. A test that expects no second run has to look at the right
// one of the two.
class RecordingFrameTest : public ::testing::Test {
protected:
    // The body runs after the members are built, so the peer already has its address here. Widgets
    // come later, in open, once the test application exists.
    RecordingFrameTest() {
        test::qtTestApp();
        account.base = peer.baseUrl();
    }
    void TearDown() override {
        // Let go first: the peer's handler sleeps in a loop while this is set, so a test that
        // stopped halfway would otherwise leave that thread spinning while the fixture is taken
        // down.
        holdNotes = false;
        // The screen goes before the settling, so that whatever its closing posts to the main
        // queue still runs while the store, tracker and clock are alive.
        view.reset();
        settle();
    }

    void settle() { test::settleScreens(main); }
    // Runs the main queue until `done` holds; the stand-in answers on its own thread.
    bool settleUntil(const std::function<bool()>& done) {
        // Each poll settles before it asks, because an answer from a background thread comes back
        // through the main queue and would otherwise stay unseen. After 10 seconds the result is
        // false, which is why callers wrap it in an assertion.
        return QTest::qWaitFor([&] {
            settle();
            return done();
        }, 10000);
    }

    // Tests rely on what this meeting comes with: the category "Meeting", the summary "We agreed
    // to ship on Friday." and a short transcript by Ada and Bob. The returned session is a copy
    // from the time of adding, so later state has to be read from the store by id.
    AudioRecordingSession add(const std::string& title) { return test::addMeeting(rig, title, 2.0); }

    // Shows the screen for one recording and returns a pointer that the fixture owns. A second
    // call replaces the view and destroys the old screen, so pointers from an earlier call, and to
    // its tabs or alerts, must not be used afterwards.
    RecordingDetailView* open(const Uuid& id, bool withBack = true) {
        LibraryServices s = test::libraryServices(rig, folders, archive);
        // Reads the field at each call and keeps no copy, so a test can turn sync on or off while
        // the screen is open and the next alert follows it.
        s.syncOn = [this] { return syncOn; };
        s.notes = &rig.notes;
        // Taken as it is at this moment: a test that wants a queue must set the field before it
        // opens the screen.
        s.queue = queue;
        s.aiConnections = &connections;
        s.chatEngine = &chat;
        // Runs the same template code with the fixture's own engine, so a template choice ends as
        // an HTTP request to the loopback peer. The settings and folders are those the screen sees
        // too.
        s.resummarise = [this](const AudioRecordingSession& r, const std::string& name,
                               std::function<void(SummaryResult, std::exception_ptr)> done) {
            TemplateResummary::run(r, name, {rig.settings, folders, connections, summaries, false, ""},
                                   std::move(done));
        };
        // Stays an empty function when there is no Back, which the delete test uses to see the
        // screen remain in place.
        std::function<void()> back;
        if (withBack) back = [this] { ++backs; };
        view = std::make_unique<RecordingDetailView>(s, id, back);
        // A fixed size, because the editor tests measure heights and scrolling against the visible
        // part of the page.
        view->resize(1180, 760);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        settle();
        return view.get();
    }

    // The notes writer's stand-in answers every request with these notes.
    void answerNotes(int status, const std::string& notesJson) {
        // The status and the notes are captured by value since the handler runs on the peer's
        // thread, long after this method has returned.
        peer.server().Post("/v1/messages", [this, status, notesJson](const httplib::Request& in, httplib::Response& out) {
            // Logged before the hold, so a request that is still waiting for its answer already
            // counts.
            seen.add(in);
            while (holdNotes) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            out.status = status;
            // Every status other than 200 gets the same error body, and notesJson is ignored; the
            // failure test passes an empty one.
            if (status != 200) {
                out.set_content(R"({"error":{"message":"overloaded"}})", "application/json");
                return;
            }
            // The notes travel as a string inside a text block, not as nested JSON. For
            // {"executiveSummary": "Interview notes."} the reply has one content entry of type
            // text, whose text is that JSON with its quotes escaped, and the reader must parse it
            // a second time.
            out.set_content(json{{"content", json::array({{{"type", "text"}, {"text", notesJson}}})}}.dump(),
                            "application/json");
        });
    }

    // Declared first because the rig, the consent and the chat engine take its executor in their
    // initialisers. Members are destroyed in reverse, so it also outlives them. Moving it down
    // would hand out an executor of an object not yet built.
    test::ManualMain main;
    test::CaptureCoordinatorRig rig{main.executor()};
    ClientFolderStore folders{rig.dir.path() / "client_folders_v1.json", rig.clock};
    NoArchive archive;
    bool syncOn = false;
    int backs = 0;
    // While set, the stand-in holds its answer.
    std::atomic<bool> holdNotes{false};
    // Not owned. It points to a queue that is local to a test, so that test has to drop the view
    // before the queue goes out of scope.
    TranscriptionQueue* queue = nullptr;

    // The notes writer, over a loopback stand-in for every vendor.
    ThreadPoolExecutor background{2, "frame-test"};
    UserDefaults defaults{std::filesystem::path()};
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), std::make_shared<AbsentSecretBackend>()};
    AIConsent consent{defaults, main.executor()};
    // Has to stay above the HTTP client and the chat engine, which read its options and address
    // while they are being built.
    test::LoopbackServer peer;
    HttpClient http{peer.clientOptions()};
    // Separate from rig.account: the screen's services carry the rig's account, while the chat
    // engine, the connections and the summary engine ask this one whether someone is signed in.
    test::FakeServiceAccount account;
    test::SeenRequests seen;
    // The provider is fixed to claude and all three vendor addresses lead to the peer, so
    // whichever address is picked the request stays on this computer.
    AIChatEngine chat{{http, background, main.executor(), consent, &account, [] { return AIProvider::claude; },
                       {peer.baseUrl(), peer.baseUrl(), peer.baseUrl()}}};
    AIConnectionsManager connections{keychain, defaults, chat, &account};
    LLMSummaryEngine summaries{{chat, [this] { return account.isSignedIn(); }, {}}};

    // Declared last so that it is destroyed first: the screen holds plain pointers to the stores,
    // the engine and the connections above it.
    std::unique_ptr<RecordingDetailView> view;
};

// Checks that the alert's wording follows the sync setting and that both ways out, the Cancel
// button and Escape, leave the recording, its audio file and the Back count untouched.
TEST_F(RecordingFrameTest, DeleteAsksFirstAndCancelKeepsTheRecording) {
    const AudioRecordingSession r = add("Budget review");
    syncOn = true;
    RecordingDetailView* screen = open(r.id);

    screen->confirmDelete();
    QMessageBox* alert = screen->deleteAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(screen->showingDeleteConfirmation());
    EXPECT_EQ(alert->text().toStdString(), RecordingDeletion::title);
    EXPECT_EQ(alert->informativeText().toStdString(), RecordingDeletion::message("Budget review", true))
        << "with sync on the message names the other devices";
    button(alert, "Cancel")->click();
    settle();
    EXPECT_NE(rig.store->recording(r.id), nullptr);
    EXPECT_TRUE(std::filesystem::exists(r.localAudioURL));
    EXPECT_EQ(backs, 0);
    EXPECT_FALSE(screen->showingDeleteConfirmation());

    // The screen is not opened again. The second alert has the other message because the screen
    // asks syncOn each time it builds one.
    syncOn = false;
    screen->confirmDelete();
    EXPECT_EQ(screen->deleteAlert()->informativeText().toStdString(), RecordingDeletion::message("Budget review", false));
    QTest::keyClick(screen->deleteAlert(), Qt::Key_Escape);
    settle();
    EXPECT_NE(rig.store->recording(r.id), nullptr) << "Escape deletes nothing";
}

TEST_F(RecordingFrameTest, DeleteRemovesTheRecordingWithItsAudioAndLeaves) {
    // Runs once with a Back action and once without. The Back of this fixture only adds to a count
    // and does not close the view, so the empty state can be checked in both rounds.
    for (const bool withBack : {true, false}) {
        SCOPED_TRACE(withBack ? "with Back" : "without Back");
        backs = 0;
        const AudioRecordingSession r = add("Stand-up");
        RecordingDetailView* screen = open(r.id, withBack);
        // Playback is started so that the deletion has something to stop; otherwise the later
        // isPlaying check would hold without proving anything.
        screen->playback()->play();
        screen->confirmDelete();
        button(screen->deleteAlert(), "Delete")->click();
        settle();
        EXPECT_EQ(rig.store->recording(r.id), nullptr);
        EXPECT_FALSE(std::filesystem::exists(r.localAudioURL));
        EXPECT_FALSE(screen->playback()->isPlaying());
        EXPECT_EQ(backs, withBack ? 1 : 0);
        EXPECT_TRUE(screen->emptyState()->isVisible()) << "without Back the screen stays, empty";
    }
}

// Follows the list from two moments to one to none. After the second removal the optional itself
// must be empty, not hold a list of size zero, so code that asks has_value sees a recording
// without key moments.
TEST_F(RecordingFrameTest, RemovingKeyMomentsAsksAndLeavesNoEmptyList) {
    AudioRecordingSession r = add("Review");
    const Date when = rig.clock.now();
    const HighlightMoment first{Uuid::random(), 12, "Pricing agreed", when, std::nullopt};
    const HighlightMoment second{Uuid::random(), 40, "Risks", when, std::nullopt};
    r.highlights = std::vector<HighlightMoment>{first, second};
    rig.store->update(r);
    RecordingDetailView* screen = open(r.id);

    // Escape closes the alert, removes nothing and forgets the moment.
    screen->confirmRemoveMoment(first);
    ASSERT_NE(screen->momentAlert(), nullptr);
    EXPECT_EQ(screen->momentAlert()->text(), "Remove this key moment?");
    EXPECT_EQ(screen->momentAlert()->informativeText(),
              QStringLiteral("\u201CPricing agreed\u201D comes off this recording\u2019s key moments."));
    QTest::keyClick(screen->momentAlert(), Qt::Key_Escape);
    settle();
    // The pending moment must be cleared by a dismissal too. If it stayed set, a later answer
    // could act on a moment the user had decided to keep.
    EXPECT_FALSE(screen->removingMoment());
    EXPECT_EQ(rig.store->recording(r.id)->highlights->size(), 2u);

    screen->confirmRemoveMoment(first);
    EXPECT_EQ(screen->removingMoment()->id, first.id);
    button(screen->momentAlert(), "Remove")->click();
    settle();
    EXPECT_FALSE(screen->removingMoment());
    ASSERT_EQ(rig.store->recording(r.id)->highlights->size(), 1u);
    EXPECT_EQ(rig.store->recording(r.id)->highlights->front().id, second.id);
    ASSERT_TRUE(screen->toast());
    EXPECT_EQ(screen->toast()->message, "Removed the key moment.");

    screen->confirmRemoveMoment(second);
    button(screen->momentAlert(), "Remove")->click();
    settle();
    EXPECT_FALSE(rig.store->recording(r.id)->highlights.has_value()) << "the last one leaves no empty list";
}

// Follows a template choice from the screen to the peer and back, with a second choice made during
// the run. The category changes at once, while the summary, the to-dos and the writer's name
// arrive with the last answer.
TEST_F(RecordingFrameTest, ApplyingATemplateWritesTheNotesThroughTheWriterAndSavesThem) {
    ASSERT_TRUE(connections.setKey("k-claude", AIProvider::claude));
    consent.record(AIDestination::claude, true);
    answerNotes(200, R"({"executiveSummary": "Interview notes.", "actionItems": [{"task": "Send the offer"}]})");
    const AudioRecordingSession r = add("Candidate call");
    RecordingDetailView* screen = open(r.id);

    // With the answer held, the run stays open for as long as the test needs to look at the
    // progress line, make a second choice and set a stage.
    holdNotes = true;
    screen->applyTemplate("Interview", *rig.store->recording(r.id));
    EXPECT_TRUE(screen->isApplyingTemplate());
    EXPECT_TRUE(screen->progressLine()->isVisible());
    EXPECT_EQ(screen->progressLine()->textView()->plainText(), QStringLiteral("Writing the notes as Interview\u2026"));
    EXPECT_EQ(rig.store->recording(r.id)->category, "Interview") << "the pick is kept at once";
    // A second choice while one runs is the one the notes end up written as, by the same run.
    screen->applyTemplate("Sales call", *rig.store->recording(r.id));
    EXPECT_EQ(rig.store->recording(r.id)->category, "Sales call");
    ASSERT_TRUE(screen->toast());
    EXPECT_EQ(*screen->toast(), (Toast{"The notes under way will be written as Sales call.", Toast::Kind::success}));
    // A stage of the recording's own takes the status row's place.
    rig.tracker.setStage("Waiting to be transcribed", r.id);
    // The stage and the progress line share one place. The tracker's stage wins while it is set,
    // and clearing it brings the line back because the template run has not ended.
    settle();
    EXPECT_TRUE(screen->processingRow()->isVisible());
    EXPECT_EQ(screen->processingStageView()->plainText(), "Waiting to be transcribed");
    EXPECT_FALSE(screen->progressLine()->isVisible());
    rig.tracker.clearStage(r.id);
    settle();
    EXPECT_TRUE(screen->progressLine()->isVisible());
    holdNotes = false;
    ASSERT_TRUE(settleUntil([&] { return !screen->isApplyingTemplate(); }));

    // The first request had already gone out with the old template, so the change cannot be
    // slipped into it. The same run asks again with the later choice, and the screen counts as
    // busy until that second answer is in.
    ASSERT_EQ(seen.count(), 2u) << "written as Interview, then again as the later pick";
    // Picks the system prompt out of a logged request. The template's name is put into a fixed
    // sentence there, which shows which template each of the two requests was written for.
    const auto system = [](const test::SeenRequest& request) {
        return json::parse(request.body)["system"].get<std::string>();
    };
    EXPECT_NE(system(seen.all()[0]).find("This is a Interview recording."), std::string::npos);
    EXPECT_NE(system(seen.all()[1]).find("This is a Sales call recording."), std::string::npos);
    // Everything is read from the store, not from the screen, so this shows that the notes were
    // saved and not merely displayed.
    const AudioRecordingSession* saved = rig.store->recording(r.id);
    EXPECT_EQ(saved->category, "Sales call");
    EXPECT_EQ(saved->summary, "Interview notes.");
    ASSERT_TRUE(saved->actionItems && saved->actionItems->size() == 1);
    EXPECT_EQ(saved->actionItems->front().task, "Send the offer");
    EXPECT_EQ(saved->summaryWrittenBy, "claude");
    ASSERT_TRUE(screen->toast());
    EXPECT_EQ(*screen->toast(), (Toast{"Wrote the notes as Sales call.", Toast::Kind::success}));
    EXPECT_FALSE(screen->progressLine()->isVisible());
    EXPECT_EQ(screen->header()->templateTag()->textView()->plainText(), "Sales call");
}

// The peer answers with status 500. The toast's wording is left open and only has to be a failure
// with some text.
TEST_F(RecordingFrameTest, AFailedTemplateRunShowsTheFailureAndChangesNothing) {
    ASSERT_TRUE(connections.setKey("k-claude", AIProvider::claude));
    consent.record(AIDestination::claude, true);
    answerNotes(500, "");
    const AudioRecordingSession r = add("Candidate call");
    RecordingDetailView* screen = open(r.id);
    screen->applyTemplate("Interview", r);
    ASSERT_TRUE(settleUntil([&] { return !screen->isApplyingTemplate(); }));
    ASSERT_TRUE(screen->toast());
    EXPECT_EQ(screen->toast()->kind, Toast::Kind::failure);
    EXPECT_FALSE(screen->toast()->message.empty());
    const AudioRecordingSession* saved = rig.store->recording(r.id);
    // A choice is put on the recording as soon as it is made, so "Meeting" here means that the
    // failed run gave the old category back. Without that, the notes would sit under a template
    // they were not written with.
    EXPECT_EQ(saved->category, "Meeting");
    EXPECT_EQ(saved->summary, "We agreed to ship on Friday.");
}

// While another run is on a recording (the pipeline after a recording or an import, the queue), the screen
// starts no run of its own: "Transcribe and summarise", "Write the notes", the transcribe menus and the "More"
// menu's item say it is under way and are disabled, and a start asked for all the same is refused. A template
// picked meanwhile is kept on the recording, for that run to write its notes with, as the recording is then:
// a sheet opened before its transcript came. A stage line alone, as a back-up after the notes, is no run.
TEST_F(RecordingFrameTest, WhileAnotherRunIsOnTheRecordingTheScreenStartsNoneAndAPickWaitsForIt) {
    ASSERT_TRUE(connections.setKey("k-claude", AIProvider::claude));
    consent.record(AIDestination::claude, true);
    answerNotes(200, R"({"executiveSummary": "Interview notes."})");
    AudioRecordingSession r = add("Candidate call");
    // Put aside before the field is cleared, so that the same transcript can arrive later as the
    // other run's result.
    const std::string transcript = *r.transcriptText;
    r.transcriptText.reset();
    r.summary.reset();
    rig.store->update(r);
    RecordingDetailView* screen = open(r.id);
    // The template sheet was opened before the transcript came.
    const AudioRecordingSession sheetOpenedWith = *rig.store->recording(r.id);
    // The returned token stands for the run and has to be handed back to endNoteRun. While it is
    // out, the recording counts as taken, which is what the screen looks at.
    const auto other = rig.tracker.beginNoteRun(r.id);
    ASSERT_TRUE(other);
    rig.tracker.setStage("Transcribing on this computer…", r.id);
    settle();
    RecordingActionsMenu* more = screen->toolbar()->moreMenu();
    // Looks the item up anew each time, because its enabled state belongs to the last rebuild. Do
    // not keep the returned action across calls: the next rebuild may replace it.
    const auto writeItem = [&] {
        more->rebuild();
        for (QAction* item : more->actions())
            if (item->text() == "Write the notes again from the transcript") return item;
        // The cast gives this return the type of the other one, since a lambda with a deduced
        // result needs both to agree. Null means that the item is not in the menu.
        return static_cast<QAction*>(nullptr);
    };
    NotesTab* notes = screen->notesTab();

    ASSERT_NE(notes->primaryButton(), nullptr);
    EXPECT_EQ(notes->primaryButton()->text(), QStringLiteral("Transcribing…"));
    EXPECT_FALSE(notes->primaryButton()->isEnabled());
    EXPECT_FALSE(notes->transcribeMenuButton()->isEnabled());
    more->rebuild();
    EXPECT_FALSE(more->transcribeMenu()->isEnabled());
    // Calls the method directly, past the disabled buttons, to show that the refusal is in the
    // method as well and not only in the widgets.
    screen->transcribeAgain(*rig.store->recording(r.id), std::nullopt);
    settle();
    EXPECT_TRUE(rig.notes.requests.empty()) << "no second pipeline";
    EXPECT_FALSE(screen->isTranscribing());
    ASSERT_TRUE(screen->toast());
    // The refusal is a success toast, since nothing went wrong: the notes are on their way from
    // the other run.
    EXPECT_EQ(*screen->toast(), (Toast{"This recording is being transcribed now. Its notes appear here when they are "
                                       "written.",
                                       Toast::Kind::success}));

    // Its transcript is saved and its notes are being written.
    r.transcriptText = transcript;
    rig.store->update(r);
    rig.tracker.setStage("Writing the notes…", r.id);
    settle();
    EXPECT_EQ(notes->primaryButton()->text(), QStringLiteral("Writing…"));
    EXPECT_FALSE(notes->primaryButton()->isEnabled());
    ASSERT_NE(writeItem(), nullptr);
    EXPECT_FALSE(writeItem()->isEnabled());
    screen->writeNotesAgain(*rig.store->recording(r.id));
    settle();
    EXPECT_FALSE(screen->isApplyingTemplate());

    // The copy passed in has no transcript, but the stored recording has one by now. Had the
    // screen judged by the copy, the toast would say that the notes wait for transcription; the
    // one expected below shows that it looked at the store.
    screen->applyTemplate("Interview", sheetOpenedWith);
    settle();
    EXPECT_FALSE(screen->isApplyingTemplate());
    EXPECT_EQ(rig.store->recording(r.id)->category, "Interview");
    EXPECT_EQ(*screen->toast(), (Toast{"The notes under way will be written as Interview.", Toast::Kind::success}));
    EXPECT_EQ(seen.count(), 0u) << "no second run: the one under way writes them";

    // That run saves the notes it wrote with the pick and ends; the back-up after it is no note run.
    rig.store->modify(r.id, [](AudioRecordingSession& held) { held.summary = "Interview notes."; });
    // The buttons come back because the run has ended, although a stage is set again on the next
    // line. The run and the stage are separate things in the tracker, and only the run blocks a
    // new start.
    rig.tracker.endNoteRun(r.id, *other);
    rig.tracker.setStage("Backing up to your archive…", r.id);
    settle();
    ASSERT_NE(notes->writeAgainButton(), nullptr);
    EXPECT_EQ(notes->writeAgainButton()->text(), "Write again");
    EXPECT_TRUE(notes->writeAgainButton()->isEnabled());
    EXPECT_TRUE(writeItem()->isEnabled());
    EXPECT_TRUE(more->transcribeMenu()->isEnabled());
    EXPECT_EQ(screen->processingStageView()->plainText(), "Backing up to your archive…");
    rig.tracker.clearStage(r.id);
}

// More detail and Shorter are runs on the recording as Write again is: off while another run writes its notes,
// holding the recording while they ask, and their answer kept only on the notes it rewrote. A template picked
// while one asks has the notes written as it instead.
TEST_F(RecordingFrameTest, MoreDetailAndShorterWaitForTheNotesBeingWrittenAndLandOnlyOnTheNotesTheyRewrote) {
    ASSERT_TRUE(connections.setKey("k-claude", AIProvider::claude));
    consent.record(AIDestination::claude, true);
    // Atomic because the test sets them while the peer's thread reads them.
    std::atomic<bool> holdRewrite{false}, answerNothing{false};
    // A handler of its own instead of answerNotes, since it has to tell a rewrite from a template
    // run by the prompt and answer each differently. It does not log to seen, so request counts
    // are no use in this test.
    peer.server().Post("/v1/messages", [&](const httplib::Request& in, httplib::Response& out) {
        const bool rewrite = in.body.find("Rewrite the meeting summary") != std::string::npos;
        // Only rewrites are held, and for at most 2000 rounds of 5 ms, about 10 seconds. The limit
        // lets the thread end even if an assertion leaves the test while the hold is on, since
        // TearDown releases just the other flag.
        for (int i = 0; rewrite && holdRewrite && i < 2000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Three answers: notes as JSON for a template run, two spaces for a rewrite when
        // answerNothing is set, and "Rewritten." for any other rewrite.
        const std::string text = !rewrite ? R"({"executiveSummary": "Interview notes."})" : answerNothing ? "  " : "Rewritten.";
        out.set_content(json{{"content", json::array({{{"type", "text"}, {"text", text}}})}}.dump(), "application/json");
    });
    const AudioRecordingSession r = add("Candidate call");
    RecordingDetailView* screen = open(r.id);
    NotesTab* notes = screen->notesTab();
    // The buttons start out enabled because the added meeting already has a summary to rewrite.
    ASSERT_TRUE(notes->moreDetailButton()->isEnabled());

    // Another run writes the notes (the queue's, a template's): neither rewrite can start.
    const auto other = rig.tracker.beginNoteRun(r.id);
    ASSERT_TRUE(other);
    settle();
    EXPECT_FALSE(notes->moreDetailButton()->isEnabled());
    EXPECT_FALSE(notes->shorterButton()->isEnabled());
    rig.tracker.endNoteRun(r.id, *other);
    settle();
    ASSERT_TRUE(notes->shorterButton()->isEnabled());

    // While a rewrite asks it holds the recording: Write again says so, and newer notes arriving meanwhile
    // (from another computer) are not written over.
    holdRewrite = true;
    notes->shorterButton()->click();
    settle();
    // The rewrite registers itself in the tracker just as the queue or a template run does. That
    // is what disables Write again and makes the beginNoteRun below come back empty.
    EXPECT_TRUE(rig.tracker.hasNoteRun(r.id));
    EXPECT_EQ(notes->writeAgainButton()->text(), QStringLiteral("Writing\u2026"));
    EXPECT_FALSE(notes->writeAgainButton()->isEnabled());
    EXPECT_FALSE(rig.tracker.beginNoteRun(r.id)) << "no second run starts beside it";
    // Changes the summary underneath the held rewrite. When the answer comes, the stored text is
    // no longer the one that was sent, so the answer is dropped and a failure toast explains why.
    rig.store->modify(r.id, [](AudioRecordingSession& s) { s.summary = "Newer notes from the other computer."; });
    holdRewrite = false;
    ASSERT_TRUE(settleUntil([&] { return !screen->isRewriting(); }));
    EXPECT_EQ(rig.store->recording(r.id)->summary, "Newer notes from the other computer.");
    ASSERT_TRUE(screen->toast());
    EXPECT_EQ(*screen->toast(), (Toast{"The notes changed while the summary was rewritten, so they were kept as they "
                                       "are.",
                                       Toast::Kind::failure}));
    EXPECT_FALSE(rig.tracker.hasNoteRun(r.id));
    EXPECT_TRUE(notes->writeAgainButton()->isEnabled());

    // A template picked while it asks: the notes are written as that template, and the rewrite is left out.
    holdRewrite = true;
    screen->notesTab()->moreDetailButton()->click();
    settle();
    screen->applyTemplate("Interview", *rig.store->recording(r.id));
    EXPECT_EQ(*screen->toast(), (Toast{"The notes under way will be written as Interview.", Toast::Kind::success}));
    holdRewrite = false;
    // Waits for both conditions, since the rewrite gives way to a template run. Waiting for the
    // end of the rewrite alone could look at the store before the template's notes are in.
    ASSERT_TRUE(settleUntil([&] { return !rig.tracker.hasNoteRun(r.id) && !screen->isApplyingTemplate(); }));
    EXPECT_EQ(rig.store->recording(r.id)->category, "Interview");
    // This text comes from the peer's template branch, so it shows both that the template run took
    // place and that the rewrite's answer was left out.
    EXPECT_EQ(rig.store->recording(r.id)->summary, "Interview notes.");
    EXPECT_EQ(*screen->toast(), (Toast{"Wrote the notes as Interview.", Toast::Kind::success}));

    // An answer with nothing in it keeps the summary.
    answerNothing = true;
    // The hold is already off, so the answer comes at once. Its two spaces are not an empty
    // string, and they must still count as no answer.
    screen->notesTab()->shorterButton()->click();
    ASSERT_TRUE(settleUntil([&] { return !screen->isRewriting(); }));
    EXPECT_EQ(rig.store->recording(r.id)->summary, "Interview notes.");
    EXPECT_EQ(screen->toast()->kind, Toast::Kind::failure);
}

TEST_F(RecordingFrameTest, ATemplateForAnUntranscribedRecordingOnlyFilesIt) {
    AudioRecordingSession r = add("Not yet heard");
    // Not an empty string, but only spaces and a line break. The screen has to treat it as no
    // transcript, so a plain check for emptiness would not be enough.
    r.transcriptText = " \n ";
    rig.store->update(r);
    RecordingDetailView* screen = open(r.id);
    // Neither this call nor the next may send anything, because there is nothing to write from.
    // This one leaves the recording as it is; the next one still stores the chosen template for
    // later.
    screen->writeNotesAgain(r);
    screen->applyTemplate("Interview", r);
    settle();
    EXPECT_FALSE(screen->isApplyingTemplate());
    EXPECT_FALSE(screen->progressLine()->isVisible());
    EXPECT_EQ(seen.count(), 0u);
    EXPECT_EQ(rig.store->recording(r.id)->category, "Interview");
    EXPECT_EQ(rig.store->recording(r.id)->summary, "We agreed to ship on Friday.");
    EXPECT_EQ(screen->toast()->message, "The notes will be written as Interview when the recording is transcribed.");
}

// Sets a date through the real pickers, then deletes the recording while the sheet is open, and
// last calls setDate for the deleted id.
TEST_F(RecordingFrameTest, ANewDateIsSavedAndShownAndAGoneRecordingStillSaysSo) {
    const AudioRecordingSession r = add("Planning");
    RecordingDetailView* screen = open(r.id);
    // The date line opens the date sheet; Save there saves the new date and closes it.
    screen->header()->dateButton()->click();
    ASSERT_EQ(screen->sheet(), RecordingDetailView::DetailSheet::date);
    ASSERT_NE(screen->sheetDialog(), nullptr);
    EXPECT_EQ(screen->sheetDialog()->objectName(), "sheet-date");
    auto* dateSheet = screen->sheetDialog()->findChild<DetailDateSheet*>();
    ASSERT_NE(dateSheet, nullptr);
    dateSheet->datePicker()->setDate(QDate(2026, 3, 3));
    dateSheet->timePicker()->setTime(QTime(14, 5));
    dateSheet->saveButton()->click();
    settle();
    EXPECT_FALSE(screen->sheet());

    const Date date = rig.store->recording(r.id)->createdAt;
    // Compared in whole minutes, so stray seconds in the saved date do not matter: 14:05:37 and
    // 14:05:00 give the same number. The expected value is built as local time, as the pickers
    // show it, so the test holds in any time zone.
    EXPECT_EQ(std::floor(date.unixSeconds() / 60),
              QDateTime(QDate(2026, 3, 3), QTime(14, 5)).toSecsSinceEpoch() / 60);
    // Only the start is compared, up to the length of 42 minutes, which comes from the added
    // meeting. Whatever the header puts after it is free to change.
    EXPECT_TRUE(screen->header()->dateView()->plainText().startsWith("Tue 3 Mar 2026 \u00B7 14:05 \u00B7 42 min"))
        << screen->header()->dateView()->plainText().toStdString();
    EXPECT_EQ(*screen->toast(), (Toast{"Changed the date and time.", Toast::Kind::success}));

    // The sheets go with the recording.
    screen->header()->dateButton()->click();
    // Turns null if the dialog is deleted, so the check below holds whether the screen hides the
    // sheet or destroys it. A plain pointer could dangle there.
    QPointer<QDialog> sheet = screen->sheetDialog();
    rig.store->deleteRecording(r.id);
    settle();
    EXPECT_TRUE(!sheet || !sheet->isVisible());
    EXPECT_FALSE(screen->sheet());
    // Clears the toast left by the first save, which has the same words. Otherwise the last check
    // could pass on the old one.
    screen->setToast(std::nullopt);
    screen->setDate(date, r.id);
    EXPECT_EQ(rig.store->recording(r.id), nullptr) << "nothing comes back";
    EXPECT_EQ(screen->toast()->message, "Changed the date and time.");
}

TEST_F(RecordingFrameTest, TheChipsFileTheRecordingAndOpenTheirSheets) {
    const ClientFolder acme = *folders.create("Acme", "#4F46E5", std::nullopt, std::nullopt);
    // The colour "abc" is kept by the folder as given but cannot be read as a colour, which the
    // swatch check further down needs.
    const ClientFolder blur = *folders.create("Blur", "abc", std::nullopt, std::nullopt);
    AudioRecordingSession r = add("Kick-off");
    r.calendarEventTitle = "Acme kick-off";
    rig.store->update(r);
    RecordingDetailView* screen = open(r.id);
    RecordingHeader* header = screen->header();

    EXPECT_EQ(header->clientTag()->textView()->plainText(), "Assign client");
    EXPECT_NE(header->clientTag()->symbolView(), nullptr);
    EXPECT_EQ(header->clientChip()->accessibleName(), "Client");
    EXPECT_EQ(header->templateTag()->textView()->plainText(), "Meeting");
    EXPECT_EQ(header->templateChip()->accessibleName(), "Template, Meeting");
    ASSERT_NE(header->calendarTag(), nullptr);
    EXPECT_EQ(header->calendarTag()->accessibleName(), "Calendar event, Acme kick-off");

    // The menu lists "No client" then the folders by name; only the client has the checkmark.
    auto menuItems = [&] {
        // Stands in for opening the menu, without a popup that would wait for input. The list is
        // fetched again after each change, since the checkmark moves and earlier actions may have
        // been replaced.
        Q_EMIT header->clientMenu()->aboutToShow();
        return header->clientMenu()->actions();
    };
    auto items = menuItems();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "No client");
    EXPECT_EQ(items[1]->text(), "Acme");
    EXPECT_EQ(items[2]->text(), "Blur");
    items[1]->trigger();
    settle();
    EXPECT_EQ(rig.store->recording(r.id)->clientFolderId, acme.id);
    EXPECT_EQ(header->clientTag()->textView()->plainText(), "Acme");
    EXPECT_NE(header->clientTag()->swatchView(), nullptr);
    items = menuItems();
    // "No client" has no symbol at all, not even while another entry is chosen, so the property is
    // absent and not an empty string.
    EXPECT_FALSE(items[0]->property("systemImage").isValid());
    EXPECT_EQ(items[1]->property("systemImage").toString(), "checkmark");
    EXPECT_EQ(items[2]->property("systemImage").toString(), "folder");
    test::saveScreenshot(*screen, "recording-header-chips");

    // A colour that does not read still shows the client, on an ink swatch.
    items[2]->trigger();
    settle();
    EXPECT_EQ(rig.store->recording(r.id)->clientFolderId, blur.id);
    EXPECT_EQ(header->clientTag()->textView()->plainText(), "Blur");
    EXPECT_NE(header->clientTag()->swatchView(), nullptr);
    menuItems()[0]->trigger();
    settle();
    EXPECT_FALSE(rig.store->recording(r.id)->clientFolderId);
    EXPECT_EQ(header->clientTag()->textView()->plainText(), "Assign client");

    // The template and project chips open their sheets; an empty event shows no calendar chip.
    header->templateChip()->click();
    EXPECT_EQ(screen->sheet(), RecordingDetailView::DetailSheet::templates);
    EXPECT_EQ(screen->sheetDialog()->objectName(), "sheet-template");
    // Pressed while the template sheet is still open: the new sheet takes its place, and a single
    // reject then leaves no sheet behind.
    header->startProjectChip()->click();
    EXPECT_EQ(screen->sheet(), RecordingDetailView::DetailSheet::kickoff);
    screen->sheetDialog()->reject();
    settle();
    EXPECT_FALSE(screen->sheet());
    // Starts again from the stored recording because update takes a whole session, and the test's
    // older copy lacks what the menu has changed since.
    r = *rig.store->recording(r.id);
    r.calendarEventTitle = "";
    rig.store->update(r);
    settle();
    // An event title that is present but empty has to behave like a missing one, or the header
    // would show a chip without words.
    EXPECT_EQ(header->calendarTag(), nullptr);
}

TEST_F(RecordingFrameTest, TheLoadTaskProbesTheFileOffTheMainThread) {
    const AudioRecordingSession r = add("Probe");
    RecordingDetailView* screen = open(r.id);
    // The contents are empty until the probe has reported back, so the test has to wait for them
    // and cannot read them straight after opening.
    ASSERT_TRUE(settleUntil([&] { return screen->fileContents().has_value(); }));
    EXPECT_EQ(screen->fileContents()->kind(), AudioFileDescription::Contents::Kind::audio);
    EXPECT_EQ(screen->onDiskBytes(), std::int64_t(std::filesystem::file_size(r.localAudioURL)));

    // New audio for the same recording probes again: a missing file has no size.
    AudioRecordingSession moved = *rig.store->recording(r.id);
    moved.localAudioURL = rig.dir.path() / "gone.wav";
    rig.store->update(moved);
    // Waits for the kind and not merely for a value, because the result of the first probe may
    // still be there when the change is noticed.
    ASSERT_TRUE(settleUntil([&] {
        return screen->fileContents() && screen->fileContents()->kind() == AudioFileDescription::Contents::Kind::missing;
    }));
    // A missing file gives no size at all, where a zero would read as an empty file.
    EXPECT_FALSE(screen->onDiskBytes());
}

TEST_F(RecordingFrameTest, ChatSeekPlaysFromTheMomentOrSaysWhyItCannot) {
    const AudioRecordingSession r = add("Seek");
    RecordingDetailView* screen = open(r.id);
    screen->seekFromChat(1.0);
    EXPECT_TRUE(screen->playback()->isPlaying());
    // At least 1.0 and not exactly 1.0, since playback has started and may have moved on before
    // the position is read.
    EXPECT_GE(screen->playback()->currentTime(), 1.0);
    screen->playback()->pause();

    std::filesystem::remove(r.localAudioURL);
    // A second recording loses its file before its screen opens, so the seek meets a missing file
    // from the start and must answer with a toast.
    AudioRecordingSession gone = add("Gone");
    std::filesystem::remove(gone.localAudioURL);
    screen = open(gone.id);
    screen->seekFromChat(5);
    ASSERT_TRUE(screen->toast());
    EXPECT_EQ(screen->toast()->kind, Toast::Kind::failure);
    EXPECT_EQ(screen->toast()->message, "The audio file for this recording is no longer on this computer.");
}

TEST_F(RecordingFrameTest, TranscribingAgainShowsItsStageAndSavesTheOutcome) {
    AudioRecordingSession r = add("Again");
    r.calendarAttendees = std::vector<std::string>{"Ada", "Bob"};
    rig.store->update(r);
    // Keeps the scripted run waiting until held() is called, which gives the test time to look at
    // the stage and try a second start.
    rig.notes.hold = true;
    rig.notes.outcome.transcript = "A new transcript.";
    rig.notes.outcome.summary = std::make_shared<SummaryResult>();
    RecordingDetailView* screen = open(r.id);

    // The menu's items, signed out: no service item; each starts its own engine.
    QMenu menu;
    screen->addTranscriptionChoices(&menu, r);
    ASSERT_EQ(menu.actions().size(), 3);
    EXPECT_EQ(menu.actions()[0]->text(), "ElevenLabs Scribe");
    EXPECT_EQ(menu.actions()[1]->text(), "OpenAI");
    EXPECT_EQ(menu.actions()[2]->text(), "On this computer (free)");
    menu.actions()[2]->trigger();
    settle();
    EXPECT_TRUE(screen->isTranscribing());
    // A new menu, because the entries get their enabled state when they are added; the first menu
    // still shows the state from before the run.
    QMenu busyMenu;
    screen->addTranscriptionChoices(&busyMenu, r);
    EXPECT_FALSE(busyMenu.actions()[0]->isEnabled()) << "no second start from the menu while one runs";
    ASSERT_TRUE(screen->processingRow()->isVisible());
    EXPECT_EQ(screen->processingStageView()->plainText(), QStringLiteral("Transcribing on this computer\u2026"));
    EXPECT_FALSE(screen->progressLine()->isVisible()) << "transcribing brings up no progress line";
    screen->transcribeAgain(r, std::nullopt);
    // The count stays at one after both attempts, the busy menu and the direct call, so the guard
    // is in the method and not just in the menu.
    ASSERT_EQ(rig.notes.requests.size(), 1u) << "a second start while one runs does nothing";
    const NoteGenerator::Request& asked = rig.notes.requests[0];
    EXPECT_EQ(asked.audioFile, r.localAudioURL);
    // The third entry was triggered, and its engine went with the request. The template and the
    // attendees come from the recording itself.
    EXPECT_EQ(asked.engine, TranscriptionEngineMode::onDeviceWhisper);
    EXPECT_EQ(asked.templateName, "Meeting");
    EXPECT_EQ(asked.attendees, (std::vector<std::string>{"Ada", "Bob"}));

    // A change made meanwhile survives in the fields the outcome leaves alone.
    AudioRecordingSession meanwhile = *rig.store->recording(r.id);
    meanwhile.isStarred = true;
    rig.store->update(meanwhile);
    rig.notes.stages = {"Writing the notes\u2026"};
    rig.notes.held();
    settle();
    EXPECT_FALSE(screen->isTranscribing());
    EXPECT_FALSE(screen->processingRow()->isVisible());
    // The stage is removed from the tracker as well as from the screen, or other views would go on
    // showing the recording as busy.
    EXPECT_FALSE(rig.tracker.stage(r.id));
    const AudioRecordingSession* saved = rig.store->recording(r.id);
    EXPECT_EQ(saved->transcriptText, "A new transcript.");
    EXPECT_TRUE(saved->isStarred);
    EXPECT_EQ(*screen->toast(), (Toast{"Notes written from the audio.", Toast::Kind::success}));
}

TEST_F(RecordingFrameTest, TranscribingAgainReportsEachOutcomeAsItIs) {
    // Shows how the toast is put together. With a summary and no problems it is a plain success.
    // With problems, "Notes written." is followed by each one as a sentence, so "the transcript
    // came from the microphone only" gains a capital and a full stop, and the toast becomes a
    // failure. Without a summary only the first problem is shown, or a general sentence if there
    // is none.
    const struct {
        bool summary;
        std::vector<std::string> problems;
        Toast toast;
    } cases[] = {
        {true, {}, {"Notes written from the audio.", Toast::Kind::success}},
        {true, {"Speakers were not told apart.", "The title was kept."},
         {"Notes written. Speakers were not told apart. The title was kept.", Toast::Kind::failure}},
        // Clauses from the stages read as sentences of their own.
        {true,
         {"the transcript came from the microphone only",
          "who said what is not marked: the transcript came from the built-in recogniser"},
         {"Notes written. The transcript came from the microphone only. Who said what is not marked: the transcript "
          "came from the built-in recogniser.",
          Toast::Kind::failure}},
        {false, {}, {"The notes for this recording could not be written.", Toast::Kind::failure}},
        {false, {"No AI provider is connected.", "Second."}, {"No AI provider is connected.", Toast::Kind::failure}},
    };
    const AudioRecordingSession r = add("Outcomes");
    RecordingDetailView* screen = open(r.id);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toast.message);
        rig.notes.outcome.summary = c.summary ? std::make_shared<SummaryResult>() : nullptr;
        rig.notes.outcome.problems = c.problems;
        // The audio was heard each time; only the notes differ.
        rig.notes.outcome.transcript = "Heard again.";
        // One screen takes all five cases in turn, so each run also has to let go of the busy
        // state for the next to start at all.
        screen->transcribeAgain(r, std::nullopt);
        settle();
        EXPECT_FALSE(screen->isTranscribing());
        ASSERT_TRUE(screen->toast());
        EXPECT_EQ(*screen->toast(), c.toast);
    }
}

// The outcome has a summary but no transcript, and the missing transcript decides: the run counts
// as failed and the old text stays. The problem is quoted after "The reason:" with its first
// letter made a capital.
TEST_F(RecordingFrameTest, AFailedTranscriptionSaysTheTranscriptAndNotesWereKept) {
    const AudioRecordingSession r = add("Kept");
    rig.store->modify(r.id, [](AudioRecordingSession& s) { s.transcriptText = "Old words."; });
    RecordingDetailView* screen = open(r.id);
    // Notes may still come back (the on-device extract), but from no transcript.
    rig.notes.outcome.summary = std::make_shared<SummaryResult>();
    rig.notes.outcome.problems = {"transcription failed: The model is missing."};
    screen->transcribeAgain(*rig.store->recording(r.id), std::nullopt);
    settle();
    ASSERT_TRUE(screen->toast());
    EXPECT_EQ(*screen->toast(), (Toast{"Transcribing again did not work, so the transcript and notes were kept. "
                                       "The reason: Transcription failed: The model is missing.",
                                       Toast::Kind::failure}));
    EXPECT_EQ(rig.store->recording(r.id)->transcriptText, "Old words.");
}

TEST_F(RecordingFrameTest, TranscribingAgainWithoutItsAudioOrWhileTheQueueHasItDoesNotStart) {
    AudioRecordingSession lost = add("Lost");
    std::filesystem::remove(lost.localAudioURL);
    MemoryTranscriptionQueueLedger ledger;
    test::ScriptedTranscriptionWork script;
    // A local queue over scripted work, declared after the ledger and the script it uses. It is
    // destroyed before them and also before TearDown runs.
    TranscriptionQueue transcriptions{ledger, script.work(), script.modelWait(), rig.clock};
    transcriptions.restore();
    // Set before the first open, since the screen's services take the pointer at that time.
    queue = &transcriptions;
    RecordingDetailView* screen = open(lost.id);
    screen->transcribeAgain(lost, std::nullopt);
    EXPECT_FALSE(screen->isTranscribing());
    EXPECT_EQ(*screen->toast(), (Toast{"The audio file for this recording is no longer on this computer, so it cannot "
                                       "be transcribed again. Its transcript and notes are unchanged.",
                                       Toast::Kind::failure}));

    // The queue is transcribing the first; the second only waits and is taken out for this run.
    const AudioRecordingSession busy = add("Busy");
    const AudioRecordingSession waiting = add("Waiting");
    ASSERT_TRUE(transcriptions.enqueue(busy.id, "Meeting"));
    ASSERT_TRUE(transcriptions.enqueue(waiting.id, "Meeting"));
    settle();
    // Confirms that the first recording is really being worked on. The two cases below differ only
    // in this: a running item turns the new start away, while a waiting one gives way to it.
    ASSERT_TRUE(script.isTranscribing(busy.id));
    screen = open(busy.id);
    screen->transcribeAgain(busy, std::nullopt);
    EXPECT_EQ(*screen->toast(), (Toast{"This recording is being transcribed now. Its notes appear here when they are "
                                       "written.",
                                       Toast::Kind::success}));
    EXPECT_TRUE(rig.notes.requests.empty());

    rig.notes.outcome.summary = std::make_shared<SummaryResult>();
    screen = open(waiting.id);
    // The waiting item is taken out of the queue in this same call, and the request is there
    // before any settling. If it stayed queued, the recording would be transcribed a second time
    // later.
    screen->transcribeAgain(waiting, TranscriptionEngineMode::openAI);
    EXPECT_FALSE(transcriptions.isQueued(waiting.id));
    ASSERT_EQ(rig.notes.requests.size(), 1u);
    settle();
    EXPECT_EQ(screen->toast()->message, "Notes written from the audio.");
    // Closes the screen here because it holds a pointer to the local queue, which is gone by the
    // time TearDown would close it.
    view.reset();
}

// Transcribing again from the screen: the new transcript is saved while the notes are still
// being written, so a quit or crash then keeps it.
TEST_F(RecordingFrameTest, TranscribingAgainSavesTheTranscriptBeforeTheNotes) {
    const AudioRecordingSession r = add("Heard twice");
    // This is the generator's own hold, not the fixture's flag of the same name. It lets the
    // transcript through and keeps back just the notes.
    rig.notes.holdNotes = true;
    rig.notes.outcome.transcript = "Heard again.";
    RecordingDetailView* screen = open(r.id);
    screen->transcribeAgain(r, std::nullopt);
    ASSERT_TRUE(settleUntil([&] { return rig.store->recording(r.id)->transcriptText == "Heard again."; }));
    EXPECT_TRUE(screen->isTranscribing()) << "the notes are still to come";
    rig.notes.held();
    settle();
    EXPECT_FALSE(screen->isTranscribing());
    // Compared with the generator's own text, so the notes that came after the early save reached
    // the store too and did not undo it.
    EXPECT_EQ(rig.store->recording(r.id)->summary, rig.notes.notesText);
}

// The run belongs to the recording and not to the screen. It has to finish, save and clear its
// stage with no screen left, and also cope with the recording being deleted under it.
TEST_F(RecordingFrameTest, AClosedScreenIsNotWrittenToButItsRunStillSaves) {
    const AudioRecordingSession r = add("Closed early");
    rig.notes.hold = true;
    rig.notes.outcome.transcript = "Heard after closing.";
    open(r.id)->transcribeAgain(r, std::nullopt);
    settle();
    EXPECT_EQ(rig.tracker.stage(r.id), "Transcribing and summarising\u2026");
    // Destroys the screen while the run is held. When the run ends it must not touch the old view,
    // yet its transcript still has to reach the store.
    view.reset();
    settle();
    rig.notes.held();
    settle();
    EXPECT_FALSE(rig.tracker.stage(r.id));
    EXPECT_EQ(rig.store->recording(r.id)->transcriptText, "Heard after closing.");

    // Deleted while it runs: the stage goes, nothing comes back, the toast still shows.
    RecordingDetailView* screen = open(r.id);
    screen->transcribeAgain(r, std::nullopt);
    // Deleted during the run, so the result has no recording to go to. Saving must not create it
    // again, while the tracker's stage and the screen's busy flag are cleared as usual.
    rig.store->deleteRecording(r.id);
    rig.notes.held();
    settle();
    EXPECT_FALSE(rig.tracker.stage(r.id));
    EXPECT_EQ(rig.store->recording(r.id), nullptr);
    EXPECT_TRUE(screen->toast());
    EXPECT_FALSE(screen->isTranscribing());
}

// Presses the tab's own buttons to show that they lead into the screen's shared flows: Write again
// into a template run, the key moment menu into the alert, and the main button into transcribing.
TEST_F(RecordingFrameTest, TheNotesTabStartsTheScreensOwnFlows) {
    ASSERT_TRUE(connections.setKey("k-claude", AIProvider::claude));
    consent.record(AIDestination::claude, true);
    answerNotes(200, R"({"executiveSummary": "Written again."})");
    AudioRecordingSession r = add("Written");
    const HighlightMoment moment{Uuid::random(), 3, "Decision", rig.clock.now(), std::nullopt};
    r.highlights = std::vector<HighlightMoment>{moment};
    rig.store->update(r);
    RecordingDetailView* screen = open(r.id);

    // "Write again" writes with the recording's own template, and says it is busy meanwhile.
    holdNotes = true;
    ASSERT_NE(screen->notesTab()->writeAgainButton(), nullptr);
    screen->notesTab()->writeAgainButton()->click();
    settle();
    EXPECT_TRUE(screen->isApplyingTemplate());
    EXPECT_EQ(screen->progressLine()->textView()->plainText(), QStringLiteral("Writing the notes as Meeting…"));
    EXPECT_FALSE(screen->notesTab()->writeAgainButton()->isEnabled());
    holdNotes = false;
    ASSERT_TRUE(settleUntil([&] { return !screen->isApplyingTemplate(); }));
    EXPECT_EQ(rig.store->recording(r.id)->summary, "Written again.");
    EXPECT_EQ(screen->toast()->message, "Wrote the notes as Meeting.");

    // A key moment's "Remove key moment…" asks through the screen's alert.
    std::unique_ptr<QMenu> menu(screen->notesTab()->keyMomentMenu(moment, screen));
    menu->actions().last()->trigger();
    ASSERT_NE(screen->momentAlert(), nullptr);
    EXPECT_EQ(screen->removingMoment()->id, moment.id);
    QTest::keyClick(screen->momentAlert(), Qt::Key_Escape);
    settle();

    // Without a transcript the tab's main button transcribes with the engine the settings choose.
    r = *rig.store->recording(r.id);
    r.transcriptText.reset();
    r.summary.reset();
    rig.store->update(r);
    rig.notes.hold = true;
    settle();
    ASSERT_NE(screen->notesTab()->primaryButton(), nullptr);
    screen->notesTab()->primaryButton()->click();
    settle();
    // One request in total, which also shows that Write again did not go through the transcribing
    // pipeline.
    ASSERT_EQ(rig.notes.requests.size(), 1u);
    // No engine in the request means that the choice is left to the settings. The stage is then
    // worded without naming a place, unlike the one for a run on this computer.
    EXPECT_FALSE(rig.notes.requests[0].engine);
    EXPECT_EQ(screen->processingStageView()->plainText(), QStringLiteral("Transcribing and summarising…"));
    EXPECT_FALSE(screen->notesTab()->primaryButton()->isEnabled());
    rig.notes.held();
    settle();
    EXPECT_FALSE(screen->isTranscribing());
}

TEST_F(RecordingFrameTest, TheSideColumnStartsTheDeliveriesForTheShownRecording) {
    const AudioRecordingSession r = add("Delivered");
    RecordingDetailView* screen = open(r.id);
    ASSERT_NE(screen->factsPanel()->archiveButton(), nullptr);
    screen->factsPanel()->archiveButton()->click();
    settle();
    // With no archive set up the flow says so, and lets its busy flag go.
    ASSERT_TRUE(screen->toast());
    EXPECT_EQ(screen->toast()->kind, Toast::Kind::failure);
    // The flow stops at this message, before it reaches the archive object, whose upload would not
    // have answered.
    EXPECT_TRUE(screen->toast()->message.starts_with("No archive is set up.")) << screen->toast()->message;
    EXPECT_FALSE(screen->isArchiving());
    EXPECT_EQ(screen->factsPanel()->archiveButton()->text(), "Back up to your archive");
}

TEST_F(RecordingFrameTest, ARecordingNoSessionHasShowsOnlyTheEmptyState) {
    add("Another");
    RecordingDetailView* screen = open(Uuid::random());
    EXPECT_TRUE(screen->emptyState()->isVisible());
    EXPECT_FALSE(screen->backButton()->isVisible());
    // With no recording behind the screen, opening a sheet and asking to delete must both do
    // nothing, since there is no title to show and nothing to act on.
    screen->openSheet(RecordingDetailView::DetailSheet::templates);
    screen->confirmDelete();
    EXPECT_FALSE(screen->sheet());
    EXPECT_EQ(screen->sheetDialog(), nullptr);
    EXPECT_EQ(screen->deleteAlert(), nullptr);
}

TEST_F(RecordingFrameTest, ACitedMomentOpensTheTranscriptAtThatTime) {
    const AudioRecordingSession r = add("Cited");
    LibraryServices s = test::libraryServices(rig, folders, archive);
    // Built by hand because open takes neither a tab nor a time. Insights is asked for together
    // with the moment 1.5, and the moment wins: the screen shows the transcript tab instead.
    view = std::make_unique<RecordingDetailView>(s, r.id, nullptr, RecordingDetailView::DetailTab::insights, 1.5);
    view->resize(1180, 760);
    view->show();
    settle();
    EXPECT_EQ(view->selectedTab(), RecordingDetailView::DetailTab::source);
    EXPECT_EQ(view->transcriptView()->plainText(), "Ada: Shall we ship on Friday? Bob: Yes.");
    // An exact comparison, which holds only if the position is set without playback running on
    // from it.
    EXPECT_DOUBLE_EQ(view->playback()->currentTime(), 1.5);
}

TEST_F(RecordingFrameTest, ASuccessToastGoesByItselfAndAFailureStays) {
    const AudioRecordingSession r = add("Toasts");
    RecordingDetailView* screen = open(r.id);
    const Toast done{"Changed the date and time.", Toast::Kind::success};
    ASSERT_TRUE(done.autoDismissDelay());
    // The toast's own delay in milliseconds, read from the toast so that the test follows if the
    // delay is changed.
    const qint64 shown = qint64(*done.autoDismissDelay() * 1000);
    QElapsedTimer since;
    since.start();
    screen->setToast(done);
    QTest::qWait(1500);
    // The same toast again keeps the time it had: it goes well before a
    // time started again could end, however busy the machine.
    const qint64 again = since.elapsed();
    screen->setToast(done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->toast(); }, 20000));
    // Tells a kept timer from a restarted one. If the delay were 2500 ms and the second call came
    // at 1500, a kept timer would end near 2500 and a restarted one not before 4000, which is the
    // limit used here.
    EXPECT_LT(since.elapsed(), again + shown);

    screen->setToast(Toast{"Could not play this recording.", Toast::Kind::failure});
    // The failure toast replaces a success toast that had a timer. The wait shows that it gets no
    // time limit of its own.
    QTest::qWait(2700);
    ASSERT_TRUE(screen->toast());
    EXPECT_EQ(screen->toast()->kind, Toast::Kind::failure);
}

// Each tab is drawn only while it shows: one hidden while the recording changed shows the change once it is
// picked, whether the change came from another tab or from elsewhere.
TEST_F(RecordingFrameTest, ATabHiddenWhileTheRecordingChangedShowsTheChangeWhenPicked) {
    auto r = add("Roof repair call");
    rig.store->modify(r.id, [](AudioRecordingSession& s) { s.transcriptText = "We met about the roof."; });
    open(r.id);
    using Tab = RecordingDetailView::DetailTab;
    view->setSelectedTab(Tab::source);
    settle();
    // Changes the summary and the transcript in one step while another tab shows, so the notes and
    // the insights both have something to catch up on.
    rig.store->modify(r.id, [](AudioRecordingSession& s) {
        s.summary = "The gutters go first.";
        s.transcriptText = "We met about the roof and the gutters and the builder.";
    });
    settle();
    view->setSelectedTab(Tab::notes);
    settle();
    ASSERT_NE(view->notesTab()->summaryView(), nullptr);
    EXPECT_EQ(view->notesTab()->summaryView()->plainText(), "The gutters go first.");
    view->setSelectedTab(Tab::insights);
    settle();
    QStringList figures;
    for (NembitText* value : view->insightsView()->conversationValues()) figures << value->plainText();
    // The new transcript has 11 words and the old one had 5, so finding 11 among the figures means
    // that the tab counted the changed text.
    EXPECT_TRUE(figures.join(' ').contains("11")) << figures.join(" | ").toStdString();

    // And back on a tab drawn before, hidden meanwhile.
    view->setSelectedTab(Tab::source);
    rig.store->modify(r.id, [](AudioRecordingSession& s) { s.summary = "The builder comes on Monday."; });
    settle();
    view->setSelectedTab(Tab::notes);
    settle();
    EXPECT_EQ(view->notesTab()->summaryView()->plainText(), "The builder comes on Monday.");
}

// The editor of a short transcript is its smallest height, whatever the other tabs hold, and it opens with
// Save in view in its first frame as it stays; saved, the page ends where the transcript does, with no
// blank page scrolled into.
TEST_F(RecordingFrameTest, TheTranscriptEditorOpensWithSaveInViewAndSavingLeavesNoBlankPage) {
    auto r = add("Roof repair call");
    rig.store->modify(r.id, [](AudioRecordingSession& s) {
        s.transcriptText = "We met about the roof.\nThe gutters need work too.\nAna will call the builder on Monday.";
    });
    open(r.id);
    view->setSelectedTab(RecordingDetailView::DetailTab::source);
    settle();
    TranscriptSection* pane = view->transcriptPane();
    QScrollArea* area = nullptr;
    // Climbs from the pane to the nearest scroll area around it, and stops at the first one found
    // or at the top window.
    for (QWidget* up = pane->parentWidget(); up && !area; up = up->parentWidget()) area = qobject_cast<QScrollArea*>(up);
    ASSERT_NE(area, nullptr);
    QWidget* viewport = area->viewport();
    // True only if the whole widget lies inside the visible part. Its corner is converted to the
    // viewport's coordinates, so the scroll position is taken into account.
    const auto inView = [&](QWidget* widget) {
        return viewport->rect().contains(QRect(widget->mapTo(viewport, QPoint()), widget->size()));
    };

    // Must be in place before the click, as it catches the first painting for which the condition
    // holds. Set up afterwards, it would miss the frame in which a jump would show.
    test::FirstFrame opened(view.get(), viewport, [&] { return pane->isEditingTranscript(); });
    pane->editTranscriptButton()->click();
    settle();
    ASSERT_TRUE(opened.image()) << "the editor was painted";
    EXPECT_EQ(pane->transcriptField()->height(), 260) << "three lines take the field's smallest height";
    EXPECT_TRUE(inView(pane->transcriptField()));
    EXPECT_TRUE(inView(pane->saveTranscriptButton())) << "Save shows without scrolling";
    // Less what the field holds, where the caret blinks.
    const auto edges = [&](QImage image) {
        QWidget* inside = pane->transcriptField()->editor()->viewport();
        QPainter blank(&image);
        blank.fillRect(QRect(inside->mapTo(viewport, QPoint()), inside->size()), Qt::black);
        return image;
    };
    // Both pictures have the inside of the field painted black in the same way, so any difference
    // left is in the layout: the field's frame, the buttons or the scroll position.
    EXPECT_TRUE(edges(*opened.image()) == edges(test::shownOnScreen(viewport))) << "the editor moved after its first frame";

    pane->saveTranscriptButton()->click();
    settle();
    ASSERT_TRUE(pane->plainPanel()->isVisible());
    // Under the transcript only the page's own margins, and nothing scrolled past the page's end.
    const int transcriptEnd = pane->plainPanel()->mapTo(area->widget(), QPoint(0, pane->plainPanel()->height())).y();
    // The lowest page line on show. Scrolled by 200 in a viewport 700 high, it is 900, which may
    // not be more than the height of the page.
    const int shownEnd = area->verticalScrollBar()->value() + viewport->height();
    EXPECT_LE(area->widget()->height() - transcriptEnd, 80) << "a blank page under the transcript";
    EXPECT_LE(shownEnd, area->widget()->height());
    // Either the transcript is wholly in view, or at most 80 pixels are shown below its end. The
    // second half covers a window too low for the whole panel.
    EXPECT_TRUE(inView(pane->plainPanel()) || shownEnd - transcriptEnd <= 80) << "the page shows blank space";
}

// A long transcript's editor grows with its text only so far that Save still shows under it; the rest of
// the text scrolls inside the field.
TEST_F(RecordingFrameTest, ALongTranscriptsEditorGrowsButKeepsSaveInView) {
    auto r = add("All-hands");
    rig.store->modify(r.id, [](AudioRecordingSession& s) {
        std::string text;
        for (int i = 0; i < 20; ++i) text += "Line " + std::to_string(i) + " of what was said.\n";
        s.transcriptText = text;
    });
    open(r.id);
    view->setSelectedTab(RecordingDetailView::DetailTab::source);
    settle();
    TranscriptSection* pane = view->transcriptPane();
    pane->editTranscriptButton()->click();
    settle();
    EditorField* field = pane->transcriptField();
    // Well above the smallest height of 260 that the test for a short transcript expects, so the
    // field has really grown with its text.
    EXPECT_GT(field->height(), 300) << "twenty lines grow the field past its smallest height";
    // A scroll bar whose maximum is 0 has nowhere to go, so all the text is showing.
    EXPECT_EQ(field->editor()->verticalScrollBar()->maximum(), 0) << "twenty lines show whole";

    std::string longer;
    for (int i = 0; i < 200; ++i) longer += "Line " + std::to_string(i) + " of a long meeting.\n";
    // Replaces the text in the open editor, so the limit is tested on a field that has already
    // been laid out and has to change its height again.
    field->setText(QString::fromStdString(longer));
    settle();
    QWidget* viewport = nullptr;
    for (QWidget* up = pane; up && !viewport; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up)) viewport = area->viewport();
    ASSERT_NE(viewport, nullptr);
    EXPECT_LE(field->height(), viewport->height()) << "the field is never taller than the page shows";
    EXPECT_GT(field->editor()->verticalScrollBar()->maximum(), 0) << "the rest scrolls inside the field";
}

// From the keyboard: the editor's field reads by name, and Escape or Save hands the keyboard back to "Edit
// transcript" without a screen reader being told of anything else on the way.
TEST_F(RecordingFrameTest, TheTranscriptEditorIsNamedAndGivesTheKeyboardBackToEditTranscript) {
    auto r = add("Roof repair call");
    rig.store->modify(r.id, [](AudioRecordingSession& s) { s.transcriptText = "We met about the roof."; });
    open(r.id);
    view->setSelectedTab(RecordingDetailView::DetailTab::source);
    settle();
    // The window has to be active before focus can be checked: without that, focusWidget would not
    // name the field or the button.
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    TranscriptSection* pane = view->transcriptPane();
    test::AccessibleFocusLog told;
    // Opens and closes the editor twice on one screen, once by cancelling and once by saving with
    // Ctrl+Return, so the second round also shows that the first left the button usable.
    for (const char* closer : {"Escape", "Save"}) {
        SCOPED_TRACE(closer);
        pane->editTranscriptButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(pane->editTranscriptButton(), Qt::Key_Space);
        settle();
        QPlainTextEdit* field = pane->transcriptField()->editor();
        ASSERT_EQ(QApplication::focusWidget(), field);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name), "Transcript");
        // Forgets what was announced while the editor opened, so the list below holds just the
        // steps of closing it.
        told.clear();
        if (std::string(closer) == "Escape") QTest::keyClick(field, Qt::Key_Escape);
        else QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
        settle();
        EXPECT_FALSE(pane->isEditingTranscript());
        EXPECT_EQ(QApplication::focusWidget(), pane->editTranscriptButton());
        // Compares the whole list, so a stop on another widget on the way back fails the test even
        // if the focus ends in the right place.
        EXPECT_EQ(told.names(), QStringList{"Edit transcript"});
    }
}

} // namespace
} // namespace nembit
