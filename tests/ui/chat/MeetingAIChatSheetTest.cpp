// The chat about one meeting, against an LLM stand-in on 127.0.0.1, with its
// answer actions going to a Teams stand-in, the clipboard and a calendar folder.
#include "ui/chat/MeetingAIChatSheet.h"

#include "ChatRig.h"
#include "app/AppSettings.h"
#include "ui/chat/ChatParts.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitChatComposer.h"
#include "ui/kit/NembitChatContextStrip.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitToastView.h"
#include "ui/kit/NoteText.h"

#include <QClipboard>
#include <QDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextList>

namespace nembit {
namespace {

// Finds an action under a turn by its visible text, compared exactly. The result is null both for
// a turn without a footer and for a label that no button carries; the tests click the result
// straight away, so a label given here has to match the button's wording.
QAbstractButton* footerButton(NembitChatTurn* turn, const QString& label) {
    if (!turn->footer()) return nullptr;
    for (auto* b : turn->footer()->findChildren<QAbstractButton*>())
        if (b->text() == label) return b;
    return nullptr;
}

// Each test gets a fresh fixture: its own rig, its own host window and one recording in the store.
// A sheet is not opened here, because several tests first queue an answer, store a chat or change
// the key, and that has to happen before open().
class MeetingAIChatSheetTest : public ::testing::Test {
protected:
    MeetingAIChatSheetTest() {
        host.resize(900, 700);
        host.show();
        // This is a copy taken at setup, used for its id. What the sheet writes later does not
        // show up in it, so the tests read the recording from the store again, through stored() or
        // directly.
        recording = chat.add("Launch review", 1, 6);
    }
    // The dialog goes first, while the host and the services its sheet was built on still exist;
    // settling afterwards lets work it left behind finish before the rig is destroyed. A sheet
    // that closed itself may already have taken the dialog along, in which case the guarded
    // pointer is null and there is nothing to delete.
    void TearDown() override {
        if (dialog) delete dialog.data();
        chat.settle();
    }

    MeetingAIChatSheet* open(std::optional<QString> opening = std::nullopt,
                                MeetingAIChatSheet::Seek seek = nullptr) {
        dialog = chatParts::presentSheet(&host, [&](std::function<void()> close) {
            return new MeetingAIChatSheet(chat.services(), *chat.rig.store->recording(recording.id), {},
                                             std::move(opening), std::move(seek), std::move(close));
        });
        // The sheet is created inside the callback, so it is looked up in the finished dialog. It
        // is held as a guarded pointer, which turns null when the sheet is destroyed; tests use
        // that to tell a closed sheet from an open one.
        sheet = dialog->findChild<MeetingAIChatSheet*>();
        chat.settle();
        return sheet;
    }
    // Sends as a user would, with Return in the field, and waits for thinking to end. A sheet that
    // vanishes meanwhile never meets the condition, so the wait fails instead of reading a dead
    // widget. A failed ASSERT here leaves this helper, not the test that called it.
    void sendAndWait(const QString& question) {
        sheet->composer()->setText(question);
        QTest::keyClick(sheet->composer()->field(), Qt::Key_Return);
        ASSERT_TRUE(chat.settleUntil([&] { return sheet && !sheet->isThinking(); }));
    }
    // A recording without a chat and one with an empty chat both come back as an empty list. A
    // test that must tell them apart has to look at chatMessages itself.
    std::vector<ChatMessage> stored() const {
        return chat.rig.store->recording(recording.id)->chatMessages.value_or(std::vector<ChatMessage>{});
    }

