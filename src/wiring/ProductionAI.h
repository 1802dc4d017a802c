#pragma once

#include "ai/AIServiceAccount.h"

namespace nembit {

class AccountManager;

// The signed-in account as the AI layer sees it.
class AccountAIServiceAccount final : public AIServiceAccount {
public:
    explicit AccountAIServiceAccount(AccountManager& account) : account_(account) {}

    bool isSignedIn() const override;
    std::optional<std::string> sessionToken() const override;
    // Empty when the build names no service host; the managed chat then says
    // the address is not valid.
    std::string baseURL() const override;
    std::optional<std::vector<std::string>> notesProviders() const override;
    Connection observe(std::function<void()> slot) override;

private:
    AccountManager& account_;
};

// The production account for the AI layer, made on first use.
AIServiceAccount* productionAIServiceAccount();

// Gives the shared chat engine and connections manager the account before
// their first use.
void installProductionAI();

} // namespace nembit
