#include "ui/settings/TranscriptionSettingsTab.h"

#include "ai/AIConsent.h"
#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "settings/RecordingSettingsModel.h"
#include "support/CaptureCoordinatorRig.h"
#include "support/ModelHubStandIn.h"
#include "support/QtTestApp.h"
#include "support/TestEnvironment.h"
#include "transcription/OnDeviceSpeechEngine.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/settings/PermissionRow.h"
#include "ui/settings/SettingsConfirmation.h"
#include "ui/settings/SettingsNote.h"
#include "ui/settings/SettingsRow.h"
#include "SettingsShots.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

namespace nembit {
namespace {

const std::string kAccurate(transcriptionQuality::accurateModelName);

// Picks the item with this text as the user would.
void choose(QComboBox* box, const QString& text) {
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
}

class TranscriptionSettingsTabTest : public ::testing::Test {
protected:
    QApplication& qt = test::qtTestApp();
    test::ManualMain main;
    test::ModelHubStandIn hub;
    ThreadPoolExecutor work{1};
    test::CaptureCoordinatorRig rig{work};
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), std::make_shared<AbsentSecretBackend>()};
    AppSettings settings{rig.defaults, keychain, [] { return std::vector<std::string>{kAccurate}; }, rig.clock};
    OnDeviceSpeechEngine engine{{rig.dir / "Documents", hub.base(), {}, {}, nullptr}};
    AIConsent consent{rig.defaults, main.executor()};
    bool signedIn = false;
    std::unique_ptr<TranscriptionSettingsTab> tab;

    void SetUp() override {
        settings.setTranscriptionQuality("fast");
        tab = std::make_unique<TranscriptionSettingsTab>(std::make_unique<RecordingSettingsModel>(
            RecordingSettingsModel::Dependencies{settings, engine, work, main.executor(), consent, &rig.coordinator(),
                                                 [this] { return signedIn; }, [] { return false; },
                                                 [] { return false; }}));
        tab->resize(740, 500);
        tab->show();
        settle();
    }
    void settle() { test::settleQt(main.executor()); }
    bool settleUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); ++i) {
            settle();
            QTest::qWait(5);
        }
        return done();
    }
};

TEST_F(TranscriptionSettingsTabTest, TheAccurateModelDownloadsFromTheHubAndIsDeleted) {
    EXPECT_FALSE(tab->qualityNote()->isVisible()) << "fast without the accurate model: nothing to say";
    EXPECT_EQ(tab->qualityRow()->subtitleView()->plainText(),
              "About 145 MB. Quick, and less reliable on names and jargon.");

    choose(tab->qualityPicker(), "Accurate (630 MB)");
    EXPECT_TRUE(tab->downloadBar()->isVisible());
    EXPECT_FALSE(tab->qualityPicker()->isEnabled());
    EXPECT_EQ(tab->qualityNoteText()->plainText(), "Downloading, 0%. This happens once.");
    ASSERT_TRUE(settleUntil([&] { return tab->deleteModelButton()->isVisible(); }));
    EXPECT_FALSE(tab->downloadBar()->isVisible());
    EXPECT_TRUE(tab->qualityPicker()->isEnabled());
    EXPECT_EQ(tab->qualityNoteText()->plainText(),
              "The accurate model is on this computer, using 3 MB. Deleting it means it downloads again next time you "
              "record.");
    EXPECT_EQ(tab->qualityRow()->subtitleView()->plainText(),
              "About 630 MB. Downloads once, then runs on this computer like the smaller one.");
    test::saveSettingsShots(*tab, "settings-recording");

    // "Cancel" leaves it; "Delete" removes it, and Accurate stays chosen.
    tab->deleteModelButton()->click();
    ASSERT_TRUE(tab->confirmation());
    EXPECT_EQ(tab->confirmation()->text(), "Delete the accurate model?");
    tab->confirmation()->cancelButton()->click();
    settle();
    EXPECT_TRUE(engine.isModelDownloaded(kAccurate));
    tab->deleteModelButton()->click();
    tab->confirmation()->actButton()->click();
    ASSERT_TRUE(settleUntil([&] { return !tab->deleteModelButton()->isVisible(); }));
    EXPECT_FALSE(engine.isModelDownloaded(kAccurate));
    EXPECT_EQ(tab->qualityNoteText()->plainText(),
              "About 630 MB downloads the first time you record. Wi-Fi is a good idea.");
    EXPECT_EQ(tab->qualityNoteText()->colour(), NembitTheme::warn().current());
    EXPECT_EQ(settings.transcriptionQuality(), "accurate");
}

