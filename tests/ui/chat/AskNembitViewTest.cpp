// The Ask page in the main window, asking across a fixture library against
// an LLM stand-in on 127.0.0.1.
#include "ui/chat/AskNembitView.h"

#include "ChatRig.h"
#include "support/FocusCycle.h"
#include "support/WidgetFit.h"
#include "ui/chat/ChatParts.h"
#include "ui/kit/NembitChatComposer.h"
#include "ui/kit/NembitChatContextStrip.h"
#include "ui/kit/NembitChatSuggestions.h"
#include "ui/kit/NembitFocusRing.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NoteText.h"
#include "ui/main/MainView.h"
#include "ui/recording/RecordingDetailView.h"

#include <QComboBox>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include "support/KeyboardWalk.h"
#include "ui/kit/NembitKeyboard.h"
#include "ui/main/ScreenParts.h"
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>

namespace nembit {
namespace {

class AskNembitViewTest : public ::testing::Test {
protected:
    void TearDown() override {
        window.reset();
        chat.settle();
    }

    // The main window on the Ask page, reached from the sidebar's Ask row (Ctrl+3).
    // At the window's opening size unless told.
    AskNembitView* openAsk(QSize size = {1180, 760}) {
        window = std::make_unique<MainView>(chat.services(), NavigationItem::home());
        window->resize(size);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QTest::keyClick(window.get(), Qt::Key_3, Qt::ControlModifier);
        chat.settle();
        return window->askPage();
    }

    // Types a question and presses Return, then waits for the answer or the failure.
    void askAndWait(AskNembitView* page, const QString& question) {
        page->composer()->field()->setFocus();
        page->composer()->setText(question);
        QTest::keyClick(page->composer()->field(), Qt::Key_Return);
        ASSERT_TRUE(chat.settleUntil([&] { return !page->isThinking(); }));
    }

    test::ChatRig chat;
    std::unique_ptr<MainView> window;
};

// Through a screen reader and the keyboard: the Ask page's picker reads its
// label, the composer its prompt, and every control the Tab key reaches is
// named and shows the focus.
TEST_F(AskNembitViewTest, EveryControlIsNamedAndShowsKeyboardFocus) {
    NembitFocusRing::install();
    AskNembitView* page = openAsk();
    ASSERT_TRUE(page);
    EXPECT_EQ(test::spokenName(page->scopePicker()), "Ask about");
    EXPECT_EQ(test::spokenName(page->composer()->field()), "Ask across every recording");
    const auto stops = test::tabCycle(window.get(), [this] { chat.settle(); });
    EXPECT_GE(stops.size(), 5u);
    test::expectNamedAndShowingFocus(stops);
}

TEST_F(AskNembitViewTest, AnAnswerLinksOnlyItsCheckedCitationsAndAClickOpensTheRecordingThere) {
    // Listed newest first: the stand-up is R1 (timed turns), the review R2 (no timing).
    const AudioRecordingSession standup = chat.add("Stand-up", 1, 6);
    const AudioRecordingSession review = chat.add("Design review", 30, 0);
    AskNembitView* page = openAsk();
    ASSERT_NE(page, nullptr) << "the sidebar's Ask row opens the Ask page, not a stand-in";
    EXPECT_EQ(page->composerPrompt(), "Ask across every recording");
    EXPECT_EQ(page->scopeCount()->plainText(), "2 recordings in scope");
    EXPECT_TRUE(test::stripTexts(page->statusArea()).first().startsWith("Asking every recording with Claude and your own key."));
    test::saveScreenshot(*window, "ask-empty");

    chat.llm.answer("Ana raised it [R1 @ 0:20]. Ben agreed [R2 @ 0:10], which [R1 @ 9:00] and [R7 @ 0:01] also say.\n"
                    "See [the notes](https://example.com/notes) or nembit://recording/" +
                    standup.id.toString() + "?t=3 and [R1 @ soon].");
    chat.memory = "Claude Imported Memory Profile:\nPrefers short answers.";
    askAndWait(page, "  What did we decide about Friday?\n");

    // The request: the library prompt with the memory, and the question as the last turn.
    const auto requests = chat.llm.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string system = requests[0]["system"].get<std::string>();
    EXPECT_NE(system.find("RECORDINGS:"), std::string::npos);
    EXPECT_NE(system.find("Stand-up"), std::string::npos);
    EXPECT_TRUE(system.ends_with("Prefers short answers."));
    EXPECT_EQ(requests[0]["messages"].back()["content"], "What did we decide about Friday?");
    EXPECT_EQ(requests[0]["max_tokens"], 4096);

    // Only the citation that holds is a link; the AI's own links and the refused tokens stay text.
    ASSERT_EQ(page->turns().size(), 2);
    const auto links = test::drawnLinks(page->turns()[1]);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].first, "[R1 @ 0:20]");
    EXPECT_EQ(links[0].second, QString::fromStdString("nembit://recording/" + standup.id.toString() + "?t=20"));
    EXPECT_EQ(test::stripTexts(page->statusArea()).first(),
              "Searched 2 recordings, reading the transcript of 2. 5 citations, 4 could not be checked "
              "(names a recording with no timing information).")
        << test::stripTexts(page->statusArea()).first().toStdString();
    // Both turns are kept, the answer after the question.
    const auto stored = chat.chats.conversation(page->conversationId());
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->messages.size(), 2u);
    EXPECT_EQ(stored->messages[0].text, "What did we decide about Friday?");
    test::saveScreenshot(*window, "ask-answer");

    // Clicking the AI's own link or a refused token opens nothing.
    EXPECT_TRUE(test::clickText(page->turns()[1], "the notes"));
    EXPECT_TRUE(test::clickText(page->turns()[1], "[R1 @ 9:00]"));
    chat.settle();
    EXPECT_EQ(window->askPage(), page);
    EXPECT_TRUE(chat.opened.empty());

    // Clicking the checked citation opens the recording screen at its moment.
    EXPECT_TRUE(test::clickText(page->turns()[1], "[R1 @ 0:20]"));
    chat.settle();
    ASSERT_TRUE(window->citedMoment().has_value());
    EXPECT_EQ(window->citedMoment()->first, standup.id);
    EXPECT_EQ(window->citedMoment()->second, 20);
    EXPECT_NE(qobject_cast<RecordingDetailView*>(window->currentScreen()), nullptr);
    (void)review;
}

