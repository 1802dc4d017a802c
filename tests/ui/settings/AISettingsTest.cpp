#include "ai/AIConnectionsManager.h"
#include "app/KeychainStore.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/AITestRig.h"
#include "support/QtTestApp.h"
#include "ui/capture/CaptureScreenshot.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitConnectionStatusLine.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitRow.h"
#include "ui/kit/NembitTag.h"
#include "ui/kit/NembitText.h"
#include "ui/settings/AIConsentList.h"
#include "ui/settings/AIKeySheet.h"
#include "ui/settings/AIModelsSection.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/PlanNotesCompanyCard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTest>

namespace nembit {
namespace {

class AISettingsTest : public ::testing::Test {
protected:
    QApplication& qt = test::qtTestApp();
    test::AIEngineRig rig;
    std::shared_ptr<MemorySecretBackend> secrets = std::make_shared<MemorySecretBackend>();
    KeychainStore keychain{secrets, nullptr};
    AIConnectionsManager ai{keychain, rig.defaults, rig.engine, &rig.account};

    void settle() {
        QApplication::processEvents();
        rig.main.drain();
        QApplication::processEvents();
    }
};

TEST_F(AISettingsTest, ThePermissionsListFollowsTheAnswers) {
    AIConsentList list(rig.consent);
    for (auto d : aiDestination::allCases) {
        EXPECT_TRUE(list.row(d)->subtitleView()->plainText().startsWith("Not asked yet. "));
        EXPECT_FALSE(list.toggle(d)->isChecked());
    }
    rig.consent.record(AIDestination::claude, true); // as the sheet would
    EXPECT_EQ(list.row(AIDestination::claude)->subtitleView()->plainText(),
              "Allowed. Transcripts and notes to Anthropic.");
    EXPECT_TRUE(list.toggle(AIDestination::claude)->isChecked());

    list.toggle(AIDestination::managed)->setChecked(true);
    list.toggle(AIDestination::managed)->setChecked(false);
    EXPECT_EQ(rig.defaults.string("aiConsent.managed"), "declined");
    EXPECT_TRUE(list.row(AIDestination::managed)->subtitleView()->plainText().startsWith("Not allowed. "));
}

TEST_F(AISettingsTest, TheNotesCompanyCardOffersWhatTheAccountOffers) {
    QWidget host;
    auto& card = *new PlanNotesCompanyCard(ai, &rig.account, &host);
    host.show();
    EXPECT_FALSE(card.isVisible()); // signed out

    rig.account.signedIn = true;
    rig.account.token = "t";
    rig.account.providers = std::vector<std::string>{"openai"};
    rig.account.changed();
    EXPECT_TRUE(card.isVisible());
    EXPECT_FALSE(card.picker()->isVisible());
    EXPECT_EQ(card.currentName()->plainText(), "Claude");
    EXPECT_EQ(card.explanation()->plainText(), PlanNotesCompanyCard::explanationText(false));

    rig.account.providers = std::vector<std::string>{"gemini"};
    rig.account.changed();
    EXPECT_EQ(card.currentName()->plainText(), "Claude"); // Gemini offered but not chosen
    EXPECT_EQ(card.explanation()->plainText(), PlanNotesCompanyCard::explanationText(true));

    rig.account.providers = std::vector<std::string>{"gemini", "claude"};
    rig.account.changed();
    ASSERT_TRUE(card.picker()->isVisible());
    EXPECT_EQ(card.picker()->itemText(0), "Claude");
    EXPECT_EQ(card.picker()->currentText(), "Claude");
    card.picker()->setCurrentIndex(1);
    Q_EMIT card.picker()->activated(1);
    EXPECT_EQ(rig.defaults.string("ai.planNotesProvider"), "gemini");
    EXPECT_EQ(card.picker()->currentText(), "Gemini");
}

TEST_F(AISettingsTest, AddingAKeySavesItAndTestsIt) {
    rig.answer("/v1/models", 200, R"({"data":[{"id":"claude-sonnet-5-5-x"},{"id":"claude-a"}]})");
    AIModelsSection section(ai);
    section.show();
    EXPECT_FALSE(section.testAllButton()->isEnabled());
    EXPECT_TRUE(section.row(AIProvider::claude).addKey->isVisible());

    section.beginKeyEntry(AIProvider::claude);
    AIKeySheet* sheet = section.keySheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->field()->echoMode(), QLineEdit::Password);
    sheet->field()->setText("   ");
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    sheet->field()->setText("  sk-ant-123\n");
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(rig.main.drainUntil(
        [&] { return ai.status().at(AIProvider::claude).kind == AIConnectionStatus::Kind::connected; }));
    settle();
    EXPECT_EQ(keychain.read("ai.claude.apiKey"), "sk-ant-123");
    EXPECT_EQ(rig.seen.last().header("x-api-key"), "sk-ant-123");
    EXPECT_EQ(section.noticeText(), "Claude connected, 2 models available.");
    EXPECT_EQ(section.row(AIProvider::claude).subtitle->plainText(), "claude-sonnet-5-5-x");
    EXPECT_TRUE(section.row(AIProvider::claude).manage->isVisible());
    EXPECT_TRUE(section.row(AIProvider::claude).defaultTag->isVisible());
    EXPECT_TRUE(section.testAllButton()->isEnabled());
    section.resize(560, section.sizeHint().height());
    test::saveScreenshot(section, "ai-models-section");

