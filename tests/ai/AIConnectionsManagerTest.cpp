/*
 * Checks how a connections manager stores provider keys, tests them against a server, picks models
 * and chooses which provider to use. Keys travel through a KeychainStore to an in-memory secret
 * backend, while models and choices sit in the rig's defaults, so a test can seed or inspect
 * either side directly. Connection tests and queued key saves answer through callbacks that arrive
 * as the rig's main queue is drained, so a test must pump that queue before it looks at a result.
 * The last tests cover the static rules for managed providers and the list of destinations in use.
 */
#include "ai/AIConnectionsManager.h"
#include "ai/AIDestinationsInUse.h"
#include "app/KeychainStore.h"
#include "app/TranscriptionEngineMode.h"
#include "platform/secrets/MemorySecretBackend.h"

#include "support/AITestRig.h"
#include "support/TestEnvironment.h"

#include <condition_variable>

namespace nembit {
namespace {

using test::AIEngineRig;

// The manager is built inside each test body and not here, so defaults and secrets can be seeded
// before it starts, and it is destroyed before the rig and keychain it works with.
class AIConnectionsManagerTest : public ::testing::Test {
protected:
    AIEngineRig rig;
    // Must be declared before keychain, whose initializer uses it. Sharing the pointer lets a test
    // read, lock or hold the very backend the keychain writes to.
    std::shared_ptr<MemorySecretBackend> secrets = std::make_shared<MemorySecretBackend>();
    KeychainStore keychain{secrets, nullptr};