TEST_F(AskNembitViewTest, ACitationOfARecordingDeletedSinceTheAnswerSaysSo) {
    const AudioRecordingSession standup = chat.add("Stand-up", 1, 4);
    AskNembitView* page = openAsk();
    ASSERT_NE(page, nullptr);
    chat.llm.answer("It came up at [R1 @ 0:10].");
    askAndWait(page, "When did it come up?");
    ASSERT_EQ(test::drawnLinks(page->turns()[1]).size(), 1u);
    ASSERT_TRUE(chat.rig.store->deleteRecording(standup.id));
    chat.settle();
    EXPECT_TRUE(test::clickText(page->turns()[1], "[R1 @ 0:10]"));
    chat.settle();
    EXPECT_EQ(window->askPage(), page);
    EXPECT_TRUE(test::stripTexts(page->statusArea()).contains("That recording has been deleted, so there is nothing to open."));
}

// The links of the user's own question act as those of an answer: a cited
// moment opens its recording there; a web address, drawn as a link, and a link
// to a file or anything else open nothing.
TEST_F(AskNembitViewTest, TheLinksOfTheUsersQuestionCanBeFollowed) {
    const AudioRecordingSession standup = chat.add("Stand-up", 1, 4);
    AskNembitView* page = openAsk();
    ASSERT_NE(page, nullptr);
    chat.llm.answer("It is.");
    askAndWait(page, "Is https://example.com/agenda still on, as [the stand-up](nembit://recording/" +
                         QString::fromStdString(standup.id.toString()) + "?t=3) said? Not [this](file:///etc/passwd).");
    ASSERT_EQ(page->turns().size(), 2);
    NoteText* question = page->turns()[0]->bubbleText();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->plainText(), "Is https://example.com/agenda still on, as the stand-up said? Not this.");
    test::saveScreenshot(*window, "ask-question-links");

    EXPECT_TRUE(test::clickLabelText(question, "this"));
    EXPECT_TRUE(test::clickLabelText(question, "example.com/agenda"));
    chat.settle();
    EXPECT_TRUE(chat.opened.empty()) << "nothing goes to another application";
    EXPECT_EQ(window->askPage(), page);

    EXPECT_TRUE(test::clickLabelText(question, "the stand-up"));
    chat.settle();
    ASSERT_TRUE(window->citedMoment().has_value());
    EXPECT_EQ(window->citedMoment()->first, standup.id);
    EXPECT_EQ(window->citedMoment()->second, 3);
}