    section.chooseModel(AIProvider::claude, "claude-a");
    EXPECT_EQ(rig.defaults.string("ai.claude.model"), "claude-a");
    section.removeKey(AIProvider::claude);
    EXPECT_EQ(section.noticeText(), "Claude key removed.");
    EXPECT_FALSE(secrets->contains("ai.claude.apiKey"));
}

TEST_F(AISettingsTest, AKeyTheKeyringRefusesIsReported) {
    AIModelsSection section(ai);
    section.show();
    secrets->setFailWrites(true);
    EXPECT_FALSE(section.saveAndTest(AIProvider::openai, "sk-1"));
    settle();
    EXPECT_TRUE(section.noticeText()->startsWith(
        "The OpenAI key could not be saved to this computer's keyring, so nothing was stored."));
    EXPECT_TRUE(section.row(AIProvider::openai).warning->isVisible());
    EXPECT_EQ(rig.seen.count(), 0u);

    // A failed test shows its sentence on the row and in the notice.
    secrets->setFailWrites(false);
    rig.answer("/v1/models", 401, "{}");
    ASSERT_TRUE(section.saveAndTest(AIProvider::openai, "sk-2"));
    ASSERT_TRUE(rig.main.drainUntil(
        [&] { return ai.status().at(AIProvider::openai).kind == AIConnectionStatus::Kind::failed; }));
    settle();
    EXPECT_EQ(section.row(AIProvider::openai).warning->textView()->plainText(), "OpenAI rejected the API key (HTTP 401).");
    EXPECT_EQ(section.noticeText(), "OpenAI rejected the API key (HTTP 401).");
}

TEST_F(AISettingsTest, TheSettingsWindowsAITabShowsTheAISections) {
    rig.account.signedIn = true;
    rig.account.token = "t";
    rig.account.providers = std::vector<std::string>{"claude", "gemini"};
    std::unique_ptr<QWidget> page(SettingsView::aiPage({&rig.consent, &ai, &rig.account}));
    QWidget& view = *page;
    view.resize(640, 1000);
    view.show();
    settle();
    EXPECT_TRUE(view.findChild<AIModelsSection*>());
    EXPECT_TRUE(view.findChild<AIConsentList*>());
    EXPECT_TRUE(view.findChild<PlanNotesCompanyCard*>()->isVisible());
    test::saveScreenshot(view, "ai-settings");
}

} // namespace
} // namespace nembit
