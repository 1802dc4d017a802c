// The transcript tab of the recording screen, driven on a fixture recording
// with a long transcript, its real audio, a real store in a temporary library
// and an LLM stand-in on 127.0.0.1 for translation.
#include "ui/transcript/TranscriptSection.h"

#include "../capture/CaptureScreenshot.h"
#include "../main/TestLibraryServices.h"
#include "ai/AIConnectionsManager.h"
#include "app/KeychainStore.h"
#include "library/ClientFolderStore.h"
#include "library/RecordingStore.h"
#include "library/TranscriptAlignment.h"
#include "notes/TranslationEngine.h"
#include "outputs/SubtitleExport.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/AITestRig.h"
#include "support/CaptureCoordinatorRig.h"
#include "support/FocusCycle.h"
#include "support/QtTestApp.h"
#include "support/TestEnvironment.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitFieldModifier.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitTag.h"
#include "ui/kit/NembitText.h"
#include "ui/main/ScreenParts.h"
#include "ui/recording/DetailPlayback.h"
#include "ui/recording/RecordingDetailView.h"
#include "ui/kit/NembitReadingText.h"
#include "ui/transcript/EditorField.h"
#include "ui/transcript/TranscriptPlainButton.h"
#include "ui/transcript/SegmentTagSheet.h"
#include "ui/transcript/SheetHeader.h"
#include "ui/transcript/SpeakerNameSheet.h"
#include "ui/transcript/TranscriptRow.h"
#include "ui/transcript/TranscriptRows.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>

namespace nembit {
namespace {

using nlohmann::json;

// Takes the place of the cloud archive and does nothing. The completions are never called, so an
// upload started on it would stay pending; no test here waits for one.
class NoArchive final : public CloudflareR2Uploader {
public:
    void upload(Request, Completion) override {}
    void deleteFromService(Uuid, std::string, std::string, DeleteCompletion) override {}
};

// 240 turns of a quarter second each over a minute of real audio.
constexpr int kTurns = 240;
// A quarter is exact in binary, so turn boundaries such as 8 * 0.25 = 2.0 can be compared without
// rounding error.
constexpr double kTurn = 0.25;

// Puts the whole recording screen on top of a real store, player and translation engine, and works
// its transcript pane through the buttons a user would press. Work posted to the app's main thread
// waits in manual queues until settle() or waitForTranslation() drains them, so a test decides
// when results arrive. What was stored is read back from the store, and what was shown from the
// pane and the screen's toast.
class TranscriptSectionTest : public ::testing::Test {
protected:
    TranscriptSectionTest() {
        test::qtTestApp();
        // The stand-in "translates" each numbered line by naming the language in front of it.
        ai.peer.server().Post("/v1/chat/completions", [this](const httplib::Request& in, httplib::Response& out) {
            // Kept for each request before anything is read from its body.
            ai.seen.add(in);
            const json body = json::parse(in.body);
            const std::string system = body["messages"][0]["content"];
            // The language is the text between " into " and the next full stop of the system
            // message: "… into French." gives "French". The 6 is the length of " into ".
            const auto from = system.find(" into ") + 6;
            const std::string language = system.substr(from, system.find('.', from) - from);
            std::string reply;
            std::istringstream lines(body["messages"][1]["content"].get<std::string>());
            std::string line;
            int count = 0;
            while (std::getline(lines, line)) {
                // Nothing left to read means this is the last line, and leaving it out gives a
                // reply that is one part short.
                if (dropLastLine && lines.peek() == EOF) break;
                const auto close = line.find("] ");
                // Keeps the number and puts the language before the words: "[1] Turn 1" becomes
                // "[1] (French) Turn 1". `close` is where "] " starts, so close + 2 is the first
                // character of the text.
                reply += line.substr(0, close + 2) + "(" + language + ") " + line.substr(close + 2) + "\n";
                ++count;
            }
            // The shape of a chat completion, with the reply at choices[0].message.content.
            out.set_content(json{{"choices", json::array({{{"message", {{"content", reply}}}}})}}.dump(),
                            "application/json");
        });
    }
    // The screen goes first, and its deferred deletions run while the services it was given are
    // still there.
    void TearDown() override {
        screen.reset();
        settle();
    }

    // Drains both work queues and Qt's events in turn. Either can put work into the other, so one
    // round would not be enough; deferred deletions are sent by hand because processEvents()
    // leaves them.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            main.drain();
            ai.main.drain();
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Stores a one-minute recording with 240 turns. Every third turn (2, 5, 8 and so on) is
    // Speaker 2's and every fifth is long, so the rows differ in speaker and in height. The
    // transcript text is the turns joined by single blanks, the form the pane rebuilds after an
    // edit. The copy returned keeps the original words for later comparison.
    AudioRecordingSession addLong() {
        AudioRecordingSession r;
        r.id = Uuid::random();
        r.title = "Planning";
        r.createdAt = rig.clock.now().adding(-3600);
        r.duration = kTurns * kTurn;
        r.sourceDeviceName = "Desk microphone";
        // Written at the full length of the recording, so the player can really reach any turn.
        r.localAudioURL = rig.writeCapture(r.id.toString() + ".wav", r.duration);
        std::vector<SpeakerSegment> turns;
        std::string all;
        for (int i = 0; i < kTurns; ++i) {
            std::string text = "Turn " + std::to_string(i) + " of the planning call";
            if (i % 5 == 0) text += ", where the budget, the schedule and the people who will carry it were weighed";
            turns.push_back(SpeakerSegment::make(Uuid::random(), i % 3 == 2 ? "Speaker 2" : "Speaker 1", std::nullopt,
                                                 i * kTurn, (i + 1) * kTurn, text));
            all += (i ? " " : "") + text;
        }
        r.speakerSegments = turns;
        r.transcriptText = all;
        // The attendees are the source of the names suggested in the name sheet.
        r.calendarAttendees = std::vector<std::string>{"Ana Lima", "Bo Chen"};
        EXPECT_TRUE(rig.store->add(r));
        return r;
    }