// Tab reads the page as it stands, the questions and the box under them before the chats beside
// them, and never stops on the areas that scroll them.
TEST_F(AskNembitViewTest, TabReadsThePageInOrder) {
    NembitKeyboard::install();
    chat.add("Stand-up", 1, 4);
    chat.chats.upsert(Uuid::random(), std::nullopt,
                      {chatParts::newMessage(ChatMessage::MessageSender::user, "What did we decide?", chat.rig.clock.now())});
    ASSERT_NE(openAsk(), nullptr);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->sidebarToggle()->setFocus(Qt::TabFocusReason);
    chat.settle();
    const std::vector<std::string> expected{
        "Import audio", "Start recording", "Notes", "To-dos", "Ask nembit", "Record", "New client", "Settings",
        "What did we decide this week?", "What am I supposed to do, and by when?", "Which decisions are still open?",
        "Summarise everything about this client", "Ask across every recording", "New chat", "Ask about",
        "What did we decide?", "Show or hide the sidebar"};
    EXPECT_EQ(test::tabCycle(false, [this] { chat.settle(); }, [](QWidget* focus) {
                  EXPECT_TRUE(test::inView(focus)) << test::describe(focus).toStdString();
              }),
              expected);
}

// At the window's opening size every suggestion is in sight, and a recent
// chat shows whole, its text staying where it is when it is opened.
TEST_F(AskNembitViewTest, AtTheOpeningSizeTheSuggestionsAndRecentChatsShowWhole) {
    chat.add("Stand-up", 1, 4);
    for (const std::string question : {"What did we decide about shipping on Friday and who owns the rollout?",
                                       "Is https://example.com/agenda/2025/quarterly-planning still on?"})
        chat.chats.upsert(Uuid::random(), std::nullopt,
                          {chatParts::newMessage(ChatMessage::MessageSender::user, question, chat.rig.clock.now())});
    AskNembitView* page = openAsk();
    ASSERT_NE(page, nullptr);
    test::saveScreenshot(*window, "ask-opening-size");
    for (QAbstractButton* chip : page->suggestions()->buttons())
        EXPECT_EQ(test::clipping(*chip), "") << chip->accessibleName().toStdString();

    ASSERT_EQ(page->chatRows().size(), 2);
    // Where each row's texts stand in the window, for the reader.
    const auto textsOf = [&](QAbstractButton* row) {
        std::vector<std::pair<QString, QPoint>> out;
        for (NembitText* text : row->findChildren<NembitText*>()) {
            EXPECT_EQ(test::clipping(*text), "") << text->plainText().toStdString();
            out.emplace_back(text->plainText(), text->mapTo(window.get(), QPoint(0, 0)));
        }
        return out;
    };
    for (QAbstractButton* row : page->chatRows()) EXPECT_EQ(test::clipping(*row), "") << row->accessibleName().toStdString();
    const auto before = textsOf(page->chatRows()[1]);
    QTest::mouseClick(page->chatRows()[1], Qt::LeftButton);
    chat.settle();
    ASSERT_EQ(page->messages().size(), 1u) << "the chat is open";
    test::saveScreenshot(*window, "ask-opening-size-opened");
    EXPECT_EQ(textsOf(page->chatRows()[1]), before) << "the row's text stays where it was";
}

