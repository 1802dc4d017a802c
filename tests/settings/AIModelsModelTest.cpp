#include "settings/AIModelsModel.h"

#include "ai/AIConnectionsManager.h"
#include "app/KeychainStore.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/AITestRig.h"
#include "support/FakeTranscriptionAccess.h"
#include "transcription/CloudSTTEngine.h"

#include <gtest/gtest.h>

#include <condition_variable>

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
    EXPECT_FALSE(model->saveAndTest(kElevenLabs, " el-2 \n"));
    EXPECT_FALSE(model->hasKey(kElevenLabs));
    EXPECT_EQ(model->status(kElevenLabs).kind, Kind::notSaved);
    EXPECT_EQ(model->notice()->message,
              "The ElevenLabs key could not be saved to this computer's keyring, so nothing was stored.");
    EXPECT_EQ(model->warning(kElevenLabs)->rfind("This key was not saved to the keyring", 0), 0u);

    secrets->setFailWrites(false);
    eleven.status = 401;
    eleven.body = R"({"detail":"invalid key"})";
    ASSERT_TRUE(model->saveAndTest(kElevenLabs, " el-2 \n"));
    EXPECT_EQ(keychain.read("nembit.key.elevenlabs"), "el-2");
    ASSERT_TRUE(rig.main.drainUntil([&] { return !model->isTesting(kElevenLabs); }));
    EXPECT_EQ(model->status(kElevenLabs).kind, Kind::failed);
    EXPECT_EQ(model->notice()->kind, Toast::Kind::failure);
    EXPECT_EQ(model->warning(kElevenLabs), model->notice()->message);
    EXPECT_EQ(model->notice()->message.rfind("Cloud transcription failed (HTTP 401): ", 0), 0u);

    model->removeKey(kElevenLabs);
    EXPECT_FALSE(secrets->contains("nembit.key.elevenlabs"));
    EXPECT_EQ(model->status(kElevenLabs).kind, Kind::notConfigured);
    EXPECT_EQ(model->notice()->message, "ElevenLabs key removed.");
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
    ASSERT_TRUE(model->saveAndTest(kOpenAI, "sk-1"));
    ASSERT_TRUE(rig.main.drainUntil([&] { return !model->isTesting(kOpenAI); }));
    EXPECT_EQ(ai.preferredProvider(), AIProvider::openai);
    EXPECT_TRUE(model->isDefault(kOpenAI));
    EXPECT_FALSE(model->offersUseAsDefault(kOpenAI));
    EXPECT_EQ(model->modelChoices(kOpenAI), (std::vector<std::string>{"gpt-5", "gpt-5-mini"}));
    EXPECT_EQ(model->modelChoices(kElevenLabs), (std::vector<std::string>{"scribe_v3", "scribe_v2", "scribe_v1"}));
    EXPECT_TRUE(model->modelChoices(kGemini).empty());

    // A second key tested leaves the default where it is.
    rig.answer("/v1beta/models", 200, R"({"models":[{"name":"models/gemini-2.5-pro","supportedGenerationMethods":["generateContent"]}]})");
    ASSERT_TRUE(model->saveAndTest(kGemini, "g-1"));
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