    // Declared first and so destroyed last: the widgets below are gone before the services they
    // use.
    test::ChatRig chat;
    QWidget host;
    AudioRecordingSession recording;
    QPointer<QDialog> dialog;
    QPointer<MeetingAIChatSheet> sheet;
};

TEST_F(MeetingAIChatSheetTest, AnswersAreCheckedAgainstTheMeetingAndAGoodCitationPlaysFromItsMoment) {
    // Empty until the seek action runs, so "never asked to play" stays distinct from "play from 0
    // seconds".
    std::optional<double> sought;
    open(std::nullopt, [&](double seconds) { sought = seconds; });
    EXPECT_EQ(sheet->titleView()->plainText(), "Ask about \u201CLaunch review\u201D");
    EXPECT_EQ(sheet->aiLine()->plainText(), "Claude \u00B7");
    ASSERT_EQ(sheet->messages().size(), 1u);
    EXPECT_EQ(sheet->messages()[0].id, sheet->greetingId());
    EXPECT_TRUE(sheet->messages()[0].text.starts_with("Questions about **Launch review** are answered by Claude"));
    EXPECT_TRUE(test::stripTexts(sheet->stripArea()).first().startsWith("Transcript ready. Answers come only from "));
    EXPECT_FALSE(sheet->clearButton()->isVisibleTo(sheet));
    ASSERT_EQ(sheet->suggestionButtons().size(), 5);
    EXPECT_EQ(sheet->suggestionButtons()[2]->text(), "What did Ana commit to?");
    test::saveScreenshot(*dialog, "meeting-chat-greeting");

    // Four candidates for a link: 0:30 and 0:50 lie within the recording, 45:00 lies past its end,
    // and the last is a ready-made link whose t=7 would seek to second 7 if it were followed.
    chat.llm.answer("Ben took the rollout [@ 0:30], confirmed at [R1 @ 0:50]. The launch slipped [@ 45:00]. "
                    "Details: [here](nembit://recording/" + recording.id.toString() + "?t=7).");
    sendAndWait("What did Ben take on?");

    // The request: the meeting's rules and stamped material, and the question without the greeting.
    const auto requests = chat.llm.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string system = requests[0]["system"].get<std::string>();
    EXPECT_TRUE(system.starts_with("You are nembit's meeting assistant."));
    EXPECT_NE(system.find("MEETING: Launch review"), std::string::npos);
    EXPECT_NE(system.find("[0:30] Ben: Point 3 about shipping on Friday."), std::string::npos) << system;
    ASSERT_EQ(requests[0]["messages"].size(), 1u);
    EXPECT_EQ(requests[0]["messages"][0]["content"], "What did Ben take on?");

    // Two citations hold and link; the one past the end stays text and is reported until dismissed.
    ASSERT_EQ(sheet->turns().size(), 3);
    const auto links = test::drawnLinks(sheet->turns()[2]);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].first, "[@ 0:30]");
    EXPECT_EQ(links[1].first, "[R1 @ 0:50]");
    ASSERT_TRUE(sheet->toast().has_value());
    EXPECT_EQ(*sheet->toast(), (Toast{"1 citation could not be checked: points past the end of its recording",
                                      Toast::Kind::failure}));
    // The conversation is kept in the recording, without the greeting.
    ASSERT_EQ(stored().size(), 2u);
    EXPECT_EQ(stored()[0].text, "What did Ben take on?");
    EXPECT_FALSE(sheet->suggestionsView()->isVisibleTo(sheet));
    EXPECT_TRUE(sheet->clearButton()->isVisibleTo(sheet));
    test::saveScreenshot(*dialog, "meeting-chat-answer");

    // The AI's own link to this recording is plain text: clicking it does nothing.
    EXPECT_TRUE(test::clickText(sheet->turns()[2], "here"));
    chat.settle();
    EXPECT_FALSE(sought.has_value());
    // The click above must not have closed the sheet, since its turns are used again next.
    ASSERT_TRUE(sheet);

    // A checked citation plays the recording from there and closes the sheet.
    EXPECT_TRUE(test::clickText(sheet->turns()[2], "[R1 @ 0:50]"));
    chat.settle();
    ASSERT_TRUE(sought.has_value());
    // The citation's 0:50 reaches the seek action as 50 seconds.
    EXPECT_EQ(*sought, 50);
    EXPECT_TRUE(!dialog || !dialog->isVisible()) << "the sheet closes";
}