    // A recording with a plain transcript and no segments, in the store.
    AudioRecordingSession addMemo(std::string text, double duration, std::vector<WordTimestamp> words = {}) {
        AudioRecordingSession r;
        r.id = Uuid::random();
        r.title = "Memo";
        r.createdAt = rig.clock.now();
        r.duration = duration;
        // The audio is 2 seconds long whatever `duration` says, because the tests with a plain
        // transcript do not play it.
        r.localAudioURL = rig.writeCapture(r.id.toString() + ".wav", 2);
        r.transcriptText = std::move(text);
        // Without words the times stay unset instead of becoming an empty list.
        if (!words.empty()) r.wordTimestamps = std::move(words);
        EXPECT_TRUE(rig.store->add(r));
        return r;
    }

    // Shows the recording on its source tab in a window of fixed size and returns the transcript
    // pane. The pane belongs to the screen, so the pointer is good until the next open() or
    // TearDown().
    TranscriptSection* open(const Uuid& id) {
        LibraryServices s = test::libraryServices(rig, folders, archive);
        s.aiConnections = &connections;
        s.translation = &translation;
        screen = std::make_unique<RecordingDetailView>(s, id, nullptr, RecordingDetailView::DetailTab::source);
        screen->resize(1180, 760);
        screen->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        settle();
        return screen->transcriptPane();
    }

    // The screen may hold several scroll areas, so the right one is told by its content: the one
    // that contains the transcript pane.
    QScrollArea* scrollArea() const {
        for (QScrollArea* area : screen->findChildren<QScrollArea*>())
            if (area->widget() && area->widget()->isAncestorOf(screen->transcriptPane())) return area;
        return nullptr;
    }

    // Scrolls the screen to a segment's row and gives the row.
    TranscriptRow* rowOnScreen(std::size_t index) {
        // Rows away from the visible part do not exist as widgets, so the place comes from
        // rowRect(), which needs only the index.
        TranscriptRows* rows = screen->transcriptPane()->rows();
        QScrollArea* area = scrollArea();
        const QPoint at = rows->mapTo(area->widget(), rows->rowRect(index).topLeft());
        // Aims 100 below the top of the row with a vertical margin of 200, which brings the
        // stretch from 100 above that top to 300 below it into view.
        area->ensureVisible(at.x(), at.y() + 100, 0, 200);
        // The row is built in answer to the scrolling, so the events have to run before it can be
        // asked for.
        settle();
        return rows->rowAt(index);
    }

    // Reads the segment from the store at each call. The recording must exist and have segments,
    // and the index must be in range, since nothing is checked here.
    const SpeakerSegment& stored(const Uuid& recording, int index) const {
        return (*rig.store->recording(recording)->speakerSegments)[std::size_t(index)];
    }

    // The first segment the player's position marks, or -1.
    static int firstCurrent(TranscriptSection* pane) {
        // At the moment one turn ends and the next begins both are marked, and this gives the
        // earlier one.
        const auto& marks = pane->rows()->currentMarks();
        for (std::size_t i = 0; i < marks.size(); ++i)
            if (marks[i]) return int(i);
        return -1;
    }

    // Translation needs all three: a key, the provider chosen and consent recorded for it. The
    // ASSERT ends only this helper, not the test.
    void allowTranslation() {
        ASSERT_TRUE(connections.setKey("k", AIProvider::openai));
        connections.setPreferredProvider(AIProvider::openai);
        ai.consent.record(AIDestination::openai, true);
    }

    // The reply comes back through the manual queues, and qWaitFor() runs only Qt's events, so the
    // condition drains the queues each time it is checked. False when the translation is still
    // running after 15 seconds.
    bool waitForTranslation(TranscriptSection* pane) {
        return QTest::qWaitFor(
            [&] {
                main.drain();
                ai.main.drain();
                return !pane->isTranslating();
            },
            15000);
    }

    // The queue comes first because the rig is built with its executor. The screen is last, so it
    // is destroyed before the services it was handed pointers to.
    test::ManualMain main;
    test::CaptureCoordinatorRig rig{main.executor()};
    ClientFolderStore folders{rig.dir.path() / "client_folders_v1.json", rig.clock};
    NoArchive archive;
    test::AIEngineRig ai;
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), std::make_shared<AbsentSecretBackend>()};
    AIConnectionsManager connections{keychain, ai.defaults, ai.engine, &ai.account};
    TranslationEngine translation{ai.engine, connections};
    // Atomic because the test sets it on its own thread while the HTTP server's handler reads it
    // on another.
    std::atomic<bool> dropLastLine{false};
    std::unique_ptr<RecordingDetailView> screen;
};

