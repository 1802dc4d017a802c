/*
 * Puts one question twice to a chat engine that reaches the managed service through an account
 * adapter, once signed out and once with a stored session. Signed out, it ends in the sentence
 * about a missing key; signed in, the local peer answers and the request it saw must carry the
 * session token. The engine holds only the adapter, so the sign-in has to reach it from the
 * account through that object.
 */
#include "wiring/ProductionAI.h"

#include "account/AccountManager.h"
#include "account/NembitService.h"
#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/Clock.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/AITestRig.h"

#include <nlohmann/json.hpp>

namespace nembit {
namespace {

TEST(ProductionAI, TheManagedAISpeaksForTheSignedInAccount) {
    test::AIEngineRig rig;
    rig.answer("/chat", 200, R"({"reply":"from the service"})");
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), nullptr};
    FakeClock clock;
    AppSettings settings{rig.defaults, keychain, {}, clock};
    // The slash added here must not survive: the adapter's address is later compared with the
    // peer's address without it.
    NembitService service(rig.peer.baseUrl() + "/", rig.http, rig.background);
    AccountManager account({service, keychain, rig.defaults, settings});
    AccountAIServiceAccount adapter(account);
    AIChatEngine engine({rig.http, rig.background, rig.main, rig.consent, &adapter, nullptr, {}});
    // Recorded before the first question, so the refusal while signed out can't be put down to
    // missing consent.
    rig.consent.record(AIDestination::managed, true);

    AIChatRequest request;
    request.messages = {{AIMessage::Role::user, "Hi"}};
    // Turns the callback into a returned string, the reply or the error's sentence, by running the
    // main executor until either arrives.
    auto ask = [&] {
        std::optional<std::string> outcome;
        engine.chat(request, [&](std::string reply, std::exception_ptr error) {
            outcome = error ? test::sentenceOf(error) : reply;
        });
        EXPECT_TRUE(rig.main.drainUntil([&] { return outcome.has_value(); }));
        return outcome.value_or("");
    };
    EXPECT_FALSE(adapter.isSignedIn());
    EXPECT_EQ(ask(), "No Claude API key. Add one under Settings \u203A AI models.");

    int told = 0;
    auto watch = adapter.observe([&] { ++told; });
    NembitAccount profile;
    profile.id = "u1";
    profile.email = "a@example.com";
    account.storeSession("session-7", profile);
    EXPECT_GT(told, 0);
    EXPECT_TRUE(adapter.isSignedIn());
    EXPECT_EQ(adapter.baseURL(), rig.peer.baseUrl());
    EXPECT_EQ(adapter.notesProviders(), std::nullopt);
    EXPECT_EQ(ask(), "from the service");
    EXPECT_EQ(rig.seen.last().header("Authorization"), "Bearer session-7");
    EXPECT_EQ(nlohmann::json::parse(rig.seen.last().body)["provider"], "claude");
}

} // namespace
} // namespace nembit