    std::unique_ptr<AIConnectionsManager> makeManager() {
        return std::make_unique<AIConnectionsManager>(keychain, rig.defaults, rig.engine, &rig.account);
    }
    // Turns the callback into a return value by pumping rig.main until the status arrives. If none
    // comes, the expectation fails and a default status is returned, so the caller's own checks
    // still run. It suits only managers built on this fixture's rig.
    AIConnectionStatus test(AIConnectionsManager& manager, AIProvider provider) {
        std::optional<AIConnectionStatus> status;
        manager.testConnection(provider, [&](AIConnectionStatus s) { status = s; });
        EXPECT_TRUE(rig.main.drainUntil([&] { return status.has_value(); }));
        return status.value_or(AIConnectionStatus{});
    }
};

TEST_F(AIConnectionsManagerTest, StartsFromTheKeyringAndTheDefaults) {
    keychain.write("sk-claude", "ai.claude.apiKey");
    rig.defaults.setString("openAIApiKey", "  sk-old-openai\n"); // an older version's key
    rig.defaults.setString("geminiApiKey", "   ");                 // blank: stays where it is
    // The stored spelling is "openai", so this capitalised value is not recognised and the
    // preferred provider falls back to claude.
    rig.defaults.setString("ai.preferredProvider", "OpenAI");
    // Spelled correctly, yet openai is not accepted for plan notes, so this too ends as claude.
    rig.defaults.setString("ai.planNotesProvider", "openai");
    rig.defaults.setString("ai.gemini.model", "");
    rig.defaults.setStringArray("ai.claude.availableModels", {"c-1", "c-2"});
    const auto manager = makeManager();

    EXPECT_EQ(manager->key(AIProvider::claude), "sk-claude");
    EXPECT_EQ(manager->key(AIProvider::openai), "sk-old-openai");
    // The key found in the defaults is trimmed, written to the keyring and then removed from the
    // defaults, so it ends up in one place only.
    EXPECT_EQ(keychain.read("ai.openai.apiKey"), "sk-old-openai");
    EXPECT_FALSE(rig.defaults.contains("openAIApiKey"));
    EXPECT_TRUE(rig.defaults.contains("geminiApiKey"));
    EXPECT_EQ(manager->preferredProvider(), AIProvider::claude);
    EXPECT_EQ(manager->planNotesProvider(), AIProvider::claude);
    // models() gives the stored value even when it is empty, while model() puts the provider's
    // default in its place. Code that needs a name to send should therefore ask model().
    EXPECT_EQ(manager->models().at(AIProvider::gemini), "");
    EXPECT_EQ(manager->model(AIProvider::gemini), "gemini-3.8-flash");
    EXPECT_EQ(manager->model(AIProvider::openai), "gpt-4o");
    EXPECT_EQ(manager->availableModels().at(AIProvider::claude), (std::vector<std::string>{"c-1", "c-2"}));
    EXPECT_EQ(manager->status().at(AIProvider::claude), AIConnectionStatus::untested());
    EXPECT_EQ(manager->status().at(AIProvider::gemini), AIConnectionStatus::notConfigured());
}

TEST_F(AIConnectionsManagerTest, KeysGoToTheKeyringAndABlankOneRemovesIt) {
    const auto manager = makeManager();
    EXPECT_TRUE(manager->setKey("  sk-new \n", AIProvider::gemini));
    EXPECT_EQ(keychain.read("ai.gemini.apiKey"), "sk-new");
    EXPECT_EQ(manager->key(AIProvider::gemini), "sk-new");
    EXPECT_EQ(manager->status().at(AIProvider::gemini), AIConnectionStatus::untested());
    EXPECT_FALSE(rig.defaults.contains("ai.gemini.apiKey")); // never in the defaults file

    // Written behind the manager's back, so that the check below proves that removing the key
    // clears the stored list as well as the one in memory.
    rig.defaults.setStringArray("ai.gemini.availableModels", {"g-1"});
    manager->setModel("g-1", AIProvider::gemini);
    EXPECT_TRUE(manager->setKey(" \n ", AIProvider::gemini));
    EXPECT_FALSE(secrets->contains("ai.gemini.apiKey"));
    EXPECT_EQ(manager->status().at(AIProvider::gemini), AIConnectionStatus::notConfigured());
    EXPECT_TRUE(manager->availableModels().at(AIProvider::gemini).empty());
    EXPECT_EQ(rig.defaults.stringArray("ai.gemini.availableModels"), std::vector<std::string>{});
    // Removing a key drops the model list but keeps the chosen model, so the choice is still there
    // if a key is entered again.
    EXPECT_EQ(manager->model(AIProvider::gemini), "g-1");

    // The keyring refuses: the status says so and the old key stays in use.
    manager->setKey("sk-kept", AIProvider::openai);
    secrets->setFailWrites(true);
    EXPECT_FALSE(manager->setKey("sk-lost", AIProvider::openai));
    EXPECT_EQ(manager->status().at(AIProvider::openai), AIConnectionStatus::notSaved());
    EXPECT_EQ(manager->key(AIProvider::openai), "sk-kept");
}

// Mended: a key saved from the window waited on the keyring and its unlock prompt. Saved on the keyring's queue,
// the key and status change only on the keyring's answer, the last save of a provider's key wins, and an unlock
// turned down is said as such.
TEST_F(AIConnectionsManagerTest, AKeySavedOnTheKeyringsQueueTakesEffectOnItsAnswer) {
    // The name before :: is looked up among namespaces and types only, so the fixture's test()
    // method does not get in the way. Being declared before the manager, this object outlives it.
    test::ManualMain keyringAnswers{rig.main};
    const auto manager = makeManager();
    ASSERT_TRUE(manager->setKey("sk-old", AIProvider::claude));
    std::vector<bool> told;
    const auto tell = [&](bool stored) { told.push_back(stored); };
    secrets->holdWrites(true);
    manager->saveKey(" sk-1 ", AIProvider::claude, tell);
    // Makes sure the first write has reached the backend and is stuck there, so the next two saves
    // really are made while one is pending.
    ASSERT_TRUE(secrets->waitForHeldWrite()) << "the write waits on the prompt";
    manager->saveKey("sk-2", AIProvider::claude, tell);
    manager->saveKey("sk-3", AIProvider::claude, tell);
    // Gives any early answer its chance to arrive; without this, the empty list below would prove
    // nothing.
    rig.main.drain();
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(manager->key(AIProvider::claude), "sk-old");
    EXPECT_EQ(manager->status().at(AIProvider::claude), AIConnectionStatus::untested());

    secrets->holdWrites(false);
    ASSERT_TRUE(rig.main.drainUntil([&] { return told.size() == 3; }));
    // Saves overtaken by a later one still report success: sk-1 and sk-2 both get true although
    // sk-3 is the key that remains.
    EXPECT_EQ(told, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(manager->key(AIProvider::claude), "sk-3");
    EXPECT_EQ(secrets->read("ai.claude.apiKey"), "sk-3");

    // A locked keyring turns the write down, so sk-4 is dropped and sk-3 stays in use. The problem
    // text is kept per provider, which is why gemini has none.
    secrets->setLocked(true);
    told.clear();
    manager->saveKey("sk-4", AIProvider::claude, tell);
    ASSERT_TRUE(rig.main.drainUntil([&] { return !told.empty(); }));
    EXPECT_EQ(told, std::vector<bool>{false});
    EXPECT_EQ(manager->key(AIProvider::claude), "sk-3");
    EXPECT_EQ(manager->status().at(AIProvider::claude), AIConnectionStatus::notSaved());
    EXPECT_EQ(manager->keyringProblem(AIProvider::claude), std::string(KeychainStore::declinedSentence));
    EXPECT_EQ(manager->keyringProblem(AIProvider::gemini), std::nullopt);
}

TEST_F(AIConnectionsManagerTest, ChoosingTheProviderToUse) {
    const auto manager = makeManager();
    EXPECT_FALSE(manager->usableProvider());
    rig.account.signedIn = true;
    rig.account.token = "t";
    manager->setPreferredProvider(AIProvider::gemini);
    EXPECT_EQ(rig.defaults.string("ai.preferredProvider"), "gemini");
    EXPECT_EQ(manager->usableProvider(), AIProvider::gemini); // through the managed AI
    EXPECT_EQ(manager->key(AIProvider::gemini), "");

    // Every provider now has a key, so the choices below no longer hang on the managed account
    // alone.
    for (auto p : aiProvider::allCases) manager->setKey("k", p);
    manager->setPreferredProvider(AIProvider::openai);
    EXPECT_EQ(manager->providersWithKeys(), (std::vector<AIProvider>{AIProvider::openai, AIProvider::claude, AIProvider::gemini}));

    // A failed test keeps a provider from being chosen; nothing else does.
    rig.answer("/v1beta/models", 401, "{}");
    manager->setPreferredProvider(AIProvider::gemini);
    EXPECT_EQ(test(*manager, AIProvider::gemini).kind, AIConnectionStatus::Kind::failed);
    EXPECT_EQ(manager->status().at(AIProvider::gemini).message, "Gemini rejected the API key (HTTP 401).");
    // The preferred gemini has just failed, and the choice falls to claude even though openai
    // holds an untested key as well.
    EXPECT_EQ(manager->usableProvider(), AIProvider::claude);

    // An openai choice for plan notes is ignored and leaves claude in place, the same rule that
    // applies to a stored value at start.
    manager->setPlanNotesProvider(AIProvider::openai);
    EXPECT_EQ(manager->planNotesProvider(), AIProvider::claude);
    manager->setPlanNotesProvider(AIProvider::gemini);
    EXPECT_EQ(rig.defaults.string("ai.planNotesProvider"), "gemini");
}

TEST_F(AIConnectionsManagerTest, AConnectionTestBringsTheModelsAndPicksOne) {
    const auto manager = makeManager();
    EXPECT_EQ(test(*manager, AIProvider::openai), AIConnectionStatus::notConfigured());
    // Without a key the test ends before any request is sent.
    EXPECT_EQ(rig.seen.count(), 0u);

    rig.answer("/v1/models", 200, R"({"data":[{"id":"gpt-4o-mini"},{"id":"gpt-4o-2025"},{"id":"o1"}]})");
    manager->setKey("sk-o", AIProvider::openai);
    std::vector<AIConnectionStatus::Kind> seenKinds;
    // Connected after setKey, so the first kind recorded comes from the connection test and not
    // from saving the key.
    auto watch = manager->changed.connect([&] { seenKinds.push_back(manager->status().at(AIProvider::openai).kind); });
    EXPECT_EQ(test(*manager, AIProvider::openai), AIConnectionStatus::connected(3));
    EXPECT_EQ(seenKinds.front(), AIConnectionStatus::Kind::testing);
    // The list is sorted before the search. In the server's order gpt-4o-mini would be found
    // first; sorted, gpt-4o-2025 precedes it because '2' sorts before 'm'. The default gpt-4o is
    // not in the list itself, so a replacement is needed.
    EXPECT_EQ(manager->model(AIProvider::openai), "gpt-4o-2025"); // the first id holding "gpt-4o"
    EXPECT_EQ(rig.defaults.string("ai.openai.model"), "gpt-4o-2025");
    EXPECT_EQ(rig.defaults.stringArray("ai.openai.availableModels"),
              (std::vector<std::string>{"gpt-4o-2025", "gpt-4o-mini", "o1"}));
    EXPECT_EQ(rig.seen.last().header("Authorization"), "Bearer sk-o");
}

TEST_F(AIConnectionsManagerTest, AnEmptyListOrNoMatchKeepsOrReplacesTheModel) {
    rig.answer("/v1/models", 200, R"({"data":[]})");
    const auto manager = makeManager();
    manager->setKey("k", AIProvider::claude);
    manager->setModel("mine", AIProvider::claude);
    // An empty list still counts as a connection, with zero models, and gives no reason to replace
    // the chosen model.
    EXPECT_EQ(test(*manager, AIProvider::claude), AIConnectionStatus::connected(0));
    EXPECT_EQ(manager->model(AIProvider::claude), "mine");

    // A second rig brings fresh defaults, so "mine" is unknown here, while the shared keychain
    // still supplies the claude key. With no matching id, the first in sorted order is taken:
    // a-model, though the server lists z-model first.
    AIEngineRig other;
    other.answer("/v1/models", 200, R"({"data":[{"id":"z-model"},{"id":"a-model"}]})");
    AIConnectionsManager second(keychain, other.defaults, other.engine, nullptr);
    std::optional<AIConnectionStatus> status;
    second.testConnection(AIProvider::claude, [&](AIConnectionStatus s) { status = s; });
    // Answers for this manager arrive on the other rig's queue, so the fixture's helper, which
    // drains rig.main, cannot be used.
    ASSERT_TRUE(other.main.drainUntil([&] { return status.has_value(); }));
    EXPECT_EQ(second.model(AIProvider::claude), "a-model");
}

TEST_F(AIConnectionsManagerTest, ATestOfAReplacedKeyLeavesTheNewKeysStatusAlone) {
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    // Holds the reply until the key has been replaced, so the 401 can only come back after the
    // change. The predicate also covers a request that arrives after release is set: it does not
    // wait at all.
    rig.peer.server().Get("/v1/models", [&](const httplib::Request&, httplib::Response& out) {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return release; });
        out.status = 401;
        out.set_content("{}", "application/json");
    });
    const auto manager = makeManager();
    manager->setKey("old-key", AIProvider::claude);
    std::optional<AIConnectionStatus> result;
    manager->testConnection(AIProvider::claude, [&](AIConnectionStatus s) { result = s; });
    manager->setKey("new-key", AIProvider::claude);
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(rig.main.drainUntil([&] { return result.has_value(); }));
    EXPECT_EQ(manager->status().at(AIProvider::claude), AIConnectionStatus::untested());
    // The callback gets the new key's status and not the 401 earned by the old one, so a caller
    // never shows a failure for a key that was not tested.
    EXPECT_EQ(*result, AIConnectionStatus::untested());
}

TEST_F(AIConnectionsManagerTest, TheManagedAIsCompanies) {
    using V = std::vector<std::string>;
    using P = std::vector<AIProvider>;
    EXPECT_EQ(AIConnectionsManager::managedProviders(std::nullopt), P{AIProvider::claude});
    EXPECT_EQ(AIConnectionsManager::managedProviders(V{"gemini"}), P{AIProvider::gemini});
    // A list naming no provider the managed AI can use is treated like no list at all and gives
    // claude.
    EXPECT_EQ(AIConnectionsManager::managedProviders(V{"openai"}), P{AIProvider::claude});
    // The result has a fixed order, claude first, whatever the order of the input. The extra
    // parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(AIConnectionsManager::managedProviders(V{"gemini", "claude"}), (P{AIProvider::claude, AIProvider::gemini}));
    EXPECT_EQ(AIConnectionsManager::effectiveManagedProvider(AIProvider::gemini, V{"claude"}), AIProvider::claude);
    // Claude stays claude even when only gemini is listed; in these cases gemini results only when
    // it is both asked for and listed.
    EXPECT_EQ(AIConnectionsManager::effectiveManagedProvider(AIProvider::claude, V{"gemini"}), AIProvider::claude);
    EXPECT_EQ(AIConnectionsManager::effectiveManagedProvider(AIProvider::gemini, V{"gemini"}), AIProvider::gemini);
}

TEST_F(AIConnectionsManagerTest, DestinationsInUseAreAllowedAndActuallyUsed) {
    const auto manager = makeManager();
    const std::string openAIEngine(transcriptionEngineMode::rawValue(TranscriptionEngineMode::openAI));
    // With every consent granted, the empty result below can only come from nothing being used.
    for (auto d : aiDestination::allCases) rig.consent.record(d, true);
    // Nothing would be used: on this computer, no keys, signed out.
    EXPECT_TRUE(AIDestinationsInUse::current(rig.consent, *manager, {"", false, false}).empty());

    manager->setKey("k", AIProvider::openai);
    manager->setKey("k", AIProvider::claude);
    manager->setKey("k", AIProvider::gemini);
    rig.consent.record(AIDestination::openai, false);
    rig.consent.record(AIDestination::gemini, false);
    // Consent and use must both hold. The openai and gemini keys are set but their consent is
    // withdrawn, so both drop out; openAIAudio has a consent of its own and follows the chosen
    // engine; managed appears because the last value is true.
    EXPECT_EQ(AIDestinationsInUse::current(rig.consent, *manager, {openAIEngine, false, true}),
              (std::vector<AIDestination>{AIDestination::openAIAudio, AIDestination::claude, AIDestination::managed}));
    const std::string elevenLabs(transcriptionEngineMode::rawValue(TranscriptionEngineMode::elevenLabs));
    // Another engine removes openAIAudio, and false as the last value removes managed, which
    // leaves claude on the strength of its key and consent.
    EXPECT_EQ(AIDestinationsInUse::current(rig.consent, *manager, {elevenLabs, false, false}),
              std::vector<AIDestination>{AIDestination::claude});
}

} // namespace
} // namespace nembit
