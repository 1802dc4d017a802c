/*
 * Loads each provider's key, model, model list and status into maps at construction and answers
 * queries from those maps afterwards. Setters update the map and the stored copy together, then
 * fire changed. Keys reach the keyring by two routes, setKey waiting and saveKey queued, and both
 * end in applyWrite, so a key enters memory only once it is stored. testConnection runs the stored
 * key through the engine and turns the answer into a model list, sometimes a new model, and a
 * status. Late answers are filtered by a save number, by the tested key and by a shared alive
 * flag.
 */
#include "ai/AIConnectionsManager.h"

#include "ai/AIChatEngine.h"
#include "ai/AIServiceAccount.h"
#include "app/KeychainStore.h"
#include "base/Error.h"
#include "base/Text.h"
#include "base/UserDefaults.h"

#include <algorithm>

namespace nembit {

namespace {

// Holds the pointer that setSharedAccount fills and shared() reads when it builds the manager. It
// does not own the account, which must outlive that manager.
AIServiceAccount*& sharedAccount() {
    static AIServiceAccount* account = nullptr;
    return account;
}

} // namespace

AIConnectionsManager::AIConnectionsManager(KeychainStore& keychain, UserDefaults& defaults, AIChatEngine& engine,
                                           AIServiceAccount* account)
    : keychain_(keychain), defaults_(defaults), engine_(engine), account_(account) {
    // Only setKey goes through this replaceable function; saveKey queues on the keychain directly.
    writeToKeychain_ = [&keychain](std::string_view value, std::string_view name) { return keychain.write(value, name); };
    preferredProvider_ = aiProvider::fromRawValue(defaults_.string("ai.preferredProvider").value_or(""))
                             .value_or(AIProvider::claude);
    // Any stored value but gemini, including none at all, reads as Claude.
    planNotesProvider_ =
        defaults_.string("ai.planNotesProvider") == "gemini" ? AIProvider::gemini : AIProvider::claude;
    for (auto provider : aiProvider::allCases) {
        const std::string account = aiProvider::keychainAccount(provider);
        // A failed move leaves the old entry for the next start.
        keychain.migrateFromDefaults(aiProvider::legacyDefaultsKey(provider), account, defaults_);
        // The read comes after the move, so a key just carried over is picked up in the same
        // start.
        keys_[provider] = keychain.read(account).value_or("");
        models_[provider] = defaults_.string(aiProvider::modelDefaultsKey(provider))
                                .value_or(std::string(aiProvider::defaultModel(provider)));
        availableModels_[provider] = defaults_.stringArray(availableModelsKey(provider)).value_or(std::vector<std::string>{});
        // Test results are not kept between runs: a stored key starts as untested, whatever its
        // last test said.
        status_[provider] = keys_[provider].empty() ? AIConnectionStatus::notConfigured() : AIConnectionStatus::untested();
    }
}

// The flag is cleared before the stop is requested, so an answer that the stop brings about finds
// the manager gone and touches none of its members.
AIConnectionsManager::~AIConnectionsManager() {
    *alive_ = false;
    keyringStop_.request_stop();
}

AIConnectionsManager& AIConnectionsManager::shared() {
    // Built on the first call, which is the one time the account pointer is read. A
    // setSharedAccount after that does not reach this manager.
    static AIConnectionsManager manager(KeychainStore::shared(), UserDefaults::standard(), AIChatEngine::shared(),
                                        sharedAccount());
    return manager;
}

void AIConnectionsManager::setSharedAccount(AIServiceAccount* account) { sharedAccount() = account; }

// Builds the defaults entry for a provider's model list; a raw value of gemini gives
// ai.gemini.availableModels.
std::string AIConnectionsManager::availableModelsKey(AIProvider provider) {
    return "ai." + std::string(aiProvider::rawValue(provider)) + ".availableModels";
}

std::string AIConnectionsManager::key(AIProvider provider) const {
    const auto it = keys_.find(provider);
    return it == keys_.end() ? std::string() : it->second;
}

bool AIConnectionsManager::hasKey(AIProvider provider) const { return !key(provider).empty(); }

// A blank stored name counts as no choice, so setting an empty model brings back the provider's
// default.
std::string AIConnectionsManager::model(AIProvider provider) const {
    const auto it = models_.find(provider);
    if (it != models_.end() && !it->second.empty()) return it->second;
    return std::string(aiProvider::defaultModel(provider));
}

// Only a failed test rules a key out. Untested, testing and notSaved still count as usable,
// because after a failed save the earlier key stays in place.
bool AIConnectionsManager::isUsable(AIProvider provider) const {
    if (!hasKey(provider)) return false;
    const auto it = status_.find(provider);
    return it == status_.end() || it->second.kind != AIConnectionStatus::Kind::failed;
}

std::vector<AIProvider> AIConnectionsManager::providersWithKeys() const {
    std::vector<AIProvider> list;
    for (auto provider : aiProvider::allCases)
        if (hasKey(provider)) list.push_back(provider);
    // Moves the preferred provider to the front and keeps the rest in their order: with A, B, C
    // and C preferred, the list becomes C, A, B.
    std::stable_partition(list.begin(), list.end(), [this](AIProvider p) { return p == preferredProvider_; });
    return list;
}

// Tries the preferred provider's own key, then the first other usable key, then the signed-in
// account. Nothing comes back when all three fail.
std::optional<AIProvider> AIConnectionsManager::usableProvider() const {
    if (isUsable(preferredProvider_)) return preferredProvider_;
    for (auto provider : aiProvider::allCases)
        if (isUsable(provider)) return provider;
    // Signed in, the managed AI writes for the preferred provider.
    if (account_ && account_->isSignedIn()) return preferredProvider_;
    return std::nullopt;
}

// Status changes after construction pass through here, so listeners hear of each one.
void AIConnectionsManager::setStatus(AIProvider provider, AIConnectionStatus status) {
    status_[provider] = std::move(status);
    changed();
}

bool AIConnectionsManager::setKey(std::string_view key, AIProvider provider) {
    const std::string trimmedKey = text::trimmed(key);
    // Taking a new number makes any queued saveKey for this provider outdated, so its later answer
    // cannot overwrite this key.
    saves_[provider] = ++saveCount_;
    declined_[provider] = false;
    // An empty write function counts as a failed write.
    return applyWrite(trimmedKey, provider,
                      writeToKeychain_ && writeToKeychain_(trimmedKey, aiProvider::keychainAccount(provider)));
}

void AIConnectionsManager::saveKey(std::string_view key, AIProvider provider, std::function<void(bool stored)> done) {
    std::string trimmedKey = text::trimmed(key);
    // The number ties the answer to this save. If save 4 is waiting when save 5 starts, the answer
    // to 4 finds 5 recorded and leaves key and status alone.
    const auto save = saves_[provider] = ++saveCount_;
    keychain_.queueWrite(
        trimmedKey, aiProvider::keychainAccount(provider),
        [this, alive = std::weak_ptr(alive_), provider, save, trimmedKey, done = std::move(done)](
            SecretBackend::Written written) {
            // The weak pointer fails once the manager's flag is destroyed, and a false flag means
            // destruction has begun. In both cases done is not called.
            const auto owner = alive.lock();
            if (!owner || !*owner) return;
            const bool stored = written == SecretBackend::Written::stored;
            if (saves_[provider] == save) {
                declined_[provider] = written == SecretBackend::Written::declined;
                applyWrite(trimmedKey, provider, stored);
            }
            // An outdated save still reports its own result to its caller.
            if (done) done(stored);
        },
        keyringStop_.get_token());
}

// A failed write leaves the previous key in memory and changes only the status.
bool AIConnectionsManager::applyWrite(const std::string& trimmedKey, AIProvider provider, bool stored) {
    if (!stored) {
        setStatus(provider, AIConnectionStatus::notSaved());
        return false;
    }
    keys_[provider] = trimmedKey;
    // Deleting a key also drops the model list fetched with it, in memory and in the defaults; the
    // chosen model stays.
    if (trimmedKey.empty()) {
        availableModels_[provider] = {};
        defaults_.setStringArray(availableModelsKey(provider), {});
    }
    setStatus(provider, trimmedKey.empty() ? AIConnectionStatus::notConfigured() : AIConnectionStatus::untested());
    return true;
}

// A declined unlock belongs to one provider and is reported first; otherwise the keychain's
// general reason, if it has one, is given.
std::optional<std::string> AIConnectionsManager::keyringProblem(AIProvider provider) const {
    if (const auto at = declined_.find(provider); at != declined_.end() && at->second)
        return std::string(KeychainStore::declinedSentence);
    return keychain_.unavailableReason();
}

void AIConnectionsManager::setModel(std::string_view model, AIProvider provider) {
    models_[provider] = std::string(model);
    defaults_.setString(aiProvider::modelDefaultsKey(provider), model);
    changed();
}

void AIConnectionsManager::setPreferredProvider(AIProvider provider) {
    preferredProvider_ = provider;
    defaults_.setString("ai.preferredProvider", aiProvider::rawValue(provider));
    changed();
}

void AIConnectionsManager::setPlanNotesProvider(AIProvider provider) {
    // The choice is narrowed before it is stored, so memory and defaults hold the same value.
    planNotesProvider_ = provider == AIProvider::gemini ? AIProvider::gemini : AIProvider::claude;
    defaults_.setString("ai.planNotesProvider", aiProvider::rawValue(planNotesProvider_));
    changed();
}

void AIConnectionsManager::testConnection(AIProvider provider, std::function<void(AIConnectionStatus)> done) {
    // This copy is what the answer is compared with, since the stored key can change during the
    // test.
    const std::string testedKey = key(provider);
    if (testedKey.empty()) {
        setStatus(provider, AIConnectionStatus::notConfigured());
        if (done) done(status_[provider]);
        return;
    }
    setStatus(provider, AIConnectionStatus::testing());
    engine_.listModels(provider, testedKey,
                       [this, alive = alive_, provider, testedKey, done = std::move(done)](
                           std::vector<std::string> models, std::exception_ptr error) {
                           if (!*alive) return;
                           // The key changed while the test ran: its result says nothing about the new key.
                           if (key(provider) != testedKey) {
                               // The caller gets the current status, which belongs to the newer
                               // key, for example untested.
                               if (done) done(status_[provider]);
                               return;
                           }
                           if (error) {
                               setStatus(provider, AIConnectionStatus::failed(sentenceOf(error)));
                           } else {
                               availableModels_[provider] = models;
                               defaults_.setStringArray(availableModelsKey(provider), models);
                               // Replaces a chosen model that the key cannot use. The first id
                               // containing the default's name wins, else the first in the list:
                               // with default m-2 and ids m-1, m-2-a, m-2-b, it picks m-2-a. An
                               // empty list leaves the choice alone.
                               if (!models.empty() &&
                                   std::find(models.begin(), models.end(), model(provider)) == models.end()) {
                                   const std::string wanted(aiProvider::defaultModel(provider));
                                   const auto match = std::find_if(models.begin(), models.end(), [&](const auto& id) {
                                       return id.find(wanted) != std::string::npos;
                                   });
                                   setModel(match != models.end() ? *match : models.front(), provider);
                               }
                               // Set last, so listeners that see connected also see the new list
                               // and model.
                               setStatus(provider, AIConnectionStatus::connected(static_cast<int>(models.size())));
                           }
                           if (done) done(status_[provider]);
                       });
}

// Turns the service's names into providers. No list at all means Claude alone, unknown names are
// ignored, and the result is never empty. The order is Claude then Gemini, whatever order the
// names came in.
std::vector<AIProvider> AIConnectionsManager::managedProviders(const std::optional<std::vector<std::string>>& names) {
    if (!names) return {AIProvider::claude};
    std::vector<AIProvider> offered;
    for (auto provider : {AIProvider::claude, AIProvider::gemini})
        if (std::find(names->begin(), names->end(), aiProvider::rawValue(provider)) != names->end())
            offered.push_back(provider);
    if (offered.empty()) offered.push_back(AIProvider::claude);
    return offered;
}

// Keeps the chosen provider if it is offered. With no list, a choice of Gemini gives Claude.
AIProvider AIConnectionsManager::effectiveManagedProvider(AIProvider provider,
                                                          const std::optional<std::vector<std::string>>& names) {
    const auto offered = managedProviders(names);
    return std::find(offered.begin(), offered.end(), provider) != offered.end() ? provider : AIProvider::claude;
}

} // namespace nembit
