#include "ai/AIConnectionsManager.h"
#include "app/KeychainStore.h"
#include "platform/secrets/LibsecretBackend.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/AITestRig.h"
#include "support/QtTestApp.h"
#include "support/SettingsRig.h"
#include "support/SettingsWindowServices.h"
#include "support/TestEnvironment.h"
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
#include "ui/settings/AISettingsTab.h"
#include "ui/settings/MemoryImportSection.h"
#include "ui/settings/SettingsConfirmation.h"
#include "ui/settings/SettingsSection.h"
#include "settings/AIModelsModel.h"
#include "support/FakeTranscriptionAccess.h"
#include "transcription/CloudSTTEngine.h"
#include "SettingsShots.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace nembit {
namespace {

const KeyTarget kClaude = KeyTarget::of(AIProvider::claude);
const KeyTarget kOpenAI = KeyTarget::of(AIProvider::openai);

QAction* action(QMenu* menu, const QString& text) {
    for (QAction* item : menu->actions())
        if (item->text() == text) return item;
    return nullptr;
}

QString noticeText(const AIModelsSection& section) {
    return section.notice()->isVisible() ? section.notice()->textView()->plainText() : QString();
}

class AISettingsTest : public ::testing::Test {
protected:
    QApplication& qt = test::qtTestApp();
    test::AIEngineRig rig;
    // The keyring's answers come back on the rig's main queue.
    test::ManualMain keyringAnswers{rig.main};
    std::shared_ptr<MemorySecretBackend> secrets = std::make_shared<MemorySecretBackend>();
    KeychainStore keychain{secrets, nullptr};
    AIConnectionsManager ai{keychain, rig.defaults, rig.engine, &rig.account};
    HttpClient sttHttp{rig.peer.clientOptions()};
    test::FakeTranscriptionAccess access;
    CloudSTTEngine stt{{sttHttp, keychain, rig.defaults, access, nullptr, {rig.peer.baseUrl(), rig.peer.baseUrl()}}};

    std::unique_ptr<AIModelsModel> models() {
        return std::make_unique<AIModelsModel>(AIModelsModel::Dependencies{ai, stt, keychain, rig.background, rig.main});
    }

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
    AIModelsSection section(models(), ai, &rig.account);
    section.show();
    EXPECT_FALSE(section.testAllButton()->isEnabled());
    EXPECT_TRUE(section.row(kClaude).addKey->isVisible());

    section.beginKeyEntry(kClaude);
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
    EXPECT_EQ(noticeText(section), "Claude connected, 2 models available.");
    EXPECT_EQ(section.row(kClaude).subtitle->plainText(), "claude-sonnet-5-5-x");
    EXPECT_TRUE(section.row(kClaude).manage->isVisible());
    EXPECT_TRUE(section.row(kClaude).defaultTag->isVisible());
    EXPECT_TRUE(section.testAllButton()->isEnabled());
    section.resize(560, section.sizeHint().height());
    test::saveSettingsShots(section, "ai-models-section");

    // The menu chooses the model and removes the key after asking.
    QMenu* menu = section.manageMenu(kClaude);
    QAction* choose = action(menu, "Choose model");
    ASSERT_TRUE(choose && choose->menu());
    action(choose->menu(), "claude-a")->trigger();
    EXPECT_EQ(rig.defaults.string("ai.claude.model"), "claude-a");
    EXPECT_EQ(action(menu, "Use as default"), nullptr) << "the default has no such item";
    action(section.manageMenu(kClaude), "Remove key\u2026")->trigger();
    ASSERT_TRUE(section.confirmation());
    EXPECT_EQ(section.confirmation()->text(), "Remove the Claude key?");
    section.confirmation()->actButton()->click();
    ASSERT_TRUE(rig.main.drainUntil([&] { return !section.model().isSaving(kClaude); }));
    settle();
    EXPECT_EQ(noticeText(section), "Claude key removed.");
    EXPECT_FALSE(secrets->contains("ai.claude.apiKey"));
}

// The key field sits in the kit's field box: from the field outwards, the
// raised surface, then the 1-point outline, then the sheet's paper.
TEST_F(AISettingsTest, TheKeySheetsFieldHasTheKitsFrame) {
    AIModelsSection section(models(), ai, &rig.account);
    section.show();
    section.beginKeyEntry(kOpenAI);
    AIKeySheet* sheet = section.keySheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    test::saveSettingsShots(*sheet, "ai-key-sheet");
    const QImage shot = sheet->grab().toImage();
    const QRect field(sheet->field()->mapTo(sheet, QPoint()), sheet->field()->size());
    const QColor outline = NembitTheme::outline().current(), surface = NembitTheme::surface().current();
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 24;
    };
    // Walks from the field's edge outwards along a line of pixels; what it crosses, in order.
    const auto crossed = [&](QPoint at, QPoint step) {
        QStringList seen;
        for (; shot.rect().contains(at); at += step) {
            const QColor c = shot.pixelColor(at);
            const QString what = near(c, outline) ? "outline" : near(c, surface) ? "surface" : "paper";
            if (seen.isEmpty() || seen.last() != what) seen << what;
            if (what == "paper" && seen.size() > 1) break;
        }
        return seen.join(" ").toStdString();
    };
    EXPECT_EQ(crossed(QPoint(field.left(), field.center().y()), QPoint(-1, 0)), "surface outline paper");
    EXPECT_EQ(crossed(QPoint(field.center().x(), field.top()), QPoint(0, -1)), "surface outline paper");
}