// A recent chat's scope, date and time show whole, at the opening size and at the smallest window.
TEST_F(AskNembitViewTest, ARecentChatsScopeDateAndTimeShowWhole) {
    chat.add("Stand-up", 1, 4);
    const auto acme = *chat.folders.create("Acme", "#4F46E5", std::nullopt, std::nullopt);
    chat.chats.upsert(Uuid::random(), std::nullopt,
                      {chatParts::newMessage(ChatMessage::MessageSender::user, "Who owns the rollout?", chat.rig.clock.now())});
    chat.chats.upsert(Uuid::random(), acme.id,
                      {chatParts::newMessage(ChatMessage::MessageSender::user, "What is left for Acme?", chat.rig.clock.now())});
    // A day, a short month, the year and the time.
    const QRegularExpression dateAndTime(QStringLiteral("\\d{1,2} \\S+ \\d{4} \\d{1,2}[:.]\\d{2}"));
    for (const QSize size : {QSize(1180, 760), QSize(880, 580)}) {
        const std::string where = std::to_string(size.width()) + " x " + std::to_string(size.height());
        AskNembitView* page = openAsk(size);
        ASSERT_NE(page, nullptr);
        test::saveScreenshot(*window, QStringLiteral("ask-recent-chats-%1").arg(size.width()));
        ASSERT_EQ(page->chatRows().size(), 2);
        QStringList scopes;
        for (QAbstractButton* row : page->chatRows()) {
            auto* meta = row->findChild<NembitText*>("chatMeta");
            ASSERT_NE(meta, nullptr);
            EXPECT_EQ(test::clipping(*meta), "") << where;
            EXPECT_FALSE(test::cutShort(*meta)) << where << ": " << meta->plainText().toStdString();
            const QStringList lines = meta->plainText().split(QLatin1Char('\n'));
            EXPECT_TRUE(meta->plainText().contains(dateAndTime)) << where << ": " << meta->plainText().toStdString();
            scopes << lines.first().section(QStringLiteral(" \u00B7 "), 0, 0);
        }
        scopes.sort();
        EXPECT_EQ(scopes, QStringList({"Acme", "Every recording"})) << where;
        window.reset();
        chat.settle();
    }
}

// A question asked in a wide window still shows whole in its bubble once the
// window is at its smallest and the sidebar is shown.
TEST_F(AskNembitViewTest, AtTheSmallestWindowWithTheSidebarShownAQuestionShowsWhole) {
    chat.add("Stand-up", 1, 4);
    // The page in a main window, menu bar and all, as the app opens it.
    QMainWindow frame;
    frame.menuBar()->addMenu(QStringLiteral("&File"));
    auto* view = new MainView(chat.services(), NavigationItem::home());
    frame.setCentralWidget(view);
    frame.setMinimumSize(880, 580);
    frame.resize(1180, 760);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    QTest::keyClick(view, Qt::Key_3, Qt::ControlModifier);
    chat.settle();
    AskNembitView* page = view->askPage();
    ASSERT_NE(page, nullptr);
    chat.llm.answer("Friday.");
    askAndWait(page, "When do we ship the new onboarding flow, and who is on call for the rollout weekend?");
    chat.llm.answer("Yes.");
    askAndWait(page, "Still Friday, as https://example.com/agenda/2025/quarterly-planning/rollout-weekend-on-call says?");

    frame.resize(880, 580);
    chat.settle();
    if (!view->sidebarShown()) view->toggleSidebar();
    chat.settle();
    ASSERT_TRUE(view->sidebarShown());
    ASSERT_EQ(frame.size(), QSize(880, 580));
    test::saveScreenshot(frame, "ask-smallest-sidebar");
    // The conversation scrolls up and down, so only its sides may cut nothing.
    const auto cutAtTheSide = [](const QWidget& widget) {
        const int left = widget.mapTo(widget.window(), QPoint(0, 0)).x(), right = left + widget.width();
        for (const QWidget* p = widget.parentWidget(); p; p = p->parentWidget()) {
            const int x = p->mapTo(widget.window(), QPoint(0, 0)).x();
            if (left < x || right > x + p->width()) return true;
        }
        return false;
    };
    ASSERT_EQ(page->turns().size(), 4);
    for (NembitChatTurn* turn : page->turns()) {
        NoteText* text = turn->bubbleText();
        if (!text) continue;
        SCOPED_TRACE(text->plainText().toStdString());
        EXPECT_FALSE(cutAtTheSide(*text->parentWidget())) << "the bubble";
        EXPECT_FALSE(cutAtTheSide(*text));
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "every line of the question shows";
    }
}

