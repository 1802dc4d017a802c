/*
 * Installs the production dispatchers, then gives each a plain http address on loopback and
 * expects its own error type back. The Teams one is also checked by class, while the custom
 * webhook one is known by its refusal alone.
 */
#include "wiring/ProductionOutputs.h"

#include "outputs/CustomWebhookDispatcher.h"
#include "outputs/CustomWebhookError.h"
#include "outputs/HttpTeamsWebhookDispatcher.h"
#include "outputs/TeamsDispatchError.h"
#include "support/ExportFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

// `start` gets the completion callback and hands it to a send; the error comes back through that
// callback, not as a throw from the call, so it is kept and rethrown here to test its type.
template <typename E>
void expectRefused(const std::function<void(std::function<void(std::exception_ptr)>)>& start) {
    test::ManualMain main;
    std::exception_ptr error;
    bool finished = false;
    start([&](std::exception_ptr e) {
        error = e;
        finished = true;
    });
    // Leaves the helper when no completion comes, so the rethrow never runs on an error that was
    // not delivered.
    ASSERT_TRUE(main.executor().drainUntil([&] { return finished; }));
    EXPECT_THROW(std::rethrow_exception(error), E);
}

// The app's dispatchers are the real ones: they check addresses before any
// traffic, so these refusals never reach the network.
TEST(ProductionOutputsTest, InstallsTheHttpDispatchers) {
    installProductionOutputs();
    EXPECT_NE(dynamic_cast<HttpTeamsWebhookDispatcher*>(&TeamsWebhookDispatcher::shared()), nullptr);
    expectRefused<TeamsDispatchError>([](auto done) {
        TeamsWebhookDispatcher::shared().send(test::exportFixture(), "http://127.0.0.1:9/webhookb2/x", done);
    });
    expectRefused<CustomWebhookError>([](auto done) {
        CustomWebhookDispatcher::shared().send(test::exportFixture(), "http://127.0.0.1:9/hook", done);
    });
}

} // namespace
} // namespace nembit
