// The recording screen's chat and kickoff sheets, opened from the screen itself.
#include "ui/chat/RecordingChatSheets.h"

#include "ChatRig.h"
#include "ui/chat/MeetingAIChatSheet.h"
#include "ui/ai/AIConsentPresenter.h"
#include "ui/ai/AIConsentSheet.h"
#include "ui/chat/ProjectKickoffView.h"
#include "ui/main/MainView.h"
#include "ui/recording/DetailPlayback.h"
#include "ui/recording/RecordingDetailView.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitChatComposer.h"
#include "ui/kit/NembitKeyboard.h"
#include "ui/share/ShareSheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QTest>

namespace nembit {
namespace {

// Opens a recording in the main window and works its chat and kickoff sheets as a user would, by
// citation, keyboard, Share and consent prompt. Each test starts with openRecording(), which
// stores a recording with audio and returns its screen; openSheet() or the screen's Ask button
// then puts a sheet in sheetDialog(). A question goes from the sheet to the scripted model, and
// settleUntil() waits for the reply before messages are read. The screen, its sheets and anything
// parented to the window last only until the window is reset.
class RecordingChatSheetsTest : public ::testing::Test {
protected:
    void TearDown() override {
        window.reset();
        chat.settle();
    }

    // The recording screen of a meeting with 30 seconds of audio, opened in the main window.
    RecordingDetailView* openRecording() {
        recording = chat.add("Launch review", 1, 3);
        // The audio is written into the stored copy only; `recording` stays as chat.add() returned
        // it, so the tests use it for its id.
        chat.rig.store->modify(recording.id, [&](AudioRecordingSession& r) {
            r.localAudioURL = chat.rig.writeCapture(r.id.toString() + ".wav", 30);
            r.sampleRate = 16000;
            r.channelCount = 1;
            r.duration = 30;
        });
        window = std::make_unique<MainView>(chat.services(), NavigationItem::home());
        window->resize(1180, 760);
        window->show();
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->openRecording(recording.id);
        chat.settle();
        // Null when the window shows some other screen, which is why callers check the result
        // before using it.
        return qobject_cast<RecordingDetailView*>(window->currentScreen());
    }

    test::ChatRig chat;
    std::unique_ptr<MainView> window;
    AudioRecordingSession recording;
};

TEST_F(RecordingChatSheetsTest, ACitationInTheMeetingChatPlaysTheRecordingFromThere) {
    RecordingDetailView* screen = openRecording();
    ASSERT_NE(screen, nullptr);
    screen->openSheet(RecordingDetailView::DetailSheet::chat);
    chat.settle();
    ASSERT_NE(screen->sheetDialog(), nullptr);
    auto* sheet = screen->sheetDialog()->findChild<MeetingAIChatSheet*>();
    ASSERT_NE(sheet, nullptr) << "the screen's Ask opens the meeting chat";
    // A new chat holds just its greeting.
    EXPECT_EQ(sheet->messages().size(), 1u);

    // The cited moment, 20 seconds in, lies within the 30 seconds of audio, so it can be played.
    chat.llm.answer("It was settled at [@ 0:20].");
    sheet->send("When was it settled?");
    ASSERT_TRUE(chat.settleUntil([&] { return !sheet->isThinking(); }));
    // Turn 0 is the greeting, turn 1 the question and turn 2 the answer that carries the citation.
    ASSERT_TRUE(test::clickText(sheet->turns()[2], "[@ 0:20]"));
    chat.settle();
    EXPECT_FALSE(screen->sheet().has_value()) << "the sheet closes";
    EXPECT_EQ(screen->playback()->currentTime(), 20);
    // Playback may not start on a machine without audio output; in that case a toast has to
    // appear.
    EXPECT_TRUE(screen->playback()->isPlaying() || screen->toast().has_value());
    // Two, although the sheet shows three: the question and the answer are stored, the greeting is
    // not.
    ASSERT_EQ(chat.rig.store->recording(recording.id)->chatMessages->size(), 2u);
}

// "Ask nembit" pressed from the keyboard opens the meeting chat ready for the question: what is typed goes in.
TEST_F(RecordingChatSheetsTest, TheMeetingChatOpensOnItsQuestion) {
    NembitKeyboard::install();
    RecordingDetailView* screen = openRecording();
    ASSERT_NE(screen, nullptr);
    QAbstractButton* ask = nullptr;
    // Hidden buttons with the same text are passed over, since only a visible one can take the
    // focus.
    for (QAbstractButton* b : screen->findChildren<QAbstractButton*>())
        if (b->isVisible() && b->text() == "Ask nembit") ask = b;
    ASSERT_NE(ask, nullptr);
    window->activateWindow();
    // Focus and key presses depend on the window being active, so the test stops here if it never
    // becomes so.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ask->setFocus(Qt::TabFocusReason);
    QTest::keyClick(ask, Qt::Key_Space);
    chat.settle();
    ASSERT_NE(screen->sheetDialog(), nullptr);
    auto* sheet = screen->sheetDialog()->findChild<MeetingAIChatSheet*>();
    ASSERT_NE(sheet, nullptr);
    screen->sheetDialog()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen->sheetDialog()));
    EXPECT_EQ(QApplication::focusWidget(), sheet->composer()->field());
    // Typed into whatever has the focus, not into the field by name, so the text reaches the
    // composer only if the sheet put the focus there.
    QTest::keyClicks(QApplication::focusWidget(), "Who decided?");
    EXPECT_EQ(sheet->composer()->text(), "Who decided?");
}