TEST_F(AskNembitViewTest, AFailedQuestionStaysInTheChatWithTheReason) {
    chat.add("Stand-up", 1, 2);
    AskNembitView* page = openAsk();
    ASSERT_NE(page, nullptr);
    chat.llm.script({200, "{\"content\": 12}"});
    askAndWait(page, "What was decided?");
    ASSERT_TRUE(page->errorMessage().has_value());
    EXPECT_TRUE(page->errorMessage()->startsWith("The question could not be answered. ")) << page->errorMessage()->toStdString();
    EXPECT_GT(page->errorMessage()->size(), QString("The question could not be answered. ").size());
    EXPECT_TRUE(test::stripTexts(page->statusArea()).contains(*page->errorMessage()));
    ASSERT_EQ(page->messages().size(), 1u);
    EXPECT_EQ(chat.chats.conversation(page->conversationId())->messages.size(), 1u);

    // The next question carries the unanswered one in its history.
    chat.llm.answer("Shipping moves to Friday.");
    askAndWait(page, "And the date?");
    const auto requests = chat.llm.requests();
    ASSERT_EQ(requests.size(), 2u);
    ASSERT_EQ(requests[1]["messages"].size(), 2u);
    EXPECT_EQ(requests[1]["messages"][0]["content"], "What was decided?");
    EXPECT_FALSE(page->errorMessage().has_value());
}

TEST_F(AskNembitViewTest, StoredChatsReopenWithTheirScopeAndCitationsAndCanBeDeleted) {
    ClientFolder acme;
    acme.id = Uuid::random();
    acme.name = "Acme";
    chat.folders.add(acme);
    const AudioRecordingSession kickoff = chat.add("Acme kickoff", 2, 4, acme.id);
    chat.add("Internal sync", 1, 2);
    AskNembitView* page = openAsk();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->emptyChatsText()->isVisibleTo(page), true);

    // Choosing the client from the picker narrows the scope and starts a new chat.
    const int acmeIndex = page->scopePicker()->findText("Acme");
    ASSERT_GE(acmeIndex, 0);
    page->scopePicker()->setCurrentIndex(acmeIndex);
    Q_EMIT page->scopePicker()->activated(acmeIndex);
    EXPECT_EQ(window->askFolderId(), acme.id);
    EXPECT_EQ(page->scopeCount()->plainText(), "1 recording in scope");
    EXPECT_EQ(page->composerPrompt(), "Ask about Acme");
    ASSERT_EQ(page->introTexts().size(), 3);
    EXPECT_EQ(page->introTexts()[1]->plainText(), "Ask about Acme.");
    EXPECT_TRUE(page->introTexts()[2]->plainText().startsWith("Answers come only from this recording,"));

    chat.llm.answer("The budget came up [@ 0:10] and again [R1 @ 0:30].");
    askAndWait(page, "What about the budget?");
    const Uuid asked = page->conversationId();
    ASSERT_EQ(test::drawnLinks(page->turns()[1]).size(), 2u);

    // A new chat over every recording; the Acme chat stays in the list with its scope.
    page->newChatButton()->click();
    page->scopePicker()->setCurrentIndex(0);
    Q_EMIT page->scopePicker()->activated(0);
    chat.settle();
    EXPECT_TRUE(page->messages().empty());
    EXPECT_NE(page->conversationId(), asked);
    ASSERT_EQ(page->chatRows().size(), 1);
    EXPECT_FALSE(page->emptyChatsText()->isVisibleTo(page));
    const auto rowTexts = page->chatRows()[0]->findChildren<NembitText*>();
    ASSERT_GE(rowTexts.size(), 2);
    EXPECT_EQ(rowTexts[0]->plainText(), "What about the budget?");
    // The scope leads the meta line, with the date after it or under it.
    EXPECT_EQ(rowTexts[1]->plainText().split(QLatin1Char('\n')).first().section(QStringLiteral(" \u00B7 "), 0, 0).toStdString(),
              "Acme");

    // Reopening it brings back its client scope and its citations, checked again.
    page->chatRows()[0]->click();
    chat.settle();
    EXPECT_EQ(page->conversationId(), asked);
    EXPECT_EQ(page->folderId(), acme.id);
    EXPECT_EQ(page->scopePicker()->currentText(), "Acme");
    ASSERT_EQ(page->messages().size(), 2u);
    const auto links = test::drawnLinks(page->turns()[1]);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[1].second, QString::fromStdString("nembit://recording/" + kickoff.id.toString() + "?t=30"));
    test::saveScreenshot(*window, "ask-reopened");

    // Deleting the chat on screen asks first, then empties the page.
    page->confirmDelete(*chat.chats.conversation(asked));
    ASSERT_NE(page->deleteAlert(), nullptr);
    EXPECT_EQ(page->deleteAlert()->informativeText(),
              "\u201CWhat about the budget?\u201D is removed from this computer. The recordings it asked about are not affected.");
    QPushButton* remove = nullptr;
    for (QAbstractButton* b : page->deleteAlert()->buttons())
        if (b->text() == "Delete chat") remove = qobject_cast<QPushButton*>(b);
    ASSERT_NE(remove, nullptr);
    remove->click();
    chat.settle();
    EXPECT_FALSE(chat.chats.conversation(asked).has_value());
    EXPECT_TRUE(page->messages().empty());
    EXPECT_NE(page->conversationId(), asked);
    EXPECT_TRUE(page->chatRows().isEmpty());
    EXPECT_TRUE(page->emptyChatsText()->isVisibleTo(page));
}