// A link the user typed into a question acts as the same link in an answer:
// a moment of this recording plays from there; a web address, drawn as a link,
// and a link to anything else do nothing.
TEST_F(MeetingAIChatSheetTest, ALinkInTheUsersOwnQuestionCanBeFollowed) {
    std::optional<double> sought;
    open(std::nullopt, [&](double seconds) { sought = seconds; });
    chat.llm.answer("It was agreed.");
    // Four targets in one question: a labelled web address, a moment of this recording, a bare web
    // address and a local file. Just the second may do anything.
    sendAndWait("Was [this](https://example.invalid/x) or [that moment](nembit://recording/" +
                QString::fromStdString(recording.id.toString()) +
                "?t=7) agreed? See https://example.com/agenda, not [the file](file:///etc/passwd).");
    ASSERT_EQ(sheet->turns().size(), 3);
    NoteText* question = sheet->turns()[1]->bubbleText();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->plainText(), "Was this or that moment agreed? See https://example.com/agenda, not the file.");
    test::saveScreenshot(*dialog, "meeting-chat-question-links");
    // Reached from the keyboard as a reader of the page would.
    question->setFocus();
    // Tab moves to the first link in the text, the web address labelled "this", and Return follows
    // it.
    QTest::keyClick(question, Qt::Key_Tab);
    QTest::keyClick(question, Qt::Key_Return);
    chat.settle();
    EXPECT_TRUE(chat.opened.empty()) << "nothing goes to another application";
    EXPECT_FALSE(sought.has_value()) << "a web address plays nothing";
    // And with the mouse.
    EXPECT_TRUE(test::clickLabelText(question, "the file"));
    EXPECT_TRUE(test::clickLabelText(question, "example.com/agenda"));
    chat.settle();
    EXPECT_TRUE(chat.opened.empty()) << "nothing goes to another application";
    EXPECT_FALSE(sought.has_value());
    // Following a moment closes the sheet, so that click comes last and the sheet has to have
    // survived the others.
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(test::clickLabelText(question, "that moment"));
    chat.settle();
    ASSERT_TRUE(sought.has_value());
    EXPECT_EQ(*sought, 7);
}

TEST_F(MeetingAIChatSheetTest, AnAnswersDashLinesAreDrawnAsAList) {
    open();
    chat.llm.answer("Ben's part:\n- **Rollout** from [@ 0:30]\n- Docs\n  - the FAQ\n* Slides\nThat is all, - really.");
    sendAndWait("What did Ben take on?");
    ASSERT_EQ(sheet->turns().size(), 3);
    NembitChatTurn* turn = sheet->turns()[2];
    // Each line as "text", or "• text" at its depth: one • per level, ∘ for a circle.
    QStringList lines;
    std::vector<QTextList*> lists;
    for (QTextBlock block = turn->prose()->document()->begin(); block.isValid(); block = block.next()) {
        QTextList* list = block.textList();
        QString mark;
        if (list) {
            // List indent counts from 1, so a top-level item gets no leading space and the nested
            // "the FAQ", at indent 2, gets one.
            mark = QString(list->format().indent() - 1, QLatin1Char(' '));
            mark += list->format().style() == QTextListFormat::ListDisc     ? QStringLiteral("\u2022 ")
                    : list->format().style() == QTextListFormat::ListCircle ? QStringLiteral("\u2218 ")
                                                                             : QStringLiteral("? ");
        }
        lines << mark + block.text();
        // Plain paragraphs are pushed too, as null, so an index here is also a line number: 0 and
        // 5 are the sentences around the list, 3 is the nested item.
        lists.push_back(list);
    }
    // Both "-" and "*" open an item at the start of a line, while the dash inside the last
    // sentence stays text.
    EXPECT_EQ(lines.join(QLatin1Char('\n')).toStdString(),
              "Ben's part:\n\u2022 Rollout from [@ 0:30]\n\u2022 Docs\n \u2218 the FAQ\n\u2022 Slides\n"
              "That is all, - really.");
    ASSERT_EQ(lists.size(), 6u);
    // The top-level items are one list, and each keeps its styling and its checked citation.
    EXPECT_EQ(lists[1], lists[2]);
    // Comparing the list objects shows that the nested item between "Docs" and "Slides" does not
    // split the outer list in two.
    EXPECT_EQ(lists[1], lists[4]);
    const QTextCursor bold = turn->prose()->document()->find(QStringLiteral("Rollout"));
    ASSERT_FALSE(bold.isNull());
    EXPECT_GT(bold.charFormat().fontWeight(), QFont::Normal);
    const auto links = test::drawnLinks(turn);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].first, "[@ 0:30]");
    test::saveScreenshot(*dialog, "meeting-chat-list");
}

