// What the user typed in an editor and did not save yet, when the app quits or its window closes:
// the app over a capture rig's real store, quit through its own File › Quit, and each editor
// reached as the user reaches it.
#include "RigApp.h"
#include "base/SaveProblems.h"
#include "notes/CustomSummaryTemplateStore.h"
#include "settings/NotesSettingsModel.h"
#include "ui/app/MainWindow.h"
#include "ui/kit/NembitButton.h"
#include "ui/main/MainView.h"
#include "ui/main/ScreenParts.h"
#include "ui/recording/DetailNotesCard.h"
#include "ui/recording/NotesTab.h"
#include "ui/recording/RecordingDetailView.h"
#include "ui/recording/RecordingHeader.h"
#include "ui/settings/NotesSettingsTab.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/TemplateEditorSheet.h"
#include "ui/transcript/CustomTemplateEditor.h"
#include "ui/transcript/DetailTemplatePicker.h"
#include "ui/transcript/EditorField.h"
#include "ui/transcript/SegmentTagSheet.h"
#include "ui/transcript/TranscriptPlainButton.h"
#include "ui/transcript/TranscriptRow.h"
#include "ui/transcript/TranscriptRows.h"
#include "ui/transcript/TranscriptSection.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTimer>

#include <functional>
#include <utility>
#include <optional>
#include <string>
#include <vector>

namespace nembit {
namespace {

// Runs `step` as `window` is asked to close, before the window itself hears of it.
class WhenClosed : public QObject {
public:
    // The filter lasts as long as this object: Qt drops an event filter whose object is destroyed,
    // so one made on the stack stops watching at the end of its scope.
    WhenClosed(QObject* window, std::function<void()> step) : step_(std::move(step)) { window->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        // The step is taken out of step_ before it is called, so a second close event, or one sent
        // while the step still runs, finds nothing to call and the step runs at most once.
        if (event->type() == QEvent::Close && step_) std::exchange(step_, {})();
        // False lets the event go on to the window, which then closes as it would with nobody
        // watching.
        return false;
    }

private:
    std::function<void()> step_;
};

// Runs the app over the rig's store. A test adds recordings, opens one with open(), changes an
// editor without pressing its save button, and then calls quit() or closes the window; stored()
// and `templates` show what became of the draft.
class NembitAppDraftsTest : public ::testing::Test {
protected:
    // Declared first and so destroyed last: the template store below is built on the rig's
    // defaults and clock.
    test::RigApp a;
    CustomSummaryTemplateStore templates{a.rig.defaults, a.rig.clock};
    // What the quit checks before it goes on: the library's saves.
    SaveProblems unsaved;

    // The services hand the app references and pointers to members of this fixture, so they have
    // to outlive it; TearDown sees to that.
    void SetUp() override {
        unsaved.watch(a.rig.store->saveRetry());
        NembitApp::Services services;
        services.coordinator = &a.rig.coordinator();
        services.launchTask.recordingStore = [this]() -> RecordingStore& { return *a.rig.store; };
        services.launchTask.settings = [this]() -> AppSettings& { return a.rig.settings; };
        // The mode chosen comes back unchanged, so no rule about which engine may run has a part
        // in these tests.
        services.effectiveEngine = [](TranscriptionEngineMode chosen) { return chosen; };
        // The two pointers are set after the rig's services are filled in, so that the app works
        // on the very objects the test looks at.
        services.library = [this] {
            LibraryServices s = test::libraryServices(a.rig, a.folders, a.rig.archive);
            s.customTemplates = &templates;
            s.unsaved = &unsaved;
            return s;
        };
        // The settings' editor is given the same template store as the recording screens, so a
        // template written in either place can be read from `templates`.
        services.notesSettings = [this] { return std::make_unique<NotesSettingsModel>(a.rig.settings, templates); };
        // Keeps what the app prints as it starts out of the test's output. GoogleTest allows one
        // capture of stdout at a time, so it has to be ended before the next begins.
        testing::internal::CaptureStdout();
        a.app = std::make_unique<NembitApp>(std::move(services));
        testing::internal::GetCapturedStdout();
        a.settle();
    }
    // The app goes first, while everything its services point to is still there.
    void TearDown() override { a.app.reset(); }

