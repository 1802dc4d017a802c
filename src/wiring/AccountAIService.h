#pragma once

#include "ai/AIServiceAccount.h"

namespace nembit {

class AccountManager;

// The account with the Nembit service as the AI layer sees it, for the managed AI.
class AccountAIService final : public AIServiceAccount {
public:
    explicit AccountAIService(AccountManager& account) : account_(account) {}

    bool isSignedIn() const override;
    std::optional<std::string> sessionToken() const override;
    std::string baseURL() const override;
    std::optional<std::vector<std::string>> notesProviders() const override;
    Connection observe(std::function<void()> slot) override;

    // Gives the chat engine and the AI connections the account; before either is first used.
    static void installShared();

private:
    AccountManager& account_;
};

} // namespace nembit
