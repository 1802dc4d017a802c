/*
 * Makes the Teams and the custom webhook dispatchers and registers each as the shared one of its
 * kind. Only their addresses are registered, so both are static and remain after the install
 * returns.
 */
#include "wiring/ProductionOutputs.h"

#include "base/Clock.h"
#include "base/Executor.h"
#include "outputs/CustomWebhookDispatcher.h"
#include "outputs/HttpTeamsWebhookDispatcher.h"
#include "platform/http/HttpClient.h"

namespace nembit {

TeamsWebhookDispatcher& productionTeams() {
    static HttpTeamsWebhookDispatcher teams(HttpClient::shared(), Executor::background(), Clock::system());
    return teams;
}

void installProductionOutputs() {
    static CustomWebhookDispatcher webhook(HttpClient::shared(), Executor::background());
    TeamsWebhookDispatcher::installShared(&productionTeams());
    CustomWebhookDispatcher::installShared(&webhook);
}

} // namespace nembit