TEST_F(TranscriptSectionTest, RowsFollowTheRealPlayerAndPlayFromTheirTime) {
    const AudioRecordingSession r = addLong();
    TranscriptSection* pane = open(r.id);
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_EQ(pane->headerLabel()->textView()->plainText(), "Speakers");
    // The button edits a transcript as one text. With segments, editing is done row by row, so it
    // is hidden.
    EXPECT_FALSE(pane->editTranscriptButton()->isVisible());
    ASSERT_EQ(pane->speakerButtons().size(), 2u);
    EXPECT_EQ(pane->speakerButtons()[0]->accessibleName(), "Name Speaker 1");
    EXPECT_EQ(pane->speakerButtons()[1]->accessibleName(), "Name Speaker 2");
    // Only what is on screen is built.
    TranscriptRows* rows = pane->rows();
    EXPECT_LT(rows->liveRows().size(), 60u);
    TranscriptRow* eighth = rowOnScreen(8);
    ASSERT_NE(eighth, nullptr);
    // Turn 8 starts at 8 * 0.25 = 2.0 s. It is Speaker 2's because 8 % 3 is 2, and short because 8
    // is no multiple of 5.
    EXPECT_EQ(eighth->timeView()->plainText(), "00:02");
    EXPECT_EQ(eighth->timeButton()->toolTip(), "Play from 00:02");
    EXPECT_EQ(eighth->nameView()->plainText(), "Speaker 2");
    EXPECT_EQ(eighth->textView()->plainText(), "Turn 8 of the planning call");
    // At 0 s the first row holds the position.
    EXPECT_EQ(firstCurrent(pane), 0);

    // Clicking the time plays from the segment on the real file, and the mark follows the position.
    eighth->timeButton()->click();
    // A player that could not start would be reported in a toast, so its message is printed if
    // there is one.
    ASSERT_EQ(screen->toast(), std::nullopt) << screen->toast()->message;
    EXPECT_TRUE(screen->playback()->isPlaying());
    EXPECT_EQ(firstCurrent(pane), 7) << "8 starts where 7 ends, so both hold 2.0 s";
    EXPECT_TRUE(eighth->isCurrent());
    EXPECT_EQ(eighth->playButton()->accessibleName(), "Pause");
    // Turn 8 ends at 2.25 s, so the first mark reaches 9 only once the player has moved past that
    // point by itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return firstCurrent(pane) >= 9; }, 5000)) << firstCurrent(pane);
    EXPECT_FALSE(eighth->isCurrent());
    EXPECT_EQ(eighth->playButton()->accessibleName(), "Play from 00:02");

    // While playing, another row's time only moves the player; that row's play button then pauses.
    TranscriptRow* current = rowOnScreen(30);
    ASSERT_NE(current, nullptr);
    // Turn 30 starts at 7.5 s, well away from the playing position, so the jump cannot be mistaken
    // for normal progress.
    current->timeButton()->click();
    EXPECT_TRUE(screen->playback()->isPlaying());
    EXPECT_TRUE(current->isCurrent());
    EXPECT_EQ(current->playButton()->accessibleName(), "Pause");
    current->playButton()->click();
    EXPECT_FALSE(screen->playback()->isPlaying());
    const double held = screen->playback()->currentTime();
    // Longer than one turn of 0.25 s, so a player still running would have moved on visibly.
    QTest::qWait(300);
    EXPECT_EQ(screen->playback()->currentTime(), held);
    EXPECT_TRUE(current->isCurrent());
    // The label cuts 7.5 s to 00:07.
    EXPECT_EQ(current->playButton()->accessibleName(), "Play from 00:07");
    test::saveScreenshot(*screen, "transcript-following");

    // Scrolling to the end builds the last rows and lets the first ones go.
    QScrollArea* area = scrollArea();
    ASSERT_NE(area, nullptr);
    // Jumps straight to the end, passing over the rows between, so the count below shows that the
    // number of live rows does not grow with the distance scrolled.
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    settle();
    ASSERT_NE(rows->rowAt(kTurns - 1), nullptr);
    EXPECT_EQ(rows->rowAt(0), nullptr);
    EXPECT_EQ(rows->rowAt(kTurns - 1)->textView()->plainText(), "Turn 239 of the planning call");
    EXPECT_LT(rows->liveRows().size(), 60u);
    // A row near the end plays from its own time through the same player.
    rows->rowAt(kTurns - 2)->playButton()->click();
    EXPECT_TRUE(screen->playback()->isPlaying());
    // Turn 238 starts at 59.5 s. The player is already running when its position is read, hence
    // the tolerance.
    EXPECT_NEAR(screen->playback()->currentTime(), (kTurns - 2) * kTurn, 0.15);
    screen->playback()->pause();
}

