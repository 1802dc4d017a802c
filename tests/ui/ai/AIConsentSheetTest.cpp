#include "ai/AIConsent.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "support/QtTestApp.h"
#include "ui/capture/CaptureScreenshot.h"
#include "ui/ai/AIConsentPresenter.h"
#include "ui/ai/AIConsentSheet.h"
#include "ui/app/NembitApp.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitText.h"

#include <QDir>
#include <QMainWindow>
#include <QPainter>
#include <QTest>

#include "ui/settings/SettingsView.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

struct Answers {
    std::vector<bool> got;
    AIConsent::Answer callback() {
        return [this](bool allowed) { got.push_back(allowed); };
    }
};

class AIConsentSheetTest : public ::testing::Test {
protected:
    QApplication& qt = test::qtTestApp();
    ManualExecutor main;
    UserDefaults defaults{std::filesystem::path()};
    AIConsent consent{defaults, main};

    void settle() {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            main.drain();
        }
    }
};

TEST_F(AIConsentSheetTest, TheSheetSaysWhatIsSentAndWhereItGoes) {
    struct Case {
        const AIConsentQuestion* question;
        QString symbol;
        QString title;
        int items;
        QString allow;
    };
    const AIUpload upload{Uuid::random(), AIDestination::planElevenLabsAudio, "/r.wav", std::string("Standup")};
    const AIConsentQuestion audio{AIDestination::openAIAudio, std::nullopt};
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
        const QString footnote = QString::fromStdString(c.question->footnote());
        bool shown = false;
        for (auto* text : sheet.findChildren<NembitText*>()) shown = shown || text->plainText() == footnote;
        EXPECT_TRUE(shown) << footnote.toStdString();
    }
}

TEST_F(AIConsentSheetTest, TheQuestionComesUpOverTheRunningAppsMainWindow) {
    NembitApp::Services services;
    services.aiConsent = [this]() -> AIConsent& { return consent; };
    testing::internal::CaptureStdout();
    auto app = std::make_unique<NembitApp>(services);
    testing::internal::GetCapturedStdout();
    settle();
    QMainWindow* window = app->mainWindows().front();
    auto* presenter = window->findChild<AIConsentPresenter*>();
    ASSERT_TRUE(presenter);
    EXPECT_TRUE(consent.hasPresenter());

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
        painter.drawPixmap((shot.width() - sheet.width()) / 2, 0, sheet);
        painter.end();
        ASSERT_TRUE(shot.save(QStringLiteral(NEMBIT_TEST_BUILD_DIR) + "/screenshots/ai-consent-over-main-window.png"));
    }

    QTest::mouseClick(presenter->sheet()->allowButton(), Qt::LeftButton);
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
    settingsWindow->close();
    settle();

    // The window goes while a question waits: its caller goes on with a no.
    Answers waiting;
    consent.request(AIDestination::managed, true, waiting.callback());
    settle();
    window->close();
    settle();
    EXPECT_EQ(waiting.got, std::vector<bool>{false});
    EXPECT_FALSE(consent.question());
}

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
    delete a;
    settle();
    ASSERT_TRUE(b->sheet());
    QTest::mouseClick(b->sheet()->allowButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(answers.got, std::vector<bool>{true});
}

} // namespace
} // namespace nembit