TEST_F(AskNembitViewTest, WithoutAKeyNothingCanBeAskedAndTheStatusSaysWhereToAddOne) {
    chat.add("Stand-up", 1, 2);
    chat.ai.setKey("", AIProvider::claude);
    AskNembitView* page = openAsk();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(test::stripTexts(page->statusArea()).first(),
              "Add a Claude, OpenAI or Gemini key in Settings \u203A AI models to ask across your recordings.");
    page->composer()->setText("What did we decide?");
    EXPECT_FALSE(page->composer()->sendButton()->isEnabled());
    for (QAbstractButton* b : page->suggestions()->buttons()) EXPECT_FALSE(b->isEnabled());
    page->ask("What did we decide?");
    chat.settle();
    EXPECT_TRUE(page->messages().empty());
    EXPECT_EQ(page->composer()->text(), "What did we decide?");
    EXPECT_TRUE(chat.llm.requests().empty());
}

TEST_F(AskNembitViewTest, AnAnswerArrivingAfterThePageClosedIsKeptInItsChat) {
    chat.add("Stand-up", 1, 2);
    AskNembitView* page = openAsk();
    ASSERT_NE(page, nullptr);
    chat.llm.hold();
    chat.llm.answer("Friday it is.");
    page->ask("When do we ship?");
    const Uuid asked = page->conversationId();
    ASSERT_TRUE(chat.settleUntil([&] { return chat.llm.requests().size() == 1; }));
    window->goHome();
    chat.settle();
    ASSERT_EQ(window->askPage(), nullptr);
    chat.llm.release();
    ASSERT_TRUE(chat.settleUntil([&] { return chat.chats.conversation(asked)->messages.size() == 2; }));
    EXPECT_EQ(chat.chats.conversation(asked)->messages[1].text, "Friday it is.");
}

TEST_F(AskNembitViewTest, AQuestionHandedInFromTheWindowIsAskedInItsClientScope) {
    ClientFolder acme;
    acme.id = Uuid::random();
    acme.name = "Acme";
    chat.folders.add(acme);
    chat.add("Acme kickoff", 2, 2, acme.id);
    window = std::make_unique<MainView>(chat.services(), NavigationItem::home());
    window->show();
    chat.llm.answer("Here is the plan.");
    window->continueInChat(acme, "  Plan the project  ");
    AskNembitView* page = window->askPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(chat.settleUntil([&] { return page->messages().size() == 2; }));
    EXPECT_EQ(page->messages()[0].text, "Plan the project");
    EXPECT_EQ(page->folderId(), acme.id);
    EXPECT_FALSE(window->askHandedPrompt().has_value());
    EXPECT_EQ(chat.chats.conversation(page->conversationId())->folderId, acme.id);
}

} // namespace
} // namespace nembit