TEST_F(TranscriptionSettingsTabTest, EachCloudEngineAsksFirstAndTheAnswerDecides) {
    const int presenter = consent.attachPresenter();
    signedIn = true;
    tab->model().refreshMicrophoneState();
    settle();
    EXPECT_EQ(tab->enginePicker()->count(), 4) << "the service route is offered while signed in";
    struct Case {
        QString label;
        AIDestination destination;
        std::string raw;
    };
    const Case cases[] = {
        {"OpenAI", AIDestination::openAIAudio, "OpenAI (gpt-4o-transcribe)"},
        {"ElevenLabs", AIDestination::elevenLabsAudio, "ElevenLabs Scribe"},
        {"ElevenLabs, through nembit", AIDestination::planElevenLabsAudio, "ElevenLabs through Nembit"},
    };
    for (const Case& c : cases) {
        for (const bool allowed : {false, true}) {
            settings.setTranscriptionEngine("On-Device Speech (Private)");
            settle();
            choose(tab->enginePicker(), c.label);
            settle();
            ASSERT_EQ(consent.pending(), c.destination) << c.label.toStdString();
            consent.answer(c.destination, allowed);
            settle();
            EXPECT_EQ(settings.transcriptionEngine(), allowed ? c.raw : "On-Device Speech (Private)");
            EXPECT_EQ(tab->enginePicker()->currentText(), allowed ? c.label : "On this computer");
        }
    }
    EXPECT_EQ(tab->engineRow()->subtitleView()->plainText(),
              "nembit asks before each recording, then sends it through nembit to ElevenLabs to be transcribed.");
    choose(tab->enginePicker(), "ElevenLabs");
    settle();
    EXPECT_EQ(consent.pending(), std::nullopt) << "allowed before: no question";
    EXPECT_TRUE(tab->engineWarning()->isVisible());
    EXPECT_EQ(tab->engineWarning()->textView()->plainText(),
              "ElevenLabs is chosen for transcription but has no key, so recordings are transcribed on this computer. "
              "Add the key under AI models.");
    choose(tab->enginePicker(), "On this computer");
    EXPECT_FALSE(tab->engineWarning()->isVisible());
    consent.detachPresenter(presenter);
}

TEST_F(TranscriptionSettingsTabTest, WordsAreAddedAndRemovedAfterAsking) {
    EXPECT_TRUE(tab->emptyDictionaryNote()->isVisible());
    EXPECT_EQ(tab->activeWords()->plainText(), "0 active");
    EXPECT_FALSE(tab->addWordButton()->isEnabled());
    tab->newWordField()->setText("  Acme  ");
    QTest::keyClick(tab->newWordField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(settings.customWords(), std::vector<std::string>{"Acme"});
    EXPECT_EQ(tab->newWordField()->text(), "");
    EXPECT_FALSE(tab->emptyDictionaryNote()->isVisible());
    EXPECT_EQ(tab->activeWords()->plainText(), "1 active");
    tab->newWordField()->setText("Acme");
    tab->addWordButton()->click();
    EXPECT_EQ(settings.customWords().size(), 1u);
    EXPECT_EQ(tab->newWordField()->text(), "") << "emptied after a repeat too";

    QAbstractButton* trash = tab->removeWordButton("Acme");
    ASSERT_TRUE(trash);
    EXPECT_EQ(trash->accessibleName(), "Remove Acme");
    trash->click();
    ASSERT_TRUE(tab->confirmation());
    EXPECT_EQ(tab->confirmation()->text(), "Remove \u201C" "Acme" "\u201D from the dictionary?");
    tab->confirmation()->cancelButton()->click();
    settle();
    EXPECT_EQ(settings.customWords().size(), 1u);
    tab->removeWordButton("Acme")->click();
    tab->confirmation()->actButton()->click();
    settle();
    EXPECT_TRUE(settings.customWords().empty());
    EXPECT_EQ(rig.defaults.stringArray("customWords"), std::vector<std::string>{});
}

TEST_F(TranscriptionSettingsTabTest, LinuxPermissionsReadAllowedAndTheOtherStatesOfferTheirButtons) {
    // As the capture layer answers on Linux.
    EXPECT_EQ(tab->screenPermission()->stateView()->plainText(), "Allowed");
    EXPECT_EQ(tab->microphonePermission()->stateView()->plainText(), "Allowed");
    EXPECT_FALSE(tab->microphonePermission()->allowButton()->isVisible());
    EXPECT_FALSE(tab->screenPermission()->systemSettingsButton()->isVisible());

    // States only a fake reports.
    rig.permissions.screen = false;
    rig.permissions.microphone = MicrophoneAuthorisation::notDetermined;
    tab->model().applicationBecameActive();
    settle();
    EXPECT_EQ(tab->screenPermission()->stateView()->plainText(), "Not allowed");
    EXPECT_TRUE(tab->screenPermission()->systemSettingsButton()->isVisible());
    EXPECT_EQ(tab->microphonePermission()->stateView()->plainText(), "Not asked yet");
    ASSERT_TRUE(tab->microphonePermission()->allowButton()->isVisible());
    tab->microphonePermission()->allowButton()->click();
    ASSERT_TRUE(settleUntil([&] { return tab->microphonePermission()->stateView()->plainText() == "Allowed"; }));

    // The microphone, the switches and retention write at once.
    rig.mic.setInputs({{"usb-1", "USB Microphone", false}});
    tab->model().refreshMicrophoneState();
    settle();
    choose(tab->microphonePicker(), "USB Microphone");
    EXPECT_EQ(rig.mic.selectedInputID(), "usb-1");
    const bool reminder = settings.consentReminder();
    tab->consentReminderSwitch()->click();
    EXPECT_EQ(settings.consentReminder(), !reminder);
    choose(tab->retentionPicker(), "After 30 days");
    EXPECT_EQ(settings.audioRetention(), "month");
    EXPECT_TRUE(tab->retentionNote()->textView()->plainText().startsWith(
        "Audio files that came to this computer more than 30 days ago"));
    choose(tab->simultaneousPicker(), "3");
    EXPECT_EQ(rig.defaults.integer("simultaneousTranscriptions"), 3);
    choose(tab->languagePicker(), "English");
    EXPECT_EQ(settings.spokenLanguage(), "English");
}

} // namespace
} // namespace nembit
