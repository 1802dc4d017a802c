#pragma once

#include "ai/AIConnectionStatus.h"
#include "ai/AIProvider.h"
#include "base/Signal.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

class AIChatEngine;
class AIServiceAccount;
class KeychainStore;
class UserDefaults;

// The user's own connections to the LLM companies: one key per provider (in
// the keyring), the chosen model and the last model list, a status, the
// preferred provider and the managed AI's company. Main thread only.
class AIConnectionsManager {
public:
    using WriteToKeychain = std::function<bool(std::string_view value, std::string_view account)>;

    // Moves keys older versions kept in the defaults into the keyring, then
    // reads every key, model and list.
    AIConnectionsManager(KeychainStore& keychain, UserDefaults& defaults, AIChatEngine& engine,
                         AIServiceAccount* account);
    ~AIConnectionsManager();
    static AIConnectionsManager& shared();
    // Production wiring gives the manager its account before first use.
    static void setSharedAccount(AIServiceAccount* account);

    const std::map<AIProvider, std::string>& keys() const { return keys_; }
    const std::map<AIProvider, std::string>& models() const { return models_; }
    const std::map<AIProvider, std::vector<std::string>>& availableModels() const { return availableModels_; }
    const std::map<AIProvider, AIConnectionStatus>& status() const { return status_; }
    AIProvider preferredProvider() const { return preferredProvider_; }
    AIProvider planNotesProvider() const { return planNotesProvider_; }

    std::string key(AIProvider provider) const;
    bool hasKey(AIProvider provider) const;
    std::string model(AIProvider provider) const;
    bool isUsable(AIProvider provider) const;
    std::vector<AIProvider> providersWithKeys() const;
    std::optional<AIProvider> usableProvider() const;

    // Trims and stores the key (an empty one deletes it). False when the
    // keyring could not store it: the status says notSaved.
    bool setKey(std::string_view key, AIProvider provider);
    void setModel(std::string_view model, AIProvider provider);
    void setPreferredProvider(AIProvider provider);
    // Gemini stays Gemini; every other company becomes Claude.
    void setPlanNotesProvider(AIProvider provider);
    // Lists the provider's models with the key; `done` gets the final status.
    void testConnection(AIProvider provider, std::function<void(AIConnectionStatus)> done = nullptr);

    static std::vector<AIProvider> managedProviders(const std::optional<std::vector<std::string>>& names);
    static AIProvider effectiveManagedProvider(AIProvider provider,
                                               const std::optional<std::vector<std::string>>& names);

    void setWriteToKeychain(WriteToKeychain write) { writeToKeychain_ = std::move(write); }
    // Why the keyring cannot keep keys in this run, for a key that was not saved.
    std::optional<std::string> keyringProblem() const;

    // Any of the six published fields changed.
    Signal<> changed;

private:
    static std::string availableModelsKey(AIProvider provider);
    void setStatus(AIProvider provider, AIConnectionStatus status);

    KeychainStore& keychain_;
    UserDefaults& defaults_;
    AIChatEngine& engine_;
    AIServiceAccount* account_;
    std::map<AIProvider, std::string> keys_;
    std::map<AIProvider, std::string> models_;
    std::map<AIProvider, std::vector<std::string>> availableModels_;
    std::map<AIProvider, AIConnectionStatus> status_;
    AIProvider preferredProvider_ = AIProvider::claude;
    AIProvider planNotesProvider_ = AIProvider::claude;
    WriteToKeychain writeToKeychain_;
    // Lets a test's completion that arrives after the manager is gone do nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace nembit