TEST_F(TranscriptSectionTest, AnEditInTheFollowedRowIsNeverOverwrittenAndSavesTrimmed) {
    const AudioRecordingSession r = addLong();
    TranscriptSection* pane = open(r.id);
    ASSERT_NE(pane, nullptr);
    TranscriptRows* rows = pane->rows();
    TranscriptRow* row = rows->rowAt(4);
    ASSERT_NE(row, nullptr);
    row->timeButton()->click();
    // The position is now 1.0 s, where turn 4 begins.
    ASSERT_TRUE(row->isCurrent());

    // Editing the row the player is in.
    row->editButton()->click();
    ASSERT_NE(row->editorField(), nullptr);
    EXPECT_EQ(row->editButton()->accessibleName(), "Stop editing");
    EXPECT_EQ(row->editorField()->text(), "Turn 4 of the planning call");
    // Kept to check later that the very same editor is still there. A new one with the same text
    // would have lost the cursor and the undo steps.
    QPlainTextEdit* editor = row->editorField()->editor();
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, " about money");
    // The player runs on through this row and past it, and another row is starred meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstCurrent(pane) >= 7; }, 5000));
    // Storing the star refreshes the rows from the store. The row being edited has to come through
    // that with its draft, although the store still holds the old words.
    rows->rowAt(1)->importanceButton()->click();
    settle();
    EXPECT_TRUE(stored(r.id, 1).isImportant.value_or(false));
    ASSERT_EQ(rows->rowAt(4), row);
    ASSERT_NE(row->editorField(), nullptr);
    EXPECT_EQ(row->editorField()->editor(), editor) << "the editor is the same one, cursor and all";
    EXPECT_EQ(editor->toPlainText(), "Turn 4 of the planning call about money");
    screen->playback()->pause();

    // Save stores the words without the blanks around them and rebuilds the transcript text.
    editor->setPlainText("\n  Turn four, about money.  \n");
    // The blanks and line breaks at both ends are dropped before storing.
    row->saveButton()->click();
    settle();
    EXPECT_EQ(stored(r.id, 4).text, "Turn four, about money.");
    const std::string& text = *rig.store->recording(r.id)->transcriptText;
    // The neighbours are included to show that the new words stand in their place, joined by
    // single blanks.
    EXPECT_NE(text.find("Turn 3 of the planning call Turn four, about money. Turn 5 of"), std::string::npos);
    EXPECT_EQ(row->editorField(), nullptr);
    EXPECT_EQ(row->textView()->plainText(), "Turn four, about money.");
    ASSERT_TRUE(screen->toast().has_value());
    EXPECT_EQ(screen->toast()->message, "Saved the segment.");

    // A blank draft cannot be saved; Cancel keeps the stored text; editing another row drops the draft.
    row->editButton()->click();
    // Blanks and line breaks alone count as empty, the same rule by which the ends are trimmed on
    // saving.
    row->editorField()->setText("   \n ");
    EXPECT_FALSE(row->saveButton()->isEnabled());
    TranscriptRow* fifth = rowOnScreen(5);
    ASSERT_NE(fifth, nullptr);
    // Only one row is edited at a time: opening this editor closes the one in row 4, whose blank
    // draft is not stored.
    fifth->editButton()->click();
    EXPECT_EQ(row->editorField(), nullptr);
    ASSERT_NE(fifth->editorField(), nullptr);
    fifth->cancelButton()->click();
    settle();
    EXPECT_EQ(fifth->editorField(), nullptr);
    EXPECT_EQ(stored(r.id, 4).text, "Turn four, about money.");
    EXPECT_EQ(stored(r.id, 5).text, "Turn 5 of the planning call, where the budget, the schedule and the people who "
                                    "will carry it were weighed");
}

