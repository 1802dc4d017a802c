/*
 * Answers the AI layer's questions about the account by asking the account manager each time, so
 * nothing is cached here, and passes its change signal on to observers.
 */
#include "wiring/AccountAIService.h"

#include "account/AccountManager.h"
#include "account/AccountUsage.h"
#include "ai/AIChatEngine.h"
#include "ai/AIConnectionsManager.h"

namespace nembit {

bool AccountAIService::isSignedIn() const { return account_.isSignedIn(); }

std::optional<std::string> AccountAIService::sessionToken() const { return account_.sessionToken(); }

std::string AccountAIService::baseURL() const { return account_.baseURL(); }

std::optional<std::vector<std::string>> AccountAIService::notesProviders() const {
    const auto& usage = account_.usage();
    // Missing usage, or usage without a notes part, gives nullopt, which stays distinct from an
    // empty provider list.
    if (!usage || !usage->notes) return std::nullopt;
    return usage->notes->providers;
}

Connection AccountAIService::observe(std::function<void()> slot) { return account_.changed.connect(std::move(slot)); }

void AccountAIService::installShared() {
    // Static, because both classes are handed its address and may use it after this call returns.
    static AccountAIService service(AccountManager::shared());
    AIChatEngine::setSharedAccount(&service);
    AIConnectionsManager::setSharedAccount(&service);
}

} // namespace nembit
