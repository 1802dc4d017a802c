#pragma once

#include "ai/AIConnectionStatus.h"
#include "ai/AIProvider.h"
#include "base/Signal.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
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
    // keyring could not store it: the status says notSaved. Waits for the
    // keyring and its unlock prompt: the window saves with saveKey.
    bool setKey(std::string_view key, AIProvider provider);
    // The same on the keyring's own queue: returns at once, and the key and
    // status change as setKey's once the keyring has answered, then `done` is
    // told whether it stored the key (on the main thread). Only the answer to
    // the provider's last save changes them.
    void saveKey(std::string_view key, AIProvider provider, std::function<void(bool stored)> done = {});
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
    // Why the keyring did not keep the provider's last key: its unlock turned
    // down, or no keyring in this run.
    std::optional<std::string> keyringProblem(AIProvider provider) const;

    // Any of the six published fields changed.
    Signal<> changed;

private:
    static std::string availableModelsKey(AIProvider provider);
    void setStatus(AIProvider provider, AIConnectionStatus status);
    // The key and status after the keyring's answer to its write.
    bool applyWrite(const std::string& trimmedKey, AIProvider provider, bool stored);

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
    // The number of each provider's last save, and the providers whose last key the user did not unlock for.
    std::map<AIProvider, std::uint64_t> saves_;
    std::uint64_t saveCount_ = 0;
    std::map<AIProvider, bool> declined_;
    // Ends a write waiting on the unlock prompt when the manager goes.
    std::stop_source keyringStop_;
    // Lets a test's completion that arrives after the manager is gone do nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace nembit