TEST_F(TranscriptSectionTest, StarTagAndCopyASegment) {
    const AudioRecordingSession r = addLong();
    TranscriptSection* pane = open(r.id);
    ASSERT_NE(pane, nullptr);
    TranscriptRows* rows = pane->rows();
    TranscriptRow* row = rows->rowAt(2);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->importanceButton()->accessibleName(), "Mark important for the notes");
    EXPECT_FALSE(row->tagView()->isVisible());

    // The tag sheet: a blank text cannot be saved, Escape saves nothing.
    row->tagButton()->click();
    SegmentTagSheet* sheet = pane->tagSheet();
    ASSERT_NE(sheet, nullptr);
    // The tag belongs to an important segment, so its field stays hidden until the box is checked.
    EXPECT_FALSE(sheet->tagFieldBox()->isVisible());
    sheet->textField()->setText("  \n");
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    sheet->textField()->setText("x");
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    // The field holds "x" at this point, a text that could be saved, so the unchanged segment
    // below shows that Escape discards it.
    QTest::keyClick(sheet, Qt::Key_Escape);
    settle();
    EXPECT_EQ(stored(r.id, 2).text, r.speakerSegments->at(2).text);

    // Checked, tagged with blanks around the tag, saved.
    row = rows->rowAt(2);
    // The row is looked up again first, since a pointer from before the sheet may no longer be the
    // row shown.
    row->tagButton()->click();
    sheet = pane->tagSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->importanceCheck()->click();
    EXPECT_TRUE(sheet->tagFieldBox()->isVisible());
    sheet->tagField()->setText("  urgent  ");
    sheet->textField()->setText("Turn two, corrected");
    test::saveScreenshot(*sheet, "transcript-tag-sheet");
    // One save stores the text, the star and the tag together, the tag without its blanks.
    sheet->saveButton()->click();
    settle();
    EXPECT_EQ(stored(r.id, 2).text, "Turn two, corrected");
    EXPECT_TRUE(stored(r.id, 2).isImportant.value_or(false));
    EXPECT_EQ(stored(r.id, 2).importanceTag, "urgent");
    EXPECT_EQ(screen->toast()->message, "Saved, and marked important for the notes.");
    row = rows->rowAt(2);
    EXPECT_TRUE(row->tagView()->isVisible());
    EXPECT_EQ(row->tagView()->textView()->plainText(), "urgent");
    EXPECT_EQ(row->importanceButton()->accessibleName(), "Not important");

    // The star goes off and on again; the tag stays with the segment.
    row->importanceButton()->click();
    settle();
    EXPECT_FALSE(stored(r.id, 2).isImportant.value_or(false));
    EXPECT_FALSE(rows->rowAt(2)->tagView()->isVisible());
    rows->rowAt(2)->importanceButton()->click();
    settle();
    EXPECT_EQ(rows->rowAt(2)->tagView()->textView()->plainText(), "urgent");

    // A star without a tag reads as used in the notes.
    rows->rowAt(3)->importanceButton()->click();
    settle();
    EXPECT_EQ(rows->rowAt(3)->tagView()->textView()->plainText(), "Important, used in the notes");
    rowOnScreen(3);
    test::saveScreenshot(*screen, "transcript-rows");

    // Copy from the row's menu puts its text on the clipboard.
    std::unique_ptr<QMenu> menu(rows->rowAt(2)->makeContextMenu(nullptr));
    // The caller owns the menu, as it has no parent. Empty titles are the separators, and the time
    // reads 00:00 because turn 2 starts at 0.5 s.
    QStringList titles;
    for (QAction* action : menu->actions()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Play from 00:00", "", "Edit text", "Unmark important", "Tag\u2026",
                                   "Name Speaker 2\u2026", "", "Copy text"}));
    menu->actions().last()->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Turn two, corrected");
    EXPECT_EQ(screen->toast()->message, "Copied the segment.");
}