TEST_F(AISettingsTest, AKeyTheKeyringRefusesIsReported) {
    AIModelsSection section(models(), ai, &rig.account);
    section.show();
    secrets->setFailWrites(true);
    section.beginKeyEntry(kOpenAI);
    section.keySheet()->field()->setText("sk-1");
    QTest::keyClick(section.keySheet()->field(), Qt::Key_Return);
    ASSERT_TRUE(rig.main.drainUntil([&] { return !section.keySheet()->isSaving(); }));
    settle();
    ASSERT_TRUE(section.keySheet() && section.keySheet()->isVisible()) << "the sheet stays open with the text";
    EXPECT_EQ(section.keySheet()->field()->text(), "sk-1");
    EXPECT_TRUE(noticeText(section).startsWith(
        "The OpenAI key could not be saved to this computer's keyring, so nothing was stored."));
    EXPECT_TRUE(section.row(kOpenAI).warning->isVisible());
    EXPECT_EQ(rig.seen.count(), 0u);

    // A failed test shows its sentence on the row and in the notice.
    secrets->setFailWrites(false);
    rig.answer("/v1/models", 401, "{}");
    QTest::mouseClick(section.keySheet()->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(rig.main.drainUntil(
        [&] { return ai.status().at(AIProvider::openai).kind == AIConnectionStatus::Kind::failed; }));
    settle();
    EXPECT_EQ(section.row(kOpenAI).warning->textView()->plainText(), "OpenAI rejected the API key (HTTP 401).");
    EXPECT_EQ(noticeText(section), "OpenAI rejected the API key (HTTP 401).");
}

// Mended: the sheet's save waited on the keyring, so the window froze while a locked keyring's unlock prompt was
// up. The sheet now says it is saving, closes once the keyring has stored the key, and stays open with the text
// when the user turned the unlock down, which the section then says.
TEST_F(AISettingsTest, TheKeySheetWaitsForTheKeyringsAnswer) {
    rig.answer("/v1/models", 200, R"({"data":[{"id":"claude-a"}]})");
    AIModelsSection section(models(), ai, &rig.account);
    section.show();
    for (const bool unlocked : {false, true}) {
        SCOPED_TRACE(unlocked ? "unlocked" : "turned down");
        secrets->setLocked(!unlocked);
        secrets->holdWrites(true);
        section.beginKeyEntry(kClaude);
        AIKeySheet* sheet = section.keySheet();
        ASSERT_TRUE(sheet);
        sheet->field()->setText("sk-ant-9");
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(secrets->waitForHeldWrite()) << "the click returned while the prompt is up";
        settle();
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_TRUE(sheet->isSaving());
        EXPECT_FALSE(sheet->saveButton()->isEnabled());
        EXPECT_EQ(sheet->saveButton()->text(), "Saving\u2026");
        EXPECT_TRUE(section.row(kClaude).spinner->isVisible());
        EXPECT_FALSE(section.row(kClaude).manage->isVisible()) << "not shown as saved yet";
        EXPECT_EQ(rig.seen.count(), 0u);

        secrets->holdWrites(false);
        ASSERT_TRUE(rig.main.drainUntil([&] { return !section.model().isSaving(kClaude); }));
        settle();
        if (!unlocked) {
            ASSERT_TRUE(section.keySheet() && section.keySheet()->isVisible());
            EXPECT_EQ(section.keySheet()->field()->text(), "sk-ant-9");
            EXPECT_TRUE(section.keySheet()->saveButton()->isEnabled());
            EXPECT_EQ(noticeText(section), "The Claude key could not be saved to this computer's keyring, so nothing "
                                           "was stored. The keyring is locked and was not unlocked.");
            EXPECT_EQ(section.row(kClaude).status->state(), AIConnectionStatus::notSaved());
            EXPECT_TRUE(section.row(kClaude).addKey->isVisible());
            EXPECT_EQ(rig.seen.count(), 0u) << "nothing is tested";
        } else {
            EXPECT_FALSE(section.keySheet() && section.keySheet()->isVisible()) << "closed once stored";
            ASSERT_TRUE(rig.main.drainUntil(
                [&] { return ai.status().at(AIProvider::claude).kind == AIConnectionStatus::Kind::connected; }));
            settle();
            EXPECT_EQ(noticeText(section), "Claude connected, 1 model available.");
            EXPECT_TRUE(section.row(kClaude).manage->isVisible());
        }
    }
}

TEST_F(AISettingsTest, TheSettingsWindowsAITabShowsTheAISections) {
    test::SettingsRig window;
    window.ai.account.signedIn = true;
    window.ai.account.token = "t";
    window.ai.account.providers = std::vector<std::string>{"claude", "gemini"};
    SettingsView view(test::settingsServicesFor(window));
    view.show();
    view.selectTab(SettingsView::Tab::aiModels);
    test::settleQt(window.ai.main);
    auto* tab = view.findChild<AISettingsTab*>();
    ASSERT_TRUE(tab);
    EXPECT_TRUE(tab->modelsSection()->isVisible());
    EXPECT_TRUE(tab->consentList()->isVisible());
    EXPECT_TRUE(tab->memorySection()->isVisible());
    EXPECT_EQ(tab->permissionsSection()->footerView()->plainText(), AISettingsTab::permissionsFooter);
    EXPECT_TRUE(tab->modelsSection()->companyCard()->isVisible());
    EXPECT_TRUE(tab->modelsSection()->row(KeyTarget::elevenLabs()).addKey->isVisible());
    test::saveSettingsShots(view, "settings-ai-models");
}

TEST_F(AISettingsTest, TheElevenLabsKeyIsKeptInTheKeyringAndTested) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs the session bus and keyring of the test command";
    KeychainStore keyring(std::make_shared<LibsecretBackend>(), nullptr);
    ASSERT_TRUE(keyring.dataProtectionKeychainAvailable()) << "the keyring of the test command did not answer";
    keyring.remove(CloudSTTEngine::elevenLabsKeyName);
    std::mutex mutex;
    std::condition_variable released;
    bool open = false; // the answer waits until the spinner has been seen
    std::string seenKey;
    test::LoopbackServer eleven;
    eleven.server().Get("/v1/models", [&](const httplib::Request& in, httplib::Response& out) {
        std::unique_lock lock(mutex);
        seenKey = in.get_header_value("xi-api-key");
        released.wait_for(lock, std::chrono::seconds(30), [&] { return open; });
        out.set_content(R"([{"model_id":"scribe_v3"},{"model_id":"scribe_v2"}])", "application/json");
    });
    auto release = [&] {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        released.notify_all();
    };
    HttpClient http{eleven.clientOptions()};
    CloudSTTEngine keyringStt{{http, keyring, rig.defaults, access, nullptr, {eleven.baseUrl(), eleven.baseUrl()}}};
    AIModelsSection section(
        std::make_unique<AIModelsModel>(AIModelsModel::Dependencies{ai, keyringStt, keyring, rig.background, rig.main}),
        ai, &rig.account);
    section.show();
    const KeyTarget target = KeyTarget::elevenLabs();
    EXPECT_EQ(section.row(target).subtitle->plainText(), "ElevenLabs \u00B7 Scribe transcription");
    EXPECT_EQ(section.footer()->plainText().indexOf("cannot be reached"), -1);

    section.beginKeyEntry(target);
    ASSERT_TRUE(section.keySheet());
    EXPECT_EQ(section.keySheet()->windowTitle(), "Connect ElevenLabs");
    section.keySheet()->field()->setText(" el-key-1 \n");
    QTest::mouseClick(section.keySheet()->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(rig.main.drainUntil([&] { return section.model().isTesting(target); }));
    settle();
    EXPECT_TRUE(section.row(target).spinner->isVisible());
    release();
    ASSERT_TRUE(rig.main.drainUntil([&] { return !section.model().isTesting(target); }));
    settle();
    EXPECT_EQ(keyring.read(CloudSTTEngine::elevenLabsKeyName), "el-key-1");
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(seenKey, "el-key-1");
    }
    EXPECT_EQ(section.row(target).status->state(), AIConnectionStatus::connected(3));
    EXPECT_EQ(noticeText(section), "ElevenLabs connected, using scribe_v3.");
    EXPECT_EQ(section.row(target).subtitle->plainText(), "scribe_v3");
    EXPECT_FALSE(section.row(target).defaultTag->isVisible());
    test::saveSettingsShots(section, "settings-ai-elevenlabs");

    action(section.manageMenu(target), "Remove key\u2026")->trigger();
    ASSERT_TRUE(section.confirmation());
    section.confirmation()->actButton()->click();
    ASSERT_TRUE(rig.main.drainUntil([&] { return !section.model().isSaving(target); }));
    settle();
    EXPECT_EQ(keyring.read(CloudSTTEngine::elevenLabsKeyName), std::nullopt);
    EXPECT_EQ(noticeText(section), "ElevenLabs key removed.");
    EXPECT_TRUE(section.row(target).addKey->isVisible());
}

} // namespace
} // namespace nembit
