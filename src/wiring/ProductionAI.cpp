/*
 * Answers the AI layer's questions about the signed-in account, asking the account manager anew on
 * each call. The chat engine and the connections manager are handed the same adapter object, so
 * both see one account.
 */
#include "wiring/ProductionAI.h"

#include "account/AccountManager.h"
#include "ai/AIChatEngine.h"
#include "ai/AIConnectionsManager.h"

namespace nembit {

bool AccountAIServiceAccount::isSignedIn() const { return account_.isSignedIn(); }

std::optional<std::string> AccountAIServiceAccount::sessionToken() const { return account_.sessionToken(); }

std::string AccountAIServiceAccount::baseURL() const {
    // A standard exception from the account manager becomes an empty address instead of reaching
    // the caller.
    try {
        return account_.baseURL();
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<std::vector<std::string>> AccountAIServiceAccount::notesProviders() const {
    const auto& usage = account_.usage();
    // No value means the usage or its notes part is not there; a list that is present but empty is
    // passed on as an empty list.
    if (!usage || !usage->notes) return std::nullopt;
    return usage->notes->providers;
}

Connection AccountAIServiceAccount::observe(std::function<void()> slot) { return account_.changed.connect(std::move(slot)); }

AIServiceAccount* productionAIServiceAccount() {
    static AccountAIServiceAccount account(AccountManager::shared());
    return &account;
}

void installProductionAI() {
    AIChatEngine::setSharedAccount(productionAIServiceAccount());
    AIConnectionsManager::setSharedAccount(productionAIServiceAccount());
}

} // namespace nembit
