#include "settings/RecordingSettingsModel.h"

#include "ai/AIConsent.h"
#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/CaptureCoordinatorRig.h"
#include "support/ModelHubStandIn.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"
#include "transcription/OnDeviceSpeechEngine.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

using Kind = TranscriptionQualityNote::Kind;
const std::string kAccurate(transcriptionQuality::accurateModelName);

class RecordingSettingsModelTest : public ::testing::Test {
protected:
    test::ManualMain main;
    test::ModelHubStandIn hub;
    test::TempDir dir;
    FakeClock clock;
    UserDefaults defaults{std::filesystem::path()};
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), std::make_shared<AbsentSecretBackend>()};
    // Looked up through the lambda below whenever the settings ask, so a test can empty it after
    // the settings exist.
    std::vector<std::string> supported{kAccurate};
    AppSettings settings{defaults, keychain, [this] { return supported; }, clock};
    // A single worker, so background tasks run one after another.
    ThreadPoolExecutor work{1};
    OnDeviceSpeechEngine engine{{dir / "Documents", hub.base(), {}, {}, nullptr}};
    AIConsent consent{defaults, main.executor()};
    bool signedIn = false, openAIKey = false, elevenLabsKey = false;

    // The callbacks hold this fixture and read its flags when called, so the model must not
    // outlive it. The coordinator is passed only by the test that looks at capture; the rest run
    // with null.
    std::unique_ptr<RecordingSettingsModel> make(CaptureCoordinator* coordinator = nullptr) {
        return std::make_unique<RecordingSettingsModel>(RecordingSettingsModel::Dependencies{
            settings, engine, work, main.executor(), consent, coordinator, [this] { return signedIn; },
            [this] { return openAIKey; }, [this] { return elevenLabsKey; }});
    }
    // Runs the queued main work, then sleeps so that the worker can get on. It gives up after 2000
    // rounds of at least 5 ms, about ten seconds, and asks once more at the end so that work
    // finished in the last round still counts.
    bool drainUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); ++i) {
            main.drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
};

TEST_F(RecordingSettingsModelTest, ChoosingAccurateDownloadsItShowsItsSizeAndDeletingBringsBackTheWarning) {
    settings.setTranscriptionQuality("fast");
    auto model = make();
    EXPECT_EQ(model->qualityNote().kind, Kind::none);
    EXPECT_TRUE(model->qualityPickerEnabled());

    model->selectQuality(TranscriptionQuality::accurate);
    EXPECT_EQ(settings.transcriptionQuality(), "accurate"); // stored before the download begins
    // Checked before anything is drained: the note and the locked picker must show the download
    // from the moment of the choice.
    EXPECT_EQ(model->qualityNote().text(), "Downloading, 0%. This happens once.");
    EXPECT_FALSE(model->qualityPickerEnabled());
    // The end of the download alone would also be true after a failure, so the model on disk is
    // asked for too.
    ASSERT_TRUE(drainUntil([&] { return !model->modelDownload() && model->accurateIsPresent(); }));
    EXPECT_EQ(model->qualityNote().text(),
              "The accurate model is on this computer, using 3 MB. Deleting it means it downloads again next time "
              "you record.");
    EXPECT_TRUE(model->qualityPickerEnabled());

    // Choosing it again when it is on disk starts nothing.
    const auto fetched = hub.paths().size();
    model->selectQuality(TranscriptionQuality::accurate);
    EXPECT_FALSE(model->modelDownload());
    EXPECT_EQ(hub.paths().size(), fetched);

    model->deleteAccurateModel();
    ASSERT_TRUE(drainUntil([&] { return !model->accurateIsPresent(); }));
    // The engine is asked as well, so that the deletion is confirmed by more than the model's own
    // view.
    EXPECT_FALSE(engine.isModelDownloaded(kAccurate));
    EXPECT_EQ(model->qualityNote().kind, Kind::willDownload);
    EXPECT_TRUE(model->qualityNote().isWarning());
}

TEST_F(RecordingSettingsModelTest, FastInEnglishFetchesTheEnglishModelAndAFailureNamesIt) {
    settings.setSpokenLanguage("English");
    hub.refuse = true;
    auto model = make();
    model->selectQuality(TranscriptionQuality::fast);
    ASSERT_TRUE(drainUntil([&] { return !model->modelDownload(); }));
    ASSERT_FALSE(hub.paths().empty());
    // The spoken language picks the file: with English set, the requested path has to contain
    // base.en.
    EXPECT_NE(hub.paths().front().find("base.en"), std::string::npos) << hub.paths().front();
    const auto note = model->qualityNote();
    EXPECT_EQ(note.kind, Kind::problem);
    // Only the beginning is compared, because the reason after the colon comes from the failed
    // download.
    EXPECT_EQ(note.message.rfind("Could not download the fast model: ", 0), 0u) << note.message;
    EXPECT_TRUE(model->qualityPickerEnabled());
    // Choosing again clears the problem.
    hub.refuse = false;
    model->selectQuality(TranscriptionQuality::fast);
    // The old problem must give way as soon as the new download starts, so this is read before
    // draining.
    EXPECT_EQ(model->qualityNote().kind, Kind::downloading);
    ASSERT_TRUE(drainUntil([&] { return !model->modelDownload(); }));
    EXPECT_EQ(model->qualityNote().kind, Kind::none);
}