    // A recording whose transcript is one plain text, or turns of two speakers.
    AudioRecordingSession add(const std::string& title, bool turns) {
        AudioRecordingSession r = a.add(title, 1);
        r.summary = "We agreed to ship on Friday.";
        r.transcriptText = "Ada: Shall we ship on Friday? Bob: Yes.";
        if (turns)
            r.speakerSegments = std::vector<SpeakerSegment>{
                SpeakerSegment::make(Uuid::random(), "Speaker 1", std::nullopt, 0, 0.5, "Shall we ship on Friday?"),
                SpeakerSegment::make(Uuid::random(), "Speaker 2", std::nullopt, 0.5, 1, "Yes.")};
        // The fields above were set on a local copy; without this call the store would still hold
        // the recording as a.add() made it.
        a.rig.store->update(r);
        return r;
    }
    MainView* mainView() const { return qobject_cast<MainView*>(a.window()->centralWidget()); }
    // Returns null when the screen now shown is not a recording's, so callers assert on the result
    // before using it.
    RecordingDetailView* open(const Uuid& id) {
        // A quit closes the windows but leaves the app object in place, so a second case in the
        // same test needs a new window first.
        if (a.app->mainWindows().isEmpty()) a.app->openMainWindow();
        a.window()->show();
        mainView()->openRecording(id);
        a.settle();
        return qobject_cast<RecordingDetailView*>(mainView()->currentScreen());
    }
    // File › Quit, and the loop run until the quit has ended it: 0 when it did.
    int quit() {
        QAction* quit = nullptr;
        // The menu and its command are found by their texts, and the menu's includes the ampersand
        // of its mnemonic; renaming either makes quit() return 3.
        for (QAction* menu : a.window()->menuBar()->actions())
            if (menu->text() == "&File")
                for (QAction* action : menu->menu()->actions())
                    if (action->text() == "Quit") quit = action;
        EXPECT_NE(quit, nullptr);
        // Tells the three ends apart: 3 for no such command, 2 when the guard below had to stop
        // the loop, 0 for a quit that went through.
        if (!quit) return 3;
        // The loop does not run yet, so the command is left for its first round; triggered here
        // directly, the quit would come before there was a loop to end.
        QTimer::singleShot(0, quit, &QAction::trigger);
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
        // Ten seconds, after which a quit that is held up becomes a failed test instead of one
        // that hangs.
        guard.start(10000);
        return QApplication::exec();
    }
    // Dereferences without a check, so the id has to be one that add() put in the store.
    const AudioRecordingSession& stored(const Uuid& id) const { return *a.rig.store->recording(id); }
    // The recording as the next start reads it from the library's index.
    AudioRecordingSession onDisk(const Uuid& id) {
        // A second store over the same paths reads the files, not the memory of the store the app
        // used, so an edit that was not written out shows up as a difference.
        RecordingStore next(a.rig.store->paths(), a.rig.clock, a.rig.defaults);
        const AudioRecordingSession* read = next.recording(id);
        // A recording missing from the index comes back as an empty session, so the comparison
        // fails in the test instead of crashing on a null pointer.
        return read ? *read : AudioRecordingSession{};
    }
    // Text is inserted where the cursor stands, so the cursor is moved first; otherwise the words
    // could land in front of what is there.
    static void typeAtEnd(QPlainTextEdit* editor, const QString& text) {
        editor->moveCursor(QTextCursor::End);
        editor->insertPlainText(text);
    }
};

// Takes the editors one after the other through the same round: open, type, quit, and compare both
// the store and the disk. The app and the store are kept between the cases, so a later quit runs
// over what the earlier ones saved.
TEST_F(NembitAppDraftsTest, EveryChangedDraftOpenAtQuitIsSavedAsItsSaveWould) {
    const AudioRecordingSession plain = add("Plain", false);
    const AudioRecordingSession turns = add("Turns", true);
    // Typing and checking are separate steps because the check runs in the middle of the quit,
    // from the window's close event.
    struct Case {
        const char* editor;
        // Opens the editor and types in it, on a screen of `recording`.
        std::function<void(RecordingDetailView&)> type;
        Uuid recording;
        // What the store holds after the quit.
        std::function<void()> check;
    };
    const std::vector<Case> cases{
        {"the transcript editor",
         [this](RecordingDetailView& screen) {
             screen.setSelectedTab(RecordingDetailView::DetailTab::source);
             screen.transcriptPane()->editTranscriptButton()->click();
             typeAtEnd(screen.transcriptPane()->transcriptField()->editor(), " Carol: Friday it is.  ");
         },
         plain.id,
         [&] {
             // The two spaces typed at the end are gone, while the one before "Carol" lies inside
             // the text and stays.
             EXPECT_EQ(stored(plain.id).transcriptText, "Ada: Shall we ship on Friday? Bob: Yes. Carol: Friday it is.")
                 << "trimmed, as Save keeps it";
         }},
        {"a segment edited in place",
         [](RecordingDetailView& screen) {
             screen.setSelectedTab(RecordingDetailView::DetailTab::source);
             // Rows count from 0, so this is the second speaker's "Yes."; the tag sheet's case
             // below takes row 0 and so does not touch the same segment.
             TranscriptRow* row = screen.transcriptPane()->rows()->rowAt(1);
             row->editButton()->click();
             row->editorField()->setText("Yes, Friday.");
         },
         turns.id, [&] { EXPECT_EQ(stored(turns.id).speakerSegments->at(1).text, "Yes, Friday."); }},
        {"a segment's tag sheet",
         [](RecordingDetailView& screen) {
             screen.setSelectedTab(RecordingDetailView::DetailTab::source);
             screen.transcriptPane()->rows()->rowAt(0)->tagButton()->click();
             // The tick and the tag are left in the open sheet; nothing here confirms it.
             SegmentTagSheet* sheet = screen.transcriptPane()->tagSheet();
             sheet->importanceCheck()->click();
             sheet->tagField()->setText("Launch");
         },
         turns.id,
         [&] {
             const SpeakerSegment& first = stored(turns.id).speakerSegments->at(0);
             EXPECT_EQ(first.isImportant, true);
             EXPECT_EQ(first.importanceTag, "Launch");
         }},
        {"the typed notes, before their pause is over",
         [](RecordingDetailView& screen) {
             // The field is expected to be empty at first, as the check wants the stored notes to
             // be these words and nothing more.
             screen.notesTab()->notesCard()->notesField()->insertPlainText("Book the room");
         },
         plain.id, [&] { EXPECT_EQ(stored(plain.id).userNotes, "Book the room"); }},
        {"the title",
         [](RecordingDetailView& screen) {
             screen.header()->titleButton()->click();
             // Spaces at both ends, which the stored title must not have.
             screen.header()->titleField()->setText("  Friday launch ");
         },
         plain.id, [&] { EXPECT_EQ(stored(plain.id).title, "Friday launch"); }},
        {"a template of the user's own, written from the recording",
         [](RecordingDetailView& screen) {
             screen.openSheet(RecordingDetailView::DetailSheet::templates);
             auto* picker = screen.sheetDialog()->findChild<DetailTemplatePicker*>();
             picker->newTemplateButton()->click();
             picker->editor()->nameField()->setText("Site walk");
             picker->editor()->headingFields()[0]->setText("Defects found");
         },
         plain.id,
         [this] {
             // An ASSERT in a lambda leaves the lambda, not the test. That is enough here: it
             // keeps the lines below from reading the first entry of an empty list.
             ASSERT_EQ(templates.templates().size(), 1u);
             EXPECT_EQ(templates.templates()[0].name, "Site walk");
             EXPECT_EQ(templates.templates()[0].sections.at(0).heading, "Defects found");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.editor);
        RecordingDetailView* screen = open(c.recording);
        ASSERT_NE(screen, nullptr);
        c.type(*screen);
        a.settle();
        // Saved before the quit goes on to close the windows, and what it writes then.
        bool checked = false;
        // The flag is needed as well as the check: if the window got no close event, the check
        // would not run and the case would pass without having looked at anything.
        WhenClosed closing(a.window(), [&] {
            checked = true;
            c.check();
        });
        EXPECT_EQ(quit(), 0);
        EXPECT_TRUE(checked) << "the quit closed no window";
        // Compares the whole recording, not the one field that was edited.
        EXPECT_EQ(onDisk(c.recording), stored(c.recording)) << "the next start reads it as the quit left it";
        a.settle();
    }
}

TEST_F(NembitAppDraftsTest, ATemplateBeingWrittenInTheSettingsIsSavedByTheQuit) {
    a.app->openSettings();
    a.settle();
    auto* settings = a.app->window(QStringLiteral("settings"))->findChild<SettingsView*>();
    ASSERT_NE(settings, nullptr);
    settings->selectTab(SettingsView::Tab::summaries);
    auto* tab = dynamic_cast<NotesSettingsTab*>(settings->page(SettingsView::Tab::summaries));
    ASSERT_NE(tab, nullptr);
    tab->newTemplateButton()->click();
    a.settle();
    // The editor is asked for after the loop has run, and has to be there before its fields are
    // used.
    TemplateEditorSheet* sheet = tab->editor();
    ASSERT_NE(sheet, nullptr);
    sheet->nameField()->setText("Site inspection");
    sheet->headingFields()[0]->setText("Hazards");
    // quit() takes its File menu from the main window, so the settings window still stands open
    // with its unsaved sheet when the quit comes.
    EXPECT_EQ(quit(), 0);
    ASSERT_EQ(templates.templates().size(), 1u);
    EXPECT_EQ(templates.templates()[0].name, "Site inspection");
}

// The other side of the rule: drafts that hold no change, or a change that is not valid, must
// neither alter the store nor keep the app from ending.
TEST_F(NembitAppDraftsTest, AQuitSavesNothingFromEditorsLeftAsTheyOpenedOrThatCannotBeSaved) {
    const AudioRecordingSession plain = add("Plain", false);
    const AudioRecordingSession turns = add("Turns", true);
    RecordingDetailView* screen = open(plain.id);
    ASSERT_NE(screen, nullptr);
    screen->setSelectedTab(RecordingDetailView::DetailTab::source);
    screen->transcriptPane()->editTranscriptButton()->click();
    screen->header()->titleButton()->click();
    a.settle();
    // Counted after both editors are open and the app has settled, so a change made by opening
    // them would not be taken for one made by the quit.
    const std::uint64_t changes = a.rig.store->changeCount();
    EXPECT_EQ(quit(), 0);
    EXPECT_EQ(a.rig.store->changeCount(), changes) << "an editor opened and left as it was saves nothing";
    a.settle();

    // A segment emptied cannot be saved, so the quit leaves it as it is stored.
    screen = open(turns.id);
    ASSERT_NE(screen, nullptr);
    screen->setSelectedTab(RecordingDetailView::DetailTab::source);
    TranscriptRow* row = screen->transcriptPane()->rows()->rowAt(0);
    row->editButton()->click();
    // Two spaces are nothing once trimmed, so this counts as an emptied segment. The quit must
    // still end with 0.
    row->editorField()->setText("  ");
    EXPECT_EQ(quit(), 0);
    EXPECT_EQ(stored(turns.id).speakerSegments->at(0).text, "Shall we ship on Friday?");
}

// No quit takes part here: the window is closed on its own while the app object goes on, and the
// draft must be saved on that way too.
TEST_F(NembitAppDraftsTest, ClosingTheMainWindowSavesTheDraftsOnItsScreens) {
    const AudioRecordingSession plain = add("Plain", false);
    RecordingDetailView* screen = open(plain.id);
    ASSERT_NE(screen, nullptr);
    screen->setSelectedTab(RecordingDetailView::DetailTab::source);
    screen->transcriptPane()->editTranscriptButton()->click();
    // Replaces the whole transcript, so the stored text shows that the draft took the old one's
    // place and was not added to it.
    screen->transcriptPane()->transcriptField()->editor()->setPlainText("Only this is left.");
    a.window()->close();
    a.settle();
    EXPECT_TRUE(a.app->mainWindows().isEmpty());
    EXPECT_EQ(stored(plain.id).transcriptText, "Only this is left.");
}

} // namespace
} // namespace nembit