TEST_F(RecordingChatSheetsTest, TheKickoffSheetContinuesInTheMeetingChatWithItsBrief) {
    RecordingDetailView* screen = openRecording();
    ASSERT_NE(screen, nullptr);
    screen->openSheet(RecordingDetailView::DetailSheet::kickoff);
    chat.settle();
    ASSERT_NE(screen->sheetDialog(), nullptr);
    auto* kickoff = screen->sheetDialog()->findChild<ProjectKickoffView*>();
    ASSERT_NE(kickoff, nullptr);
    const QString brief = kickoff->brief();
    EXPECT_TRUE(brief.startsWith("I want to start a project from the meeting below."));
    chat.llm.answer("A plan.");
    kickoff->askRow()->click();
    chat.settle();
    ASSERT_NE(kickoff->chatSheet(), nullptr);
    // The greeting, the brief and the answer; the brief is therefore at index 1 below.
    ASSERT_TRUE(chat.settleUntil([&] { return kickoff->chatSheet()->messages().size() == 3; }));
    EXPECT_EQ(QString::fromStdString(kickoff->chatSheet()->messages()[1].text), brief);

    // Without a seek action, a cited moment only says where it is.
    kickoff->chatSheet()->seek(724);
    EXPECT_EQ(kickoff->chatSheet()->toast()->message, "Cited 12:04. Open the recording to play from there.");
    kickoff->doneButton()->click();
    chat.settle();
    EXPECT_FALSE(screen->sheet().has_value());
}