TEST_F(RecordingSettingsModelTest, AComputerWithoutTheAccurateModelOffersOnlyFast) {
    // With no supported model the stored "accurate" cannot be honoured. The model then uses fast,
    // and with one choice left the picker is disabled.
    supported.clear();
    settings.setTranscriptionQuality("accurate");
    auto model = make();
    EXPECT_EQ(model->availableQualities(), std::vector<TranscriptionQuality>{TranscriptionQuality::fast});
    EXPECT_FALSE(model->qualityPickerEnabled());
    EXPECT_EQ(model->effectiveQuality(), TranscriptionQuality::fast);
    EXPECT_EQ(model->qualityNote().text(), "This computer cannot run the larger model, so nembit uses the fast one.");
    EXPECT_EQ(RecordingSettingsModel::qualityOptionLabel(TranscriptionQuality::accurate), "Accurate (630 MB)");
}

TEST_F(RecordingSettingsModelTest, CloudEnginesAreStoredOnlyAfterConsentAndWarnWithoutAKey) {
    // Stands for a window that can show the question. The number returned is needed to detach it
    // at the end of the test.
    const int presenter = consent.attachPresenter();
    auto model = make();
    using M = TranscriptionEngineMode;
    EXPECT_EQ(model->engineChoices(), (std::vector<M>{M::onDeviceWhisper, M::openAI, M::elevenLabs}));
    EXPECT_EQ(model->engineSubtitle(), "On this computer. The audio is not sent anywhere to be transcribed.");

    model->selectEngine(M::openAI);
    main.drain();
    // The question is pending only once the main executor has been drained, and the answer takes
    // effect after another drain. Until then the engine must not change.
    ASSERT_EQ(consent.pending(), AIDestination::openAIAudio);
    consent.answer(AIDestination::openAIAudio, false);
    main.drain();
    EXPECT_EQ(model->selectedEngine(), M::onDeviceWhisper);

    // Asked again even though it was declined before; yes stores it.
    model->selectEngine(M::openAI);
    main.drain();
    ASSERT_EQ(consent.pending(), AIDestination::openAIAudio);
    consent.answer(AIDestination::openAIAudio, true);
    main.drain();
    EXPECT_EQ(model->selectedEngine(), M::openAI);
    EXPECT_EQ(model->engineSubtitle(), "Uploads each recording to OpenAI to transcribe it.");
    EXPECT_EQ(model->engineWarning(), "OpenAI is chosen for transcription but has no key, so recordings are transcribed "
                                      "on this computer. Add the key under AI models.");
    // The warning is worked out on each call, so it goes away without any signal that a key was
    // added.
    openAIKey = true;
    EXPECT_EQ(model->engineWarning(), std::nullopt);

    // On this computer never asks.
    model->selectEngine(M::onDeviceWhisper);
    main.drain();
    EXPECT_FALSE(consent.pending());
    EXPECT_EQ(model->selectedEngine(), M::onDeviceWhisper);

    // A stored service route stays listed while signed out, with its warning.
    settings.setTranscriptionEngine(std::string(transcriptionEngineMode::rawValue(M::planElevenLabs)));
    // The first list in this test, also read while signed out, did not have this entry. It appears
    // at the end because it is the stored choice.
    EXPECT_EQ(model->engineChoices().back(), M::planElevenLabs);
    // value() is not checked first: the arrow needs a warning to be present, which the stored
    // route without a sign-in provides.
    EXPECT_TRUE(model->engineWarning()->rfind("Transcription through nembit is chosen but cannot be used now", 0) == 0);
    signedIn = true;
    EXPECT_EQ(model->engineWarning(), std::nullopt);
    // An unknown stored value reads as on this computer and is not written back.
    settings.setTranscriptionEngine("whisper-9000");
    EXPECT_EQ(model->selectedEngine(), M::onDeviceWhisper);
    EXPECT_EQ(settings.transcriptionEngine(), "whisper-9000");
    consent.detachPresenter(presenter);
}