TEST_F(TranscriptSectionTest, TranslateShowCopyAndRestoreAgainstTheStandIn) {
    AudioRecordingSession r = addLong();
    // A shorter transcript keeps the stand-in's replies small.
    r.speakerSegments->resize(6);
    // Deliberately not the joined turns, so that a stored text brought back by restoring can be
    // told from one rebuilt from the segments.
    r.transcriptText = "Turn 0";
    rig.store->update(r);
    TranscriptSection* pane = open(r.id);
    ASSERT_NE(pane, nullptr);

    // Without a usable provider the menu is there but cannot be used.
    EXPECT_TRUE(pane->translateMenu()->isVisible());
    EXPECT_FALSE(pane->translateMenu()->button()->isEnabled());
    EXPECT_EQ(pane->translateMenu()->button()->toolTip(),
              "Add a Claude, OpenAI or Gemini key in Settings \u203A AI models to translate.");
    allowTranslation();
    // The open pane takes up the key, choice and consent by itself, without the recording being
    // opened again.
    EXPECT_TRUE(pane->translateMenu()->button()->isEnabled());
    QStringList languages;
    for (QAction* action : pane->translateMenu()->menu()->actions()) languages << action->text();
    EXPECT_EQ(languages.size(), 11);
    EXPECT_EQ(languages[2], "French");

    // French, then German.
    pane->translateMenu()->menu()->actions()[2]->trigger();
    // Nothing has drained the queues since the click, so the busy state can be seen before the
    // reply is dealt with.
    EXPECT_TRUE(pane->isTranslating());
    EXPECT_EQ(pane->translateMenu()->button()->text(), "Translating\u2026");
    EXPECT_FALSE(pane->translateMenu()->button()->isEnabled());
    ASSERT_TRUE(waitForTranslation(pane));
    settle();
    ASSERT_TRUE(screen->toast().has_value());
    EXPECT_EQ(screen->toast()->message, "Translated into French. The original is kept.");
    // The second translation starts from the words as spoken: turn 1 becomes "(German) Turn 1 …",
    // not "(German) (French) Turn 1 …".
    pane->translate("German");
    ASSERT_TRUE(waitForTranslation(pane));
    settle();
    const AudioRecordingSession* translated = rig.store->recording(r.id);
    ASSERT_TRUE(translated->originalTranscript.has_value());
    // Names only the latest language; the French version has been replaced.
    EXPECT_EQ(translated->originalTranscript->translatedTo, "German");
    EXPECT_EQ((*translated->speakerSegments)[1].text, "(German) Turn 1 of the planning call");
    EXPECT_TRUE(pane->banner()->isVisible());
    EXPECT_EQ(pane->banner()->textView()->plainText(), "Translated into German. The transcript as spoken is kept.");
    EXPECT_EQ(pane->rows()->rowAt(1)->textView()->plainText(), "(German) Turn 1 of the planning call");
    test::saveScreenshot(*screen, "transcript-translated");

    // The words as spoken, shown and copied, then the translation again.
    pane->toggleOriginalButton()->click();
    EXPECT_EQ(pane->toggleOriginalButton()->text(), "Show translation");
    EXPECT_FALSE(pane->segmentsBox()->isVisible());
    EXPECT_TRUE(pane->plainPanel()->isVisible());
    // Longer than the stored "Turn 0", so the spoken text shown here is put together from the kept
    // segments.
    EXPECT_TRUE(pane->plainView()->plainText().startsWith("Turn 0 of the planning call, where the budget"));
    EXPECT_EQ(pane->banner()->textView()->plainText(),
              "Showing the transcript as spoken. The translation into German is kept.");
    // Copy follows what is on show: the spoken words here, and the stored translation after
    // switching back.
    pane->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), pane->plainView()->plainText());
    EXPECT_EQ(screen->toast()->message, "Copied the transcript as spoken.");
    pane->toggleOriginalButton()->click();
    EXPECT_TRUE(pane->segmentsBox()->isVisible());
    pane->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), *rig.store->recording(r.id)->transcriptText);
    EXPECT_EQ(screen->toast()->message, "Copied the translation.");

    // An edit of the translation and a star; restoring brings back the spoken words and keeps the star.
    pane->rows()->rowAt(0)->importanceButton()->click();
    settle();
    pane->restoreButton()->click();
    settle();
    const AudioRecordingSession* restored = rig.store->recording(r.id);
    EXPECT_FALSE(restored->originalTranscript.has_value());
    EXPECT_EQ((*restored->speakerSegments)[1].text, "Turn 1 of the planning call");
    EXPECT_TRUE((*restored->speakerSegments)[0].isImportant.value_or(false));
    // The exact text from before the translation, not one joined from the six turns.
    EXPECT_EQ(restored->transcriptText, "Turn 0");
    EXPECT_FALSE(pane->banner()->isVisible());
    EXPECT_EQ(screen->toast()->message, "Transcript restored to the words as spoken.");

    // A reply that loses a line changes nothing and says why.
    dropLastLine = true;
    pane->translate("Spanish");
    ASSERT_TRUE(waitForTranslation(pane));
    settle();
    ASSERT_TRUE(screen->toast().has_value());
    EXPECT_EQ(screen->toast()->kind, Toast::Kind::failure);
    EXPECT_EQ(screen->toast()->message,
              "The transcript was not translated: The translation came back without every part of the transcript, "
              "so nothing was changed. Try again.");
    // The reply is refused as a whole. No original is set aside, and the menu can be used again
    // for another try.
    EXPECT_FALSE(rig.store->recording(r.id)->originalTranscript.has_value());
    EXPECT_TRUE(pane->translateMenu()->button()->isEnabled());
}

TEST_F(TranscriptSectionTest, ATranscriptWithoutSegmentsIsEditedAsAWhole) {
    // Only blanks and a line break, which is still a value and not a missing transcript.
    AudioRecordingSession r = addMemo("  \n ", 2);
    TranscriptSection* pane = open(r.id);
    ASSERT_NE(pane, nullptr);
    // Blank text counts as none.
    EXPECT_EQ(pane->headerLabel()->textView()->plainText(), "Transcript");
    EXPECT_FALSE(pane->editTranscriptButton()->isVisible());
    EXPECT_FALSE(pane->translateMenu()->isVisible());
    EXPECT_TRUE(pane->emptyView()->isVisible());
    EXPECT_EQ(pane->emptyView()->plainText(), "No transcript yet. Transcribe the recording from the More menu, or "
                                              "with Transcribe and summarise under Notes.");

    r.transcriptText = "We met about the roof.";
    // The change is made in the store, and the open pane has to pick it up from there.
    rig.store->update(r);
    settle();
    EXPECT_TRUE(pane->plainPanel()->isVisible());
    EXPECT_EQ(pane->plainView()->plainText(), "We met about the roof.");
    ASSERT_TRUE(pane->editTranscriptButton()->isVisible());
    pane->editTranscriptButton()->click();
    EXPECT_TRUE(pane->transcriptEditor()->isVisible());
    EXPECT_FALSE(pane->editTranscriptButton()->isVisible());
    EXPECT_EQ(pane->transcriptField()->text(), "We met about the roof.");

    // Cancel stores nothing; Save stores the trimmed text.
    pane->transcriptField()->setText("Not kept");
    // Cancel closes the editor, and the next opening starts again from the stored text, not from
    // "Not kept".
    pane->cancelTranscriptButton()->click();
    EXPECT_EQ(rig.store->recording(r.id)->transcriptText, "We met about the roof.");
    pane->editTranscriptButton()->click();
    pane->transcriptField()->setText("\n\n  We met about the roof and the gutters.\n\n");
    test::saveScreenshot(*screen, "transcript-editor");
    pane->saveTranscriptButton()->click();
    settle();
    EXPECT_EQ(rig.store->recording(r.id)->transcriptText, "We met about the roof and the gutters.");
    EXPECT_EQ(pane->plainView()->plainText(), "We met about the roof and the gutters.");
    EXPECT_EQ(screen->toast()->message, "Saved the transcript.");

    // Saving only blanks removes the text.
    pane->editTranscriptButton()->click();
    pane->transcriptField()->setText(" \n ");
    pane->saveTranscriptButton()->click();
    settle();
    // The text is unset, not stored as an empty string, so the pane shows the same empty state as
    // at the start.
    EXPECT_FALSE(rig.store->recording(r.id)->transcriptText.has_value());
    EXPECT_TRUE(pane->emptyView()->isVisible());

    // Shown in the same pane, another recording closes the editor that was open.
    AudioRecordingSession next = r;
    next.id = Uuid::random();
    next.transcriptText = "Another meeting.";
    pane->present(r);
    r.transcriptText = "Back again.";
    pane->present(r);
    pane->editTranscriptButton()->click();
    ASSERT_TRUE(pane->transcriptEditor()->isVisible());
    // A draft belongs to one recording. If the editor stayed open here, saving would put the text
    // of one recording into another.
    pane->present(next);
    EXPECT_FALSE(pane->transcriptEditor()->isVisible());
    EXPECT_EQ(pane->plainView()->plainText(), "Another meeting.");
}

