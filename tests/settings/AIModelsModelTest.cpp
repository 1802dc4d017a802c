#include "settings/AIModelsModel.h"

#include "ai/AIConnectionsManager.h"
#include "app/KeychainStore.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/AITestRig.h"
#include "support/FakeTranscriptionAccess.h"
#include "support/TestEnvironment.h"
#include "transcription/CloudSTTEngine.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>
#include <utility>

namespace nembit {
namespace {

using Kind = AIConnectionStatus::Kind;
const KeyTarget kClaude = KeyTarget::of(AIProvider::claude);
const KeyTarget kGemini = KeyTarget::of(AIProvider::gemini);
const KeyTarget kOpenAI = KeyTarget::of(AIProvider::openai);
const KeyTarget kElevenLabs = KeyTarget::elevenLabs();

// ElevenLabs' model list on 127.0.0.1, held back until the test lets it answer.
struct ElevenLabsStandIn {
    std::mutex mutex;
    std::condition_variable released;
    bool open = true;
    int status = 200;
    std::string body = R"([{"model_id":"scribe_v2"},{"model_id":"eleven_multilingual_v2"}])";
    std::string lastKey;
    test::LoopbackServer peer;

    ElevenLabsStandIn() {
        peer.server().Get("/v1/models", [this](const httplib::Request& in, httplib::Response& out) {
            std::unique_lock lock(mutex);
            released.wait(lock, [this] { return open; });
            lastKey = in.get_header_value("xi-api-key");
            out.status = status;
            out.set_content(body, "application/json");
        });
    }
    void hold() {
        std::lock_guard lock(mutex);
        open = false;
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        released.notify_all();
    }
    ~ElevenLabsStandIn() { release(); }
};

class AIModelsModelTest : public ::testing::Test {
protected:
    test::AIEngineRig rig;
    // The keyring's answers come back on the rig's main queue.
    test::ManualMain keyringAnswers{rig.main};
    ElevenLabsStandIn eleven;
    HttpClient elevenHttp{eleven.peer.clientOptions()};
    std::shared_ptr<MemorySecretBackend> secrets = std::make_shared<MemorySecretBackend>();
    KeychainStore keychain{secrets, nullptr};
    AIConnectionsManager ai{keychain, rig.defaults, rig.engine, &rig.account};
    test::FakeTranscriptionAccess access;
    CloudSTTEngine stt{{elevenHttp, keychain, rig.defaults, access, nullptr, {eleven.peer.baseUrl(), eleven.peer.baseUrl()}}};