TEST_F(MeetingAIChatSheetTest, AReopenedSheetShowsTheStoredChatCheckedAgainAndClearsIt) {
    // The stored answer is raw text with its citation unlinked; the link counted below is made
    // when the sheet shows it.
    ChatMessage question{Uuid::random(), ChatMessage::MessageSender::user, "When?", chat.rig.clock.now(), {}};
    ChatMessage answer{Uuid::random(), ChatMessage::MessageSender::assistant, "At [@ 0:40].", chat.rig.clock.now(), {}};
    chat.rig.store->setChatMessages({question, answer}, recording.id);
    open();
    ASSERT_EQ(sheet->messages().size(), 3u);
    EXPECT_EQ(sheet->messages()[1].text, "When?");
    ASSERT_EQ(test::drawnLinks(sheet->turns()[2]).size(), 1u);

    // Without a seek action, a citation says where it points.
    EXPECT_TRUE(test::clickText(sheet->turns()[2], "[@ 0:40]"));
    chat.settle();
    ASSERT_TRUE(sheet->toast().has_value());
    EXPECT_EQ(sheet->toast()->message, "Cited 0:40. Open the recording to play from there.");
    EXPECT_TRUE(dialog->isVisible());

    sheet->clearButton()->click();
    // The button raises a question first; the chat is cleared by the confirming button, found by
    // its text.
    ASSERT_NE(sheet->clearAlert(), nullptr);
    for (QAbstractButton* b : sheet->clearAlert()->buttons())
        if (b->text() == "Clear chat") b->click();
    chat.settle();
    ASSERT_EQ(sheet->messages().size(), 1u);
    EXPECT_EQ(sheet->messages()[0].id, sheet->greetingId());
    // Checked on the field itself: clearing leaves no chat at all, a difference from an empty one
    // that stored() would hide.
    EXPECT_FALSE(chat.rig.store->recording(recording.id)->chatMessages.has_value());
    EXPECT_TRUE(sheet->suggestionsView()->isVisibleTo(sheet));
    EXPECT_FALSE(sheet->clearButton()->isVisibleTo(sheet));
}

TEST_F(MeetingAIChatSheetTest, TheAnswerActionsSendCopyAndScheduleTheAnswer) {
    // The provider fails, so the answer is the sheet's own error text. It takes its place as a
    // turn and offers the same actions as any answer.
    chat.llm.script({500, "{\"error\":{\"message\":\"overloaded\"}}"});
    open();
    sendAndWait("Summarise it");
    ASSERT_EQ(sheet->messages().size(), 3u);
    const std::string failed = sheet->messages()[2].text;
    EXPECT_TRUE(failed.starts_with("The question could not be answered. ")) << failed;
    // Looks the turn up again for each action, so the test does not depend on one turn widget
    // outliving an action.
    const auto answer = [this] { return sheet->turns()[2]; };
    EXPECT_EQ(sheet->turns()[0]->footer(), nullptr) << "the greeting has no actions";

    // Teams: a blank channel sends nothing; a stored one gets the answer as one card.
    chat.rig.settings.setTeamsWebhookUrl("   ");
    footerButton(answer(), "Send to Teams")->click();
    chat.settle();
    EXPECT_EQ(*sheet->toast(), (Toast{"No Teams channel is connected. Connect Teams in Settings first.", Toast::Kind::failure}));
    EXPECT_TRUE(chat.teamsPeer.bodies().empty());
    // The spaces around the address must not keep the card from arriving.
    chat.rig.settings.setTeamsWebhookUrl(" " + test::TeamsStandIn::url() + " ");
    footerButton(answer(), "Send to Teams")->click();
    // The earlier failure toast may still be showing, so waiting for just any toast could end too
    // soon; the wait is for a different message.
    ASSERT_TRUE(chat.settleUntil([&] { return sheet->toast() && sheet->toast()->message != "No Teams channel is connected. Connect Teams in Settings first."; }));
    EXPECT_EQ(*sheet->toast(), (Toast{"Sent the answer to Teams.", Toast::Kind::success}));
    ASSERT_EQ(chat.teamsPeer.bodies().size(), 1u);
    const std::string card = chat.teamsPeer.bodies()[0];
    EXPECT_NE(card.find("Answer about Launch review"), std::string::npos);
    EXPECT_NE(card.find("Ask nembit"), std::string::npos);
    EXPECT_NE(card.find("The question could not be answered."), std::string::npos);

    // Copy: the raw text as written.
    QGuiApplication::clipboard()->setText("something else");
    footerButton(answer(), "Copy")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), failed);
    EXPECT_EQ(*sheet->toast(), (Toast{"Copied the answer.", Toast::Kind::success}));

    // Calendar: a 30-minute follow-up a day after the tap.
    footerButton(answer(), "Calendar")->click();
    ASSERT_TRUE(chat.settleUntil([&] { return sheet->toast()->message != "Copied the answer."; }));
    EXPECT_EQ(*sheet->toast(), (Toast{"Follow-up added to the calendar.", Toast::Kind::success}));
    std::vector<std::string> ids;
    for (const auto& c : chat.calendarStore.eventCalendars()) ids.push_back(c.id);
    // The start is compared exactly, which relies on the rig's clock reading the same here as it
    // did at the click.
    const Date start = chat.rig.clock.now().adding(86400);
    // Looks in every calendar, from a minute before the expected start to an hour after it, so a
    // second event near that time would be counted as well.
    const auto events = chat.calendarStore.events(ids, start.adding(-60), start.adding(3600));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].title, "Follow-up: Launch review");
    EXPECT_EQ(events[0].start, start);
    EXPECT_EQ(events[0].end, start.adding(1800));

    // A success toast clears itself; the conversation is untouched by the actions.
    ASSERT_TRUE(chat.settleUntil([&] { return !sheet->toast().has_value(); }));
    // The question and the error text that answered it: a failed answer is kept with the recording
    // too.
    EXPECT_EQ(stored().size(), 2u);
}

