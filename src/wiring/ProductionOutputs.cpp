#include "wiring/ProductionOutputs.h"

#include "account/ConnectionsManager.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "outputs/CustomWebhookDispatcher.h"
#include "outputs/HttpTeamsWebhookDispatcher.h"
#include "platform/http/HttpClient.h"

namespace nembit {

void installProductionOutputs() {
    static HttpTeamsWebhookDispatcher teams(HttpClient::shared(), Executor::background(), Clock::system());
    static CustomWebhookDispatcher webhook(HttpClient::shared(), Executor::background());
    TeamsWebhookDispatcher::installShared(&teams);
    // The Teams connection's test card goes through the same dispatcher.
    ConnectionsManager::installTeamsDispatcher(&teams);
    CustomWebhookDispatcher::installShared(&webhook);
}

} // namespace nembit
