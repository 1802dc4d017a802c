/*
 * Drives the question about sending data to an AI company through real widgets, from the request
 * to the answer its caller hears. A request goes to the shared consent object, a presenter
 * attached to a window shows it as a sheet, and a click or a closed window sends the answer back
 * through the callback. Several of these steps are queued, so the tests settle the event loop and
 * the executor before they look at the result. They also check the sheet's wording, its layout in
 * a small window, and which window shows it.
 */
#include "ai/AIConsent.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "support/QtTestApp.h"
#include "support/WidgetFit.h"
#include "ui/capture/CaptureScreenshot.h"
#include "ui/ai/AIConsentPresenter.h"
#include "ui/ai/AIConsentSheet.h"
#include "ui/app/NembitApp.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitText.h"

#include <QDir>
#include <QMainWindow>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "ui/settings/SettingsView.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

// Keeps every answer in order instead of just the last, so a callback that ran twice would show as
// two entries. The callback holds a pointer to this object, which must stay in place until the
// question is answered.
struct Answers {
    std::vector<bool> got;
    AIConsent::Answer callback() {
        return [this](bool allowed) { got.push_back(allowed); };
    }
};

// The consent object works through a manual executor, so its posted work waits for a drain. The
// defaults and the executor are declared before it because it is built from them.
class AIConsentSheetTest : public ::testing::Test {
protected:
    QApplication& qt = test::qtTestApp();
    ManualExecutor main;
    UserDefaults defaults{std::filesystem::path()};
    AIConsent consent{defaults, main};

    // One step can post the next, from a widget event to the executor and back, so the round is
    // repeated. Deferred deletions are sent explicitly because processEvents alone leaves them
    // pending, and a dismissed sheet could otherwise still be found.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            main.drain();
        }
    }
    // The app with this consent, its build line kept off the test's output.
    std::unique_ptr<NembitApp> startApp() {
        NembitApp::Services services;
        // Hands the app the fixture's own object by reference, so a request made in a test reaches
        // the presenters in the app's windows.
        services.aiConsent = [this]() -> AIConsent& { return consent; };
        testing::internal::CaptureStdout();
        auto app = std::make_unique<NembitApp>(services);
        testing::internal::GetCapturedStdout();
        settle();
        return app;
    }
};

TEST_F(AIConsentSheetTest, TheSheetSaysWhatIsSentAndWhereItGoes) {
    struct Case {
        // Only a pointer is kept, so the questions below have to outlive the table.
        const AIConsentQuestion* question;
        QString symbol;
        QString title;
        int items;
        QString allow;
    };
    const AIUpload upload{Uuid::random(), AIDestination::planElevenLabsAudio, "/r.wav", std::string("Standup")};
    const AIConsentQuestion audio{AIDestination::openAIAudio, std::nullopt};
    // A question that carries an upload asks about that one recording: its title is quoted in the
    // heading and the button allows just this recording. Without an upload the question is about
    // the destination as a whole.
    const AIConsentQuestion oneUpload{AIDestination::planElevenLabsAudio, upload};
    const AIConsentQuestion transcript{AIDestination::claude, std::nullopt};
    const std::vector<Case> cases{
        {&audio, "waveform.badge.exclamationmark", "Upload recordings to OpenAI?", 2, "Allow"},
        {&oneUpload, "waveform.badge.exclamationmark", "Send \u201CStandup\u201D to ElevenLabs?", 3, "Send this recording"},
        {&transcript, "text.bubble", "Send transcripts to Anthropic?", 5, "Allow"},
    };
    for (const auto& c : cases) {
        AIConsentSheet sheet(*c.question, nullptr);
        EXPECT_EQ(sheet.symbolName(), c.symbol);
        EXPECT_EQ(sheet.titleView()->plainText(), c.title);
        EXPECT_EQ(sheet.sentItems().size(), c.items);
        EXPECT_EQ(sheet.allowButton()->text(), c.allow);
        EXPECT_EQ(sheet.allowButton()->objectName(), "aiConsent.allow");
        EXPECT_EQ(sheet.declineButton()->text(), "Don't allow");
        // The footnote is looked up by its words among all the sheet's texts, so the check does
        // not depend on where it is placed.
        const QString footnote = QString::fromStdString(c.question->footnote());
        bool shown = false;
        for (auto* text : sheet.findChildren<NembitText*>()) shown = shown || text->plainText() == footnote;
        EXPECT_TRUE(shown) << footnote.toStdString();
    }
}

