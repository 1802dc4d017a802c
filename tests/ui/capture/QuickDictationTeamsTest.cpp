#include "ui/capture/QuickDictationView.h"

#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "capture/QuickDictationModel.h"
#include "outputs/HttpTeamsWebhookDispatcher.h"
#include "platform/qt/QtMainExecutor.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/QtTestApp.h"
#include "support/TeamsStandIn.h"

#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>


namespace nembit {
namespace {

// The dictation window's model as the app builds it, sending to a Teams
// stand-in through the app's own dispatcher.
TEST(QuickDictationTeamsTest, SendToTeamsPostsTheTextAsACard) {
    test::qtTestApp();
    QtMainExecutor::install();
    // Each object below is handed to later ones, so the order of declaration keeps it alive until
    // its users are gone.
    test::TeamsStandIn peer;
    HttpClient http{peer.clientOptions()};
    FakeClock clock{Date::fromUnixSeconds(1772616600)};
    HttpTeamsWebhookDispatcher teams{http, Executor::background(), clock};
    UserDefaults defaults{std::filesystem::path()};
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), nullptr};
    AppSettings settings{defaults, keychain, [] { return std::vector<std::string>{}; }, clock};
    settings.setTeamsWebhookUrl(test::TeamsStandIn::url());

    auto model = QuickDictationView::makeModel([&]() -> AppSettings& { return settings; }, &teams);
    model->editText("Call the supplier about the delay.");
    ASSERT_TRUE(model->canSendToTeams());
    model->sendToTeams();
    // The wait runs the event loop, which lets a result from the background executor reach the
    // model on the main thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->teamsStatus().has_value(); }));
    EXPECT_EQ(model->teamsStatus()->message, "Sent to Teams.");
    const auto bodies = peer.bodies();
    ASSERT_EQ(bodies.size(), 1u);
    const auto card = nlohmann::json::parse(bodies[0])["attachments"][0]["content"]["body"];
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the heading open.
    EXPECT_EQ(card[0]["text"].get<std::string>().rfind("Dictation, ", 0), 0u);
    EXPECT_EQ(card[1]["text"].get<std::string>().rfind("Notes from nembit \u00B7 Quick dictation \u00B7 ", 0), 0u);
    EXPECT_EQ(card[2]["text"], "Call the supplier about the delay.");
}

} // namespace
} // namespace nembit
