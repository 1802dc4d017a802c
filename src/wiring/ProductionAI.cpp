#include "wiring/ProductionAI.h"

#include "ai/AIChatEngine.h"
#include "ai/AIConnectionsManager.h"

namespace nembit {

AIServiceAccount* productionAIServiceAccount() { return nullptr; }

void installProductionAI() {
    AIChatEngine::setSharedAccount(productionAIServiceAccount());
    AIConnectionsManager::setSharedAccount(productionAIServiceAccount());
}

} // namespace nembit