// One run through the life of several questions: allowed, closed, declined, and cut off by the
// window. The order matters, as each step starts from the consent and the sheet the one before has
// left.
TEST_F(AIConsentSheetTest, TheQuestionComesUpOverTheRunningAppsMainWindow) {
    auto app = startApp();
    QMainWindow* window = app->mainWindows().front();
    auto* presenter = window->findChild<AIConsentPresenter*>();
    ASSERT_TRUE(presenter);
    EXPECT_TRUE(consent.hasPresenter());

    // Both are asked before anything is shown. The first gets the sheet and the second has to wait
    // for its answer, which the check on the destination confirms.
    Answers claude, gemini;
    consent.request(AIDestination::claude, true, claude.callback());
    consent.request(AIDestination::gemini, true, gemini.callback());
    settle();
    ASSERT_TRUE(presenter->sheet());
    EXPECT_TRUE(presenter->sheet()->isVisible());
    EXPECT_EQ(presenter->sheet()->parentWidget(), window);
    EXPECT_EQ(presenter->sheet()->question().destination, AIDestination::claude);
    test::saveScreenshot(*presenter->sheet(), "ai-consent-sheet");
    {
        // The sheet is a window of its own; drawn where it hangs, at the top of the main window.
        QPixmap shot = window->grab();
        const QPixmap sheet = presenter->sheet()->grab();
        QPainter painter(&shot);
        // Half of the width left over goes on each side, so the sheet is centred at the top edge.
        painter.drawPixmap((shot.width() - sheet.width()) / 2, 0, sheet);
        // The painter has to let go of the pixmap before it is saved.
        painter.end();
        ASSERT_TRUE(shot.save(QStringLiteral(NEMBIT_TEST_BUILD_DIR) + "/screenshots/ai-consent-over-main-window.png"));
    }

    QTest::mouseClick(presenter->sheet()->allowButton(), Qt::LeftButton);
    // Lets the answer reach its caller, the old sheet be deleted and the waiting question get its
    // own sheet.
    settle();
    EXPECT_EQ(claude.got, std::vector<bool>{true});
    EXPECT_EQ(consent.state(AIDestination::claude), AIConsentState::allowed);
    // The next question follows in a fresh sheet.
    ASSERT_TRUE(presenter->sheet());
    EXPECT_EQ(presenter->sheet()->question().destination, AIDestination::gemini);

    // Closed without a button: nothing is recorded, the caller hears no.
    presenter->sheet()->reject();
    settle();
    EXPECT_EQ(gemini.got, std::vector<bool>{false});
    EXPECT_EQ(consent.state(AIDestination::gemini), AIConsentState::unasked);
    EXPECT_FALSE(presenter->sheet());

    // Declining an upload records nothing; declining a destination does.
    Answers upload, openai;
    // Both callers hear no, but the stored states differ: the upload's destination stays unasked
    // and can be asked about again, while the other is kept as declined.
    consent.requestUpload(AIDestination::planElevenLabsAudio, "/a.wav", std::nullopt, true, upload.callback());
    settle();
    QTest::mouseClick(presenter->sheet()->declineButton(), Qt::LeftButton);
    consent.request(AIDestination::openai, true, openai.callback());
    settle();
    QTest::mouseClick(presenter->sheet()->declineButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(upload.got, std::vector<bool>{false});
    EXPECT_EQ(consent.state(AIDestination::planElevenLabsAudio), AIConsentState::unasked);
    EXPECT_EQ(openai.got, std::vector<bool>{false});
    EXPECT_EQ(consent.state(AIDestination::openai), AIConsentState::declined);

    // The settings window carries its own presenter and the AI tab.
    app->openSettings();
    settle();
    QWidget* settingsWindow = app->window("settings");
    ASSERT_TRUE(settingsWindow);
    EXPECT_TRUE(settingsWindow->findChild<AIConsentPresenter*>());
    // Each tab's page is made when the tab is first chosen.
    auto* settingsView = settingsWindow->findChild<SettingsView*>();
    ASSERT_TRUE(settingsView);
    settingsView->selectTab(SettingsView::Tab::aiModels);
    settle();
    EXPECT_EQ(settingsView->tab(), SettingsView::Tab::aiModels);
    EXPECT_TRUE(settingsView->page(SettingsView::Tab::aiModels));
    // Closed before the last step, which is about the main window going away.
    settingsWindow->close();
    settle();

    // The window goes while a question waits: its caller goes on with a no.
    Answers waiting;
    consent.request(AIDestination::managed, true, waiting.callback());
    settle();
    window->close();
    settle();
    // Exactly one no, and no question left over that could hold up a later one.
    EXPECT_EQ(waiting.got, std::vector<bool>{false});
    EXPECT_FALSE(consent.question());
}

TEST_F(AIConsentSheetTest, AtTheSmallestWindowTheAnswerShowsBelowTheExplanationWithoutScrolling) {
    auto app = startApp();
    QMainWindow* window = app->mainWindows().front();
    window->resize(window->minimumSize());
    settle();
    // The layout checks below are made for this size, so a changed minimum stops the test here.
    ASSERT_EQ(window->size(), QSize(880, 580));

    Answers openai;
    consent.request(AIDestination::openai, true, openai.callback());
    settle();
    AIConsentSheet* sheet = app->mainWindows().front()->findChild<AIConsentPresenter*>()->sheet();
    ASSERT_TRUE(sheet);
    test::saveScreenshot(*sheet, "ai-consent-sheet-min-window");
    EXPECT_LE(sheet->height(), window->height());
    EXPECT_GE(sheet->height(), AIConsentSheet::minimumHeight);
    // An empty string means nothing is cut off; otherwise the text says what is, and is printed
    // with the failure.
    for (QWidget* button : {static_cast<QWidget*>(sheet->allowButton()), static_cast<QWidget*>(sheet->declineButton())})
        EXPECT_EQ(test::clipping(*button), QString()) << test::clipping(*button).toStdString();

    // Top to bottom: the question, what is sent, where it goes, what happens
    // without it, the privacy policy, then the two answers.
    const auto top = [sheet](const QWidget* w) { return w->mapTo(sheet, QPoint(0, 0)).y(); };
    std::vector<std::pair<int, QString>> texts;
    // The bullet marks are left out, as they stand beside the items and would only add noise to
    // the order.
    for (NembitText* text : sheet->findChildren<NembitText*>())
        if (text->plainText() != QStringLiteral("\u2022")) texts.emplace_back(top(text), text->plainText());
    // Pairs sort by height first and by text second, which turns the widgets' creation order into
    // reading order.
    std::sort(texts.begin(), texts.end());
    QStringList order;
    for (const auto& [y, text] : texts) order << text;
    // Nine texts: the title, a heading, five items, where it goes, and what happens without it.
    // The whole list is compared, so a text added, lost or moved fails the test.
    const QStringList expected{
        "Send transcripts to OpenAI?",
        "What is sent",
        "The transcript, with speaker labels",
        "Calendar attendee names, when a recording matched a meeting",
        "Memory profiles you imported, and your custom words",
        "Your questions, when you ask about a meeting",
        "When you ask across all your recordings: each one's title, date, length, category, calendar event, summary, "
        "decisions and to-dos, from the newest back as far as the request has room, with the transcript passages "
        "that best answer",
        "It goes straight from this computer to OpenAI on your own key, and OpenAI's terms for that key apply. "
        "nembit does not see it.",
        "Nothing is sent to OpenAI. nembit tries your other allowed AI companies, then writes a short extract on "
        "this computer. You can change this at any time under Settings \u203A AI models \u203A AI permissions.",
    };
    EXPECT_EQ(order, expected);
    auto* privacy = sheet->findChild<QWidget*>(QStringLiteral("aiConsent.privacy"));
    ASSERT_TRUE(privacy);
    // After sorting, the last entry is the lowest text, so this puts the privacy link below all of
    // them.
    EXPECT_LT(texts.back().first, top(privacy));
    // The answers sit under the explanation, whose end scrolls into view above them.
    auto* explanation = sheet->findChild<QScrollArea*>();
    ASSERT_TRUE(explanation);
    // The area's geometry is relative to its parent, so this comparison needs it to sit directly
    // in the sheet. QRect's bottom is the last row inside: an area at 0 with height 400 ends at
    // 399.
    EXPECT_GE(top(sheet->allowButton()), explanation->geometry().bottom());
    EXPECT_LT(top(sheet->allowButton()), top(sheet->declineButton()));
    // The privacy link may lie below the visible part at this size; it only has to show whole once
    // scrolled to the end.
    explanation->verticalScrollBar()->setValue(explanation->verticalScrollBar()->maximum());
    settle();
    EXPECT_EQ(test::clipping(*privacy), QString()) << test::clipping(*privacy).toStdString();
    test::saveScreenshot(*sheet, "ai-consent-sheet-min-window-scrolled");

    QTest::mouseClick(sheet->allowButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(openai.got, std::vector<bool>{true});
}

// Two presenters share one consent object and the one made first shows the sheet. When it goes,
// the question passes to the other still unanswered, so the caller ends up with a single yes.
TEST_F(AIConsentSheetTest, OnlyTheFirstWindowShowsTheSheetAndTheNextTakesOver) {
    QMainWindow first, second;
    auto* a = new AIConsentPresenter(consent, &first);
    auto* b = new AIConsentPresenter(consent, &second);
    first.show();
    second.show();
    Answers answers;
    consent.request(AIDestination::claude, true, answers.callback());
    settle();
    EXPECT_TRUE(a->sheet());
    EXPECT_FALSE(b->sheet());
    // Deleting a child by hand also removes it from its parent, so the window does not delete it a
    // second time.
    delete a;
    settle();
    ASSERT_TRUE(b->sheet());
    QTest::mouseClick(b->sheet()->allowButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(answers.got, std::vector<bool>{true});
}

} // namespace
} // namespace nembit