// The editor says the transcript is saved only when its write got through;
// otherwise it says what the notice says.
TEST_F(TranscriptSectionTest, ATranscriptTheLibraryCouldNotWriteIsNotCalledSaved) {
    const AudioRecordingSession r = addMemo("We met about the roof.", 2);
    TranscriptSection* pane = open(r.id);
    ASSERT_NE(pane, nullptr);
    // A folder with something in it now stands where the index file was, so the store cannot put a
    // new file in that place. This is done after opening, so the first save had gone through.
    std::filesystem::remove(rig.store->fileURL());
    std::filesystem::create_directories(rig.store->fileURL() / "blocker");
    pane->editTranscriptButton()->click();
    pane->transcriptField()->setText("We met about the roof and the gutters.");
    pane->saveTranscriptButton()->click();
    settle();
    ASSERT_TRUE(rig.store->saveProblem());
    ASSERT_TRUE(screen->toast());
    // The toast repeats the store's own notice, so the user does not read two different accounts
    // of one failure.
    EXPECT_EQ(screen->toast()->message, *rig.store->saveProblem());
    EXPECT_EQ(screen->toast()->kind, Toast::Kind::failure);
    // The edit stays in memory although it did not reach the disk, so the words are not lost from
    // the open app.
    EXPECT_EQ(rig.store->recording(r.id)->transcriptText, "We met about the roof and the gutters.") << "kept";
}

TEST_F(TranscriptSectionTest, SavingAnEditedTranscriptTakesItsWordTimesAlong) {
    const std::string spoken = "so the plan for today is to review the budget and then agree on hiring soon";
    std::vector<WordTimestamp> words;
    // Each of the 16 words starts on its own whole second and lasts 0.8 s, so a time tells which
    // word it came from: "budget" is word 9 and runs from 9.0 to 9.8.
    for (std::string_view word : TranscriptAlignment::pieces(spoken)) {
        const double at = double(words.size());
        words.push_back({std::string(word), at, at + 0.8, 0.8f});
    }
    const AudioRecordingSession r = addMemo(spoken, 16, words);
    TranscriptSection* pane = open(r.id);
    ASSERT_NE(pane, nullptr);

    // The first six words replaced, as a user corrects what the recogniser heard.
    pane->editTranscriptButton()->click();
    // Four words take the place of six, so each later word moves up by two while keeping the time
    // at which it was spoken.
    pane->transcriptField()->setText("Our agenda this morning: to review the budget and then agree on hiring soon\n");
    pane->saveTranscriptButton()->click();
    settle();
    const AudioRecordingSession* saved = rig.store->recording(r.id);
    EXPECT_EQ(saved->transcriptText, "Our agenda this morning: to review the budget and then agree on hiring soon");
    const std::string srt = SRTExport::render(*saved);
    // A blank line ends a subtitle block, so this compares the first one. It starts at 0, where
    // the replaced words began, and ends at 9.8 s, where "budget" does.
    EXPECT_EQ(srt.substr(0, srt.find("\n\n")),
              "1\n00:00:00,000 --> 00:00:09,800\nOur agenda this morning: to review the budget");
    // "to" was word 6 and is now word 4, with its word time unchanged.
    EXPECT_EQ(saved->wordTimestamps->at(4), r.wordTimestamps->at(6));
}