TEST_F(RecordingSettingsModelTest, TheDictionaryTrimsRefusesRepeatsAndRemovesEveryCopy) {
    auto model = make();
    struct Step {
        const char* typed;
        bool added;
        std::vector<std::string> after;
    };
    // The steps build on one another. Words are trimmed before the comparison, and the comparison
    // is exact, so a second Acme is refused while acme counts as a new word.
    const Step steps[] = {
        {"  Acme  ", true, {"Acme"}},
        {"Acme", false, {"Acme"}},
        {"acme", true, {"Acme", "acme"}},
        {" \t\n ", false, {"Acme", "acme"}},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(model->addCustomWord(step.typed), step.added) << step.typed;
        EXPECT_EQ(model->customWords(), step.after) << step.typed;
    }
    EXPECT_EQ(model->activeWordsText(), "2 active");
    EXPECT_EQ(defaults.stringArray("customWords"), (std::vector<std::string>{"Acme", "acme"}));
    // Written straight to the settings, because addCustomWord would refuse the second Acme.
    // Removal has to cope with a list that already holds a repeat.
    settings.setCustomWords({"Acme", "Beta", "Acme"}); // from an older version
    model->removeCustomWord("Acme");
    EXPECT_EQ(model->customWords(), std::vector<std::string>{"Beta"});
    EXPECT_EQ(RecordingSettingsModel::removeWordTitle("Acme"), "Remove \u201C" "Acme" "\u201D from the dictionary?");
}

TEST_F(RecordingSettingsModelTest, TheMicrophoneAndThePermissionsFollowTheCaptureLayer) {
    // Declared before the model, which keeps using its coordinator and so has to be destroyed
    // first.
    test::CaptureCoordinatorRig rig(work);
    rig.mic.setInputs({{"usb-1", "USB Microphone", false}, {"builtin", "Built-in", true}});
    rig.permissions.screen = false;
    rig.permissions.microphone = MicrophoneAuthorisation::notDetermined;
    // The microphone state is held by the coordinator, so a change to the fake permissions needs a
    // refresh before the model is made.
    rig.coordinator().refreshMicrophoneStatus();
    auto model = make(&rig.coordinator());
    using P = RecordingSettingsModel::Permission;
    using A = RecordingSettingsModel::PermissionAction;
    EXPECT_EQ(model->screenPermission(), P::denied);
    EXPECT_EQ(model->screenAction(), A::systemSettings);
    EXPECT_EQ(model->microphonePermission(), P::notAsked);
    EXPECT_EQ(model->microphoneAction(), A::allow);

    model->requestMicrophoneAccess();
    // The answer to the request arrives later, so the test waits for the permission to change.
    ASSERT_TRUE(drainUntil([&] { return model->microphonePermission() == P::granted; }));
    EXPECT_EQ(model->microphoneAction(), A::none);
    rig.permissions.screen = true;
    EXPECT_EQ(model->screenPermission(), P::denied); // read on activation, not on every look
    model->applicationBecameActive();
    EXPECT_EQ(model->screenPermission(), P::granted);
    // Restricted and denied are shown as one state, Not allowed.
    rig.permissions.microphone = MicrophoneAuthorisation::restricted;
    model->applicationBecameActive();
    EXPECT_EQ(model->microphonePermission(), P::denied);
    EXPECT_EQ(RecordingSettingsModel::permissionText(P::denied), "Not allowed");

    const auto options = model->microphoneOptions();
    // Two inputs plus the entry for the default, which comes first, make three.
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[0].label, "This computer's default input");
    EXPECT_EQ(options[1], (RecordingSettingsModel::MicrophoneOption{"usb-1", "USB Microphone"}));
    model->selectMicrophone("usb-1");
    EXPECT_EQ(model->selectedMicrophone(), "usb-1");
    // An id that is not among the inputs leaves nothing selected, and the picker stays enabled so
    // that another can be chosen.
    model->selectMicrophone("unplugged");
    EXPECT_EQ(model->selectedMicrophone(), std::nullopt);
    EXPECT_TRUE(model->microphonePickerEnabled());
}

TEST_F(RecordingSettingsModelTest, RetentionShowsItsExplanationAndAnUnknownValueKeepsAudio) {
    auto model = make();
    const auto options = RecordingSettingsModel::retentionOptions();
    ASSERT_EQ(options.size(), 4u);
    // Each pair holds the label first and the stored value second.
    EXPECT_EQ(options[2], (std::pair<std::string, std::string>{"After 30 days", "month"}));
    settings.setAudioRetention("month");
    EXPECT_EQ(model->retentionExplanation(),
              "Audio files that came to this computer more than 30 days ago are deleted from it, once they are "
              "transcribed. Transcripts, notes and to-dos are kept. A copy in your archive stays there, and playing a "
              "recording backed up to nembit downloads its audio again.");
    // A value that matches no option must not promise a deletion, so the text for keeping audio is
    // shown.
    settings.setAudioRetention("fortnight");
    EXPECT_EQ(model->retentionExplanation(), "Audio is kept until you delete it.");
    // A stored 7 comes back from the model as 3, so the raw setting is not what the tab shows.
    settings.setSimultaneousTranscriptions(7);
    EXPECT_EQ(model->simultaneousTranscriptions(), 3);
}

} // namespace
} // namespace nembit