// Whichever screen presents the meeting chat, its Share hands the share sheet
// the whole conversation, the greeting first.
TEST_F(RecordingChatSheetsTest, TheMeetingChatSharesTheWholeConversationFromEitherScreen) {
    for (const bool fromKickoff : {false, true}) {
        SCOPED_TRACE(fromKickoff ? "from the kickoff sheet" : "from the recording screen");
        RecordingDetailView* screen = openRecording();
        ASSERT_NE(screen, nullptr);
        MeetingAIChatSheet* sheet = nullptr;
        // Set before the branches because both send a question: the kickoff as soon as its Ask row
        // is clicked, the other through send().
        chat.llm.answer("A plan.");
        if (fromKickoff) {
            screen->openSheet(RecordingDetailView::DetailSheet::kickoff);
            chat.settle();
            auto* kickoff = screen->sheetDialog()->findChild<ProjectKickoffView*>();
            ASSERT_NE(kickoff, nullptr);
            kickoff->askRow()->click();
            chat.settle();
            sheet = kickoff->chatSheet();
        } else {
            screen->openSheet(RecordingDetailView::DetailSheet::chat);
            chat.settle();
            sheet = screen->sheetDialog()->findChild<MeetingAIChatSheet*>();
            ASSERT_NE(sheet, nullptr);
            sheet->send("What is the plan?");
        }
        ASSERT_NE(sheet, nullptr);
        // Waits for both the third message and the end of thinking, so that Share is pressed on a
        // finished conversation.
        ASSERT_TRUE(chat.settleUntil([&] { return sheet->messages().size() == 3 && !sheet->isThinking(); }));
        ASSERT_TRUE(sheet->shareButton()->isVisible()) << "the header offers Share";
        test::saveScreenshot(*sheet->window(), fromKickoff ? "kickoff-chat-share" : "recording-chat-share");
        sheet->shareButton()->click();
        chat.settle();

        auto* share = sheet->findChild<ShareSheet*>();
        ASSERT_NE(share, nullptr) << "Share opens the share sheet";
        EXPECT_TRUE(share->isVisible());
        // Compares entire messages, so the share sheet must receive the same entries in the same
        // order.
        EXPECT_EQ(share->model().chatMessages(), sheet->messages());
        EXPECT_EQ(share->model().chatMessages().front().id, sheet->greetingId());
        QStringList rows;
        for (QAbstractButton* row : share->contentRows()) rows << row->accessibleName();
        // The row counts all three messages, the greeting and the answer included.
        EXPECT_TRUE(rows.contains("Questions asked (3)")) << rows.join(", ").toStdString();
        // Closes this pass's window and sheets before the next pass opens a new recording in a new
        // window.
        window.reset();
        chat.settle();
    }
}

// The brief the kickoff hands the meeting chat waits for the user's consent,
// and the consent prompt over the chat takes the user's answer.
TEST_F(RecordingChatSheetsTest, TheKickoffsBriefWaitsForAConsentPromptTheUserCanAnswer) {
    // Refused before the recording opens, so the kickoff's question cannot go out without a
    // prompt.
    chat.consent.record(AIDestination::claude, false);
    RecordingDetailView* screen = openRecording();
    ASSERT_NE(screen, nullptr);
    // Parented to the window, which deletes it; it must not be used after the window is reset.
    auto* presenter = new AIConsentPresenter(chat.consent, window.get());
    screen->openSheet(RecordingDetailView::DetailSheet::kickoff);
    chat.settle();
    auto* kickoff = screen->sheetDialog()->findChild<ProjectKickoffView*>();
    ASSERT_NE(kickoff, nullptr);
    kickoff->askRow()->click();
    // The prompt's sheet does not exist until it is asked for, so the pointer is checked before
    // its visibility.
    ASSERT_TRUE(chat.settleUntil([&] { return presenter->sheet() && presenter->sheet()->isVisible(); }));
    MeetingAIChatSheet* sheet = kickoff->chatSheet();
    ASSERT_NE(sheet, nullptr);
    // The question is pending while the prompt is open: the chat already shows it as being worked
    // on, though no request has been made.
    EXPECT_TRUE(sheet->isThinking());
    test::saveScreenshot(*presenter->sheet(), "kickoff-chat-consent");

    // Clicked through the window system, as a user's click arrives.
    QWidget* decline = presenter->sheet()->declineButton();
    // An event sent to the window is held back if another modal sheet blocks it, whereas one sent
    // directly to the button would arrive regardless. The position is mapped because the window
    // expects its own coordinates.
    QTest::mouseClick(decline->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      decline->mapTo(decline->window(), decline->rect().center()));
    ASSERT_TRUE(chat.settleUntil([&] { return !sheet->isThinking(); })) << "the prompt took the answer";
    // The greeting, the brief and the notice that takes the place of an answer; declining leaves
    // the question in the chat.
    ASSERT_EQ(sheet->messages().size(), 3u);
    EXPECT_TRUE(sheet->messages()[2].text.starts_with("The question could not be answered. "));
    EXPECT_TRUE(chat.llm.requests().empty()) << "nothing was sent";
}

} // namespace
} // namespace nembit