TEST_F(TranscriptSectionTest, NamingASpeakerRenamesItInThisRecordingOnly) {
    const AudioRecordingSession r = addLong();
    // A second recording with the same speaker names, to show that the rename stays out of it.
    AudioRecordingSession other = addLong();
    TranscriptSection* pane = open(r.id);
    ASSERT_NE(pane, nullptr);
    const TranscriptSection::SpeakerNaming naming = pane->namingFor("Speaker 1");
    EXPECT_EQ(naming.title, "Name Speaker 1");
    EXPECT_EQ(naming.initialName, "Speaker 1");
    EXPECT_EQ(naming.note, "Renames every part Speaker 1 spoke in this recording.");
    EXPECT_EQ(naming.suggestions, (std::vector<std::string>{"Ana Lima", "Bo Chen"}));

    // The buttons follow the order in which the speakers first appear, so the first is Speaker
    // 1's.
    pane->speakerButtons()[0]->click();
    SpeakerNameSheet* sheet = pane->nameSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(pane->namingSpeaker(), "Speaker 1");
    EXPECT_EQ(sheet->header()->titleView()->plainText(), "Name Speaker 1");
    ASSERT_NE(sheet->noteView(), nullptr);
    EXPECT_EQ(sheet->noteView()->plainText(), "Renames every part Speaker 1 spoke in this recording.");
    EXPECT_EQ(sheet->suggestionRows().size(), 2);
    test::saveScreenshot(*sheet, "transcript-name-sheet");
    sheet->nameField()->setText("  Ana Lima ");
    sheet->saveButton()->click();
    settle();
    // Cleared when the sheet closes, after a save here and after a rejected sheet below.
    EXPECT_EQ(pane->namingSpeaker(), std::nullopt);
    EXPECT_EQ(stored(r.id, 0).speakerName, "Ana Lima");
    // The initials are derived again from the new name, once its blanks are trimmed.
    EXPECT_EQ(stored(r.id, 0).speakerInitial, "AL");
    EXPECT_EQ(stored(r.id, 2).speakerName, "Speaker 2");
    EXPECT_EQ(stored(other.id, 0).speakerName, "Speaker 1");
    EXPECT_EQ(screen->toast()->message, "Named Speaker 1 Ana Lima.");
    EXPECT_EQ(pane->speakerButtons()[0]->accessibleName(), "Name Ana Lima");
    EXPECT_EQ(pane->rows()->rowAt(0)->nameView()->plainText(), "Ana Lima");

    // From a row's name too; closing without saving renames nothing.
    pane->rows()->rowAt(2)->nameButton()->click();
    sheet = pane->nameSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->header()->titleView()->plainText(), "Name Speaker 2");
    // Closes the sheet as Cancel would, with no name handed back.
    sheet->reject();
    settle();
    EXPECT_EQ(pane->namingSpeaker(), std::nullopt);
    EXPECT_EQ(stored(r.id, 2).speakerName, "Speaker 2");
}

TEST(TranscriptRowText, TimeLabels) {
    // Negative and undefined times fall back to zero, and fractions are cut. Minutes do not turn
    // into hours: 3725 s is 62 * 60 + 5, so "62:05".
    const struct {
        double seconds;
        const char* label;
    } cases[] = {{-3.2, "00:00"}, {59.9, "00:59"}, {3725, "62:05"}, {std::nan(""), "00:00"}};
    for (const auto& c : cases) EXPECT_EQ(TranscriptRow::timeLabel(c.seconds).toStdString(), c.label) << c.seconds;
}

// A screen reader reads the plain transcript by word and by line, as it reads any document, and the Tab key
// stops on it, so it can be read and selected from the keyboard.
TEST_F(TranscriptSectionTest, ThePlainTranscriptReadsByWordAndLineAndTheKeyboardStopsOnIt) {
    std::string text;
    // Eight sentences of 70 characters, 560 in all, enough to wrap over several lines in the pane.
    for (int i = 0; i < 8; ++i) text += "We met about the roof, the gutters and the chimney before the winter. ";
    const AudioRecordingSession r = addMemo(text, 2);
    TranscriptSection* pane = open(r.id);
    ASSERT_NE(pane, nullptr);
    QWidget* shown = pane->plainView();
    ASSERT_TRUE(shown->isVisible());
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(shown);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->text(QAccessible::Name), "Transcript");
    QAccessibleTextInterface* words = reader->textInterface();
    ASSERT_NE(words, nullptr) << "the transcript can be read as text";
    // The full length, including the blank at the very end, so offsets in the reader match those
    // in the stored text.
    EXPECT_EQ(words->characterCount(), QString::fromStdString(text).size());
    int start = -1;
    int end = -1;
    // Offset 3 is the "m" of "met", just after "We ".
    EXPECT_EQ(words->textAtOffset(3, QAccessible::WordBoundary, &start, &end), "met");
    const QString line = words->textAtOffset(0, QAccessible::LineBoundary, &start, &end);
    EXPECT_TRUE(QString::fromStdString(text).startsWith(line.trimmed())) << line.toStdString();
    EXPECT_GT(line.size(), 20) << "a line holds many words";
    // Half of the text is 280 characters. A reader that took the whole paragraph for one line
    // would return all 560.
    EXPECT_LT(line.size(), int(text.size()) / 2) << "the transcript reads as the lines it shows";

    const auto stops = test::tabCycle(screen.get(), [this] { settle(); });
    bool reached = false;
    // Where in the cycle the transcript comes does not matter, only that Tab reaches that very
    // widget.
    for (const test::FocusStop& stop : stops) reached = reached || stop.widget == shown;
    EXPECT_TRUE(reached) << "Tab stops on the transcript";
}

} // namespace
} // namespace nembit