TEST_F(MeetingAIChatSheetTest, WithoutAnAINothingIsSent) {
    chat.ai.setKey("", AIProvider::claude);
    open();
    EXPECT_EQ(sheet->aiLine()->plainText(), "No AI key added");
    EXPECT_TRUE(test::stripTexts(sheet->stripArea())
                    .contains("Add a Claude, OpenAI or Gemini key in Settings \u203A AI models to ask about this recording."));
    EXPECT_TRUE(sheet->messages()[0].text.starts_with("No AI is connected yet"));
    for (QAbstractButton* b : sheet->suggestionButtons()) EXPECT_FALSE(b->isEnabled());
    sheet->composer()->setText("Anything?");
    EXPECT_FALSE(sheet->composer()->sendButton()->isEnabled());
    // Return is a second way to send besides the button, so it is tried even though the button is
    // disabled.
    QTest::keyClick(sheet->composer()->field(), Qt::Key_Return);
    chat.settle();
    EXPECT_EQ(sheet->messages().size(), 1u);
    EXPECT_TRUE(chat.llm.requests().empty());
}

TEST_F(MeetingAIChatSheetTest, AReplyArrivingAfterTheSheetClosedIsKeptWithTheRecording) {
    // Holding comes before opening, because the opening question goes out as the sheet opens and
    // its reply must not arrive yet.
    chat.llm.hold();
    chat.llm.answer("Late but kept.");
    open(QStringLiteral("Draft the plan"));
    // Makes sure the request is already under way before the sheet closes; otherwise the test
    // could pass through closing without a reply pending.
    ASSERT_TRUE(chat.settleUntil([&] { return chat.llm.requests().size() == 1; }));
    EXPECT_EQ(chat.llm.requests()[0]["messages"][0]["content"], "Draft the plan");
    sheet->doneButton()->click();
    chat.settle();
    ASSERT_FALSE(sheet) << "Done closes the sheet and its chat goes with it";
    chat.llm.release();
    // With the sheet gone, the store is the one place left to see the reply: question first, then
    // the answer.
    ASSERT_TRUE(chat.settleUntil([&] { return stored().size() == 2; }));
    EXPECT_EQ(stored()[1].text, "Late but kept.");
}

} // namespace
} // namespace nembit