    std::unique_ptr<AIModelsModel> make() {
        return std::make_unique<AIModelsModel>(AIModelsModel::Dependencies{ai, stt, keychain, rig.background, rig.main});
    }
    // The sheet's save, and whether the keyring stored the key once it answered; none without an answer.
    std::optional<bool> save(AIModelsModel& model, const KeyTarget& target, const std::string& typed) {
        std::optional<bool> stored;
        if (!model.saveAndTest(target, typed, [&](bool s) { stored = s; })) return false;
        EXPECT_TRUE(rig.main.drainUntil([&] { return stored.has_value(); }));
        return stored;
    }
};

TEST_F(AIModelsModelTest, ASecondTestNeverEndsTheFirstOnesSpinner) {
    rig.answer("/v1/models", 200, R"({"data":[{"id":"claude-sonnet-4-5"}]})");
    ASSERT_TRUE(ai.setKey("sk-ant-1", AIProvider::claude));
    ASSERT_TRUE(stt.setElevenLabsKey("el-1"));
    auto model = make();
    EXPECT_EQ(model->status(kElevenLabs).kind, Kind::untested);
    EXPECT_TRUE(model->testAllEnabled());

    eleven.hold();
    model->runTest(kElevenLabs);
    model->runTest(kClaude);
    EXPECT_FALSE(model->testAllEnabled());
    ASSERT_TRUE(rig.main.drainUntil([&] { return !model->isTesting(kClaude); }));
    EXPECT_EQ(model->notice()->message, "Claude connected, 1 model available.");
    EXPECT_TRUE(model->isTesting(kElevenLabs)) << "the ElevenLabs row keeps its spinner";
    EXPECT_EQ(model->status(kElevenLabs).kind, Kind::testing);
    EXPECT_FALSE(model->testAllEnabled());

    eleven.release();
    ASSERT_TRUE(rig.main.drainUntil([&] { return !model->isTesting(kElevenLabs); }));
    EXPECT_EQ(eleven.lastKey, "el-1");
    // The stored model was not listed, so the newest Scribe model is chosen; the count is the menu's three.
    EXPECT_EQ(model->status(kElevenLabs), AIConnectionStatus::connected(3));
    EXPECT_EQ(model->notice()->message, "ElevenLabs connected, using scribe_v2.");
    EXPECT_EQ(model->subtitle(kElevenLabs), "scribe_v2");
    EXPECT_EQ(rig.defaults.string("nembit.elevenLabs.model"), "scribe_v2");
    EXPECT_TRUE(model->testAllEnabled());
}

TEST_F(AIModelsModelTest, AKeyTheKeyringRefusesIsNotKeptAndAFailedTestSaysWhy) {
    auto model = make();
    for (const auto& target : kKeyTargets) EXPECT_EQ(model->status(target).kind, Kind::notConfigured);
    EXPECT_FALSE(model->testAllEnabled());
    EXPECT_EQ(model->subtitle(kElevenLabs), "ElevenLabs \u00B7 Scribe transcription");

    EXPECT_FALSE(model->saveAndTest(kElevenLabs, "   "));
    secrets->setFailWrites(true);
    EXPECT_EQ(save(*model, kElevenLabs, " el-2 \n"), false);
    EXPECT_FALSE(model->hasKey(kElevenLabs));
    EXPECT_EQ(model->status(kElevenLabs).kind, Kind::notSaved);
    EXPECT_EQ(model->notice()->message,
              "The ElevenLabs key could not be saved to this computer's keyring, so nothing was stored.");
    EXPECT_EQ(model->warning(kElevenLabs)->rfind("This key was not saved to the keyring", 0), 0u);

    secrets->setFailWrites(false);
    eleven.status = 401;
    eleven.body = R"({"detail":"invalid key"})";
    ASSERT_EQ(save(*model, kElevenLabs, " el-2 \n"), true);
    EXPECT_EQ(keychain.read("nembit.key.elevenlabs"), "el-2");
    ASSERT_TRUE(rig.main.drainUntil([&] { return !model->isTesting(kElevenLabs); }));
    EXPECT_EQ(model->status(kElevenLabs).kind, Kind::failed);
    EXPECT_EQ(model->notice()->kind, Toast::Kind::failure);
    EXPECT_EQ(model->warning(kElevenLabs), model->notice()->message);
    EXPECT_EQ(model->notice()->message.rfind("Cloud transcription failed (HTTP 401): ", 0), 0u);

    model->removeKey(kElevenLabs);
    ASSERT_TRUE(rig.main.drainUntil([&] { return !model->isSaving(kElevenLabs); }));
    EXPECT_FALSE(secrets->contains("nembit.key.elevenlabs"));
    EXPECT_EQ(model->status(kElevenLabs).kind, Kind::notConfigured);
    EXPECT_EQ(model->notice()->message, "ElevenLabs key removed.");
}

// Mended: saving a key waited on the keyring, so a locked keyring's unlock prompt held the window while it was up.
// The save returns at once, and the row says saved, and its test starts, only once the keyring has stored the key.
TEST_F(AIModelsModelTest, AKeySavedWhileTheUnlockPromptIsUpWaitsForTheKeyringsAnswer) {
    rig.answer("/v1/models", 200, R"({"data":[{"id":"claude-sonnet-4-5"}]})");
    auto model = make();
    for (const KeyTarget& target : {kClaude, kElevenLabs}) {
        SCOPED_TRACE(target.name());
        secrets->holdWrites(true);
        std::optional<bool> stored;
        EXPECT_TRUE(model->saveAndTest(target, " key-1 \n", [&](bool s) { stored = s; }));
        ASSERT_TRUE(secrets->waitForHeldWrite()) << "the write waits on the prompt";
        EXPECT_NE(secrets->lastWriter(), std::this_thread::get_id());
        rig.main.drain();
        EXPECT_FALSE(stored) << "nothing is said before the keyring answers";
        EXPECT_TRUE(model->isSaving(target));
        EXPECT_FALSE(model->hasKey(target));
        EXPECT_EQ(model->status(target).kind, Kind::notConfigured);
        EXPECT_FALSE(model->isTesting(target));

        secrets->holdWrites(false);
        ASSERT_TRUE(rig.main.drainUntil([&] { return stored.has_value(); }));
        EXPECT_EQ(stored, true);
        EXPECT_FALSE(model->isSaving(target));
        EXPECT_TRUE(model->hasKey(target));
        ASSERT_TRUE(rig.main.drainUntil([&] { return model->status(target).kind == Kind::connected; }))
            << "its test runs once the key is stored";
    }
    EXPECT_EQ(secrets->read("ai.claude.apiKey"), "key-1");
    EXPECT_EQ(secrets->read("nembit.key.elevenlabs"), "key-1");
    EXPECT_EQ(rig.seen.last().header("x-api-key"), "key-1");
}

// Mended: an unlock the user turned down was not told from a keyring that cannot be reached. It is said as the
// other secrets say it, the key is not called saved, and nothing is tested.
TEST_F(AIModelsModelTest, AnUnlockTurnedDownIsSaidAndTheKeyIsNotCalledSaved) {
    auto model = make();
    for (const KeyTarget& target : {kGemini, kElevenLabs}) {
        SCOPED_TRACE(target.name());
        secrets->setLocked(true);
        EXPECT_EQ(save(*model, target, "key-2"), false);
        EXPECT_FALSE(model->hasKey(target));
        EXPECT_EQ(model->status(target).kind, Kind::notSaved);
        EXPECT_FALSE(model->isTesting(target));
        EXPECT_EQ(model->notice()->message, "The " + target.name() +
                                                " key could not be saved to this computer's keyring, so nothing was "
                                                "stored. The keyring is locked and was not unlocked.");
        ASSERT_TRUE(model->warning(target));
        EXPECT_NE(model->warning(target)->find("Try entering it again. The keyring is locked and was not unlocked."),
                  std::string::npos);
        EXPECT_FALSE(secrets->contains(target.isElevenLabs() ? "nembit.key.elevenlabs" : "ai.gemini.apiKey"));
        secrets->setLocked(false);
    }
    EXPECT_EQ(rig.seen.count(), 0u);
}

// A removal waits in the keyring's queue like a save: the row keeps its key, and says it is removed, or still
// there, only on the keyring's answer.
TEST_F(AIModelsModelTest, ARemovalIsSaidOnlyOnceTheKeyringHasAnswered) {
    ASSERT_TRUE(ai.setKey("sk-o", AIProvider::openai));
    ASSERT_TRUE(stt.setElevenLabsKey("el"));
    auto model = make();
    for (const auto& [target, item] : {std::pair(kOpenAI, "ai.openai.apiKey"), std::pair(kElevenLabs, "nembit.key.elevenlabs")}) {
        SCOPED_TRACE(target.name());
        // The prompt is up for a write made before.
        secrets->holdWrites(true);
        keychain.queueWrite("x", "other");
        ASSERT_TRUE(secrets->waitForHeldWrite());
        const auto said = [&] { return model->notice() ? model->notice()->message : std::string(); };
        const std::string before = said();
        model->removeKey(target);
        rig.main.drain();
        EXPECT_TRUE(model->isSaving(target));
        EXPECT_TRUE(model->hasKey(target));
        EXPECT_TRUE(secrets->contains(item));
        EXPECT_EQ(said(), before);
        secrets->holdWrites(false);
        ASSERT_TRUE(rig.main.drainUntil([&] { return !model->isSaving(target); }));
        EXPECT_FALSE(model->hasKey(target));
        EXPECT_FALSE(secrets->contains(item));
        EXPECT_EQ(model->status(target).kind, Kind::notConfigured);
        EXPECT_EQ(said(), target.name() + " key removed.");
    }

    ASSERT_TRUE(ai.setKey("sk-o", AIProvider::openai));
    secrets->setFailRemoves(true);
    model->removeKey(kOpenAI);
    ASSERT_TRUE(rig.main.drainUntil([&] { return !model->isSaving(kOpenAI); }));
    EXPECT_TRUE(model->hasKey(kOpenAI));
    EXPECT_EQ(model->notice()->message, "The OpenAI key could not be removed from the keyring, so it is still there.");
}

TEST_F(AIModelsModelTest, TheDefaultTagFollowsTheProviderAIWorkWouldUse) {
    std::atomic<int> openAIStatus{200};
    rig.peer.server().Get("/v1/models", [&](const httplib::Request&, httplib::Response& out) {
        out.status = openAIStatus;
        out.set_content(openAIStatus == 200 ? R"({"data":[{"id":"gpt-5"},{"id":"gpt-5-mini"}]})" : "{}",
                        "application/json");
    });
    auto model = make();
    // The only key, tested: it becomes the default.
    ASSERT_EQ(save(*model, kOpenAI, "sk-1"), true);
    ASSERT_TRUE(rig.main.drainUntil([&] { return !model->isTesting(kOpenAI); }));
    EXPECT_EQ(ai.preferredProvider(), AIProvider::openai);
    EXPECT_TRUE(model->isDefault(kOpenAI));
    EXPECT_FALSE(model->offersUseAsDefault(kOpenAI));
    EXPECT_EQ(model->modelChoices(kOpenAI), (std::vector<std::string>{"gpt-5", "gpt-5-mini"}));
    EXPECT_EQ(model->modelChoices(kElevenLabs), (std::vector<std::string>{"scribe_v3", "scribe_v2", "scribe_v1"}));
    EXPECT_TRUE(model->modelChoices(kGemini).empty());

    // A second key tested leaves the default where it is.
    rig.answer("/v1beta/models", 200, R"({"models":[{"name":"models/gemini-2.5-pro","supportedGenerationMethods":["generateContent"]}]})");
    ASSERT_EQ(save(*model, kGemini, "g-1"), true);
    ASSERT_TRUE(rig.main.drainUntil([&] { return !model->isTesting(kGemini); }));
    EXPECT_EQ(ai.preferredProvider(), AIProvider::openai);
    EXPECT_FALSE(model->isDefault(kGemini));

    // The default failing while another works: no row is tagged.
    openAIStatus = 401;
    model->runTest(kOpenAI);
    ASSERT_TRUE(rig.main.drainUntil([&] { return !model->isTesting(kOpenAI); }));
    EXPECT_FALSE(model->isDefault(kOpenAI));
    EXPECT_FALSE(model->isDefault(kGemini));

    model->useAsDefault(AIProvider::gemini);
    EXPECT_TRUE(model->isDefault(kGemini));
    EXPECT_EQ(model->notice()->message, "Gemini is now the default.");
    model->chooseModel(kElevenLabs, "scribe_v1");
    EXPECT_EQ(rig.defaults.string("nembit.elevenLabs.model"), "scribe_v1");
    EXPECT_EQ(model->notice()->message, "ElevenLabs set to scribe_v1.");
}

TEST_F(AIModelsModelTest, TextsNameTheTargetAndTheKeyring) {
    EXPECT_EQ(AIModelsModel::removeTitle(kClaude), "Remove the Claude key?");
    EXPECT_EQ(AIModelsModel::removeMessage(kElevenLabs),
              "The key is deleted from this computer's keyring. ElevenLabs stops working here until a key is added "
              "again. Removing it here does not revoke it with ElevenLabs.");
    EXPECT_EQ(AIModelsModel::sheetTitle(kElevenLabs), "Connect ElevenLabs");
    EXPECT_EQ(AIModelsModel::fieldLabel(kGemini), "Google API key");
    EXPECT_EQ(AIModelsModel::explanation(kElevenLabs),
              "Saved to this computer's keyring and sent only to ElevenLabs. With a key saved, audio goes to "
              "ElevenLabs when ElevenLabs is chosen for transcription.");
    EXPECT_EQ(make()->footer().find("cannot be reached"), std::string::npos);

    KeychainStore unreachable{std::make_shared<MemorySecretBackend>(false), nullptr};
    AIModelsModel without({ai, stt, unreachable, rig.background, rig.main});
    EXPECT_NE(without.footer().find("keyring (its Secret Service) cannot be reached"), std::string::npos);
}

} // namespace
} // namespace nembit
