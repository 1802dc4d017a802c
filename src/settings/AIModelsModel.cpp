/*
 * Backs the AI key rows and the key sheet: it answers what each row shows, and saves, tests and
 * removes keys. A target is either ElevenLabs, whose key flag, model and status are kept in this
 * object, or a provider, whose state is read from the connections manager on each call. Saving and
 * removing both go through writeKey, and a successful save goes on to runTest, which ends in
 * finishTest. Answers arrive later through callbacks that first check alive_, since the model may
 * be gone by then. Changes are announced through publish(), often by way of setNotice.
 */
#include "settings/AIModelsModel.h"

#include "ai/AIConnectionsManager.h"
#include "app/KeychainStore.h"
#include "app/PlatformWording.h"
#include "base/Error.h"
#include "base/Executor.h"
#include "base/Text.h"
#include "transcription/CloudSTTEngine.h"

#include <exception>

namespace nembit {

namespace {

const std::string kDevice(PlatformWording::deviceName);
const std::string kKeyring(PlatformWording::keyring);

} // namespace

// Takes the ElevenLabs state once, here; from then on this object must update its own copies
// whenever it changes the key or the model. A saved key starts as untested, because having a key
// says nothing about whether it works. Keyring reachability is also read here, which is why
// footer() asks the user to open the window again after starting the keyring.
AIModelsModel::AIModelsModel(Dependencies deps) : deps_(deps) {
    hasElevenLabsKey_ = !deps_.stt.elevenLabsKey().empty();
    elevenLabsModel_ = deps_.stt.elevenLabsModel();
    elevenLabsStatus_ = hasElevenLabsKey_ ? AIConnectionStatus::untested() : AIConnectionStatus::notConfigured();
    keyringReachable_ = deps_.keychain.dataProtectionKeychainAvailable();
    aiChanged_ = deps_.ai.changed.connect([this] { publish(); });
}

AIModelsModel::~AIModelsModel() { *alive_ = false; }

// ---- Rows

AIConnectionStatus AIModelsModel::status(const KeyTarget& target) const {
    if (target.isElevenLabs()) return elevenLabsStatus_;
    // A provider missing from the map counts as not configured. The iterator is compared with the
    // end from a second status() call, so both calls must refer to the same map.
    const auto found = deps_.ai.status().find(*target.provider);
    return found == deps_.ai.status().end() ? AIConnectionStatus::notConfigured() : found->second;
}

bool AIModelsModel::hasKey(const KeyTarget& target) const {
    return target.isElevenLabs() ? hasElevenLabsKey_ : deps_.ai.hasKey(*target.provider);
}

std::string AIModelsModel::subtitle(const KeyTarget& target) const {
    if (hasKey(target)) return chosenModel(target);
    if (target.isElevenLabs()) return "ElevenLabs \u00B7 Scribe transcription";
    return target.company() + " \u00B7 " + aiProvider::keyHint(*target.provider);
}

bool AIModelsModel::isDefault(const KeyTarget& target) const {
    if (target.isElevenLabs()) return false;
    const AIProvider provider = *target.provider;
    // Being preferred is not enough: the provider also needs a key and must be the one the manager
    // would really use. A preferred provider without a key is therefore not shown as the default,
    // and offersUseAsDefault() does not offer it either, since that looks only at the preference.
    return provider == deps_.ai.preferredProvider() && deps_.ai.hasKey(provider) &&
           deps_.ai.usableProvider() == provider;
}

std::optional<std::string> AIModelsModel::warning(const KeyTarget& target) const {
    const AIConnectionStatus s = status(target);
    if (s.kind == AIConnectionStatus::Kind::failed) return s.message;
    // Only failed and notSaved produce a warning. A failed test already carries its own sentence,
    // while notSaved is given one here, with the keyring's reason added when there is one.
    if (s.kind != AIConnectionStatus::Kind::notSaved) return std::nullopt;
    std::string text = "This key was not saved to the " + kKeyring + ", so nothing is stored. Try entering it again.";
    if (const auto problem = keyringProblem(target)) text += " " + *problem;
    return text;
}

bool AIModelsModel::testAllEnabled() const {
    // One running test, even one started from a single row, disables this until testing_ is empty
    // again.
    return testing_.empty() && (!deps_.ai.providersWithKeys().empty() || hasElevenLabsKey_);
}

std::string AIModelsModel::footer() const {
    const std::string tail = " Testing a key asks that company which models it can use and fills the model menu with "
                             "the answer.";
    if (keyringReachable_)
        return "Keys are kept in this " + kDevice + "'s " + kKeyring +
               " (the desktop's Secret Service), never in preferences, and each one is sent only to the company that "
               "issued it. A backup of your home folder includes the " +
               kKeyring + ", locked with your login password." + tail;
    return "The desktop's " + kKeyring + " (its Secret Service) cannot be reached, so keys cannot be saved on this " +
           kDevice + "; nembit never keeps them in preferences instead. Start the " + kKeyring +
           " and open this window again." + tail;
}

// ---- A row's menu

std::vector<std::string> AIModelsModel::modelChoices(const KeyTarget& target) const {
    if (target.isElevenLabs()) return CloudSTTEngine::elevenLabsModelChoices();
    const auto found = deps_.ai.availableModels().find(*target.provider);
    return found == deps_.ai.availableModels().end() ? std::vector<std::string>{} : found->second;
}

std::string AIModelsModel::chosenModel(const KeyTarget& target) const {
    return target.isElevenLabs() ? elevenLabsModel_ : deps_.ai.model(*target.provider);
}

bool AIModelsModel::offersUseAsDefault(const KeyTarget& target) const {
    return !target.isElevenLabs() && *target.provider != deps_.ai.preferredProvider();
}

std::string AIModelsModel::removeTitle(const KeyTarget& target) { return "Remove the " + target.name() + " key?"; }

std::string AIModelsModel::removeMessage(const KeyTarget& target) {
    const std::string n = target.name();
    return "The key is deleted from this " + kDevice + "'s " + kKeyring + ". " + n +
           " stops working here until a key is added again. Removing it here does not revoke it with " + n + ".";
}

// ---- The key sheet

std::string AIModelsModel::sheetTitle(const KeyTarget& target) { return "Connect " + target.name(); }

std::string AIModelsModel::fieldLabel(const KeyTarget& target) { return target.company() + " API key"; }

std::string AIModelsModel::explanation(const KeyTarget& target) {
    const std::string saved = "Saved to this " + kDevice + "'s " + kKeyring + " and sent only to " + target.company();
    if (target.isElevenLabs())
        return saved + ". With a key saved, audio goes to ElevenLabs when ElevenLabs is chosen for transcription.";
    return aiProvider::keyHint(*target.provider) + ". " + saved + ". It never passes through nembit's servers.";
}

std::string AIModelsModel::linkTitle(const KeyTarget& target) { return "Get a key from " + target.company(); }

// ---- Actions

void AIModelsModel::setNotice(std::string message, Toast::Kind kind) {
    notice_ = Toast{std::move(message), kind};
    publish();
}

std::optional<std::string> AIModelsModel::keyringProblem(const KeyTarget& target) const {
    if (!target.isElevenLabs()) return deps_.ai.keyringProblem(*target.provider);
    // A declined write is reported ahead of the general reason, as the keyring may be reachable
    // and still have refused this key.
    if (elevenLabsDeclined_) return std::string(KeychainStore::declinedSentence);
    return deps_.keychain.unavailableReason();
}

// Stores `key` for the target, or deletes the stored one when `key` is empty. `answered` runs only
// for the newest write to that target. It must lead to a publish(), because the saving mark is
// cleared just before it without one.
void AIModelsModel::writeKey(const KeyTarget& target, const std::string& key,
                             std::function<void(bool stored)> answered) {
    // Numbers each write so that a late answer can be recognised. If writes 4 and 5 go to the same
    // target, writes_ holds 5, so the answer to 4 is dropped and the row stays marked as saving
    // until 5 answers.
    const auto write = writes_[target] = ++writeCount_;
    saving_.insert(target);
    publish();
    // The window may close before the keyring answers: the write still goes on, but nothing here is told.
    auto told = [this, alive = std::weak_ptr(alive_), target, write, answered = std::move(answered)](bool stored) {
        if (alive.expired() || writes_[target] != write) return;
        saving_.erase(target);
        answered(stored);
    };
    if (!target.isElevenLabs()) return deps_.ai.saveKey(key, *target.provider, std::move(told));
    deps_.stt.queueElevenLabsKey(key, [this, alive = std::weak_ptr(alive_), target, write, key,
                                       told = std::move(told)](SecretBackend::Written written) {
        if (alive.expired() || writes_[target] != write) return;
        const bool stored = written == SecretBackend::Written::stored;
        // Set on every answer, so a later success or a different failure clears an earlier
        // refusal. It has to precede told(), whose callback builds its failure sentence from
        // keyringProblem().
        elevenLabsDeclined_ = written == SecretBackend::Written::declined;
        if (stored) {
            hasElevenLabsKey_ = !key.empty();
            elevenLabsStatus_ = key.empty() ? AIConnectionStatus::notConfigured() : AIConnectionStatus::untested();
        } else if (!key.empty()) {
            // Only a failed save changes the status. After a failed removal the old key is still
            // stored, so its flag and status stay as they were.
            elevenLabsStatus_ = AIConnectionStatus::notSaved();
        }
        told(stored);
    });
}

// Returns false for blank input without calling `answered`; true means only that the write has
// begun. Rejecting blanks matters because writeKey would take an empty key as a removal.
bool AIModelsModel::saveAndTest(const KeyTarget& target, const std::string& typed,
                                std::function<void(bool stored)> answered) {
    const std::string key = text::trimmed(typed);
    if (key.empty()) return false;
    writeKey(target, key, [this, target, answered = std::move(answered)](bool stored) {
        if (!stored) {
            std::string sentence = "The " + target.name() + " key could not be saved to this " + kDevice + "'s " +
                                   kKeyring + ", so nothing was stored.";
            if (const auto problem = keyringProblem(target)) sentence += " " + *problem;
            setNotice(sentence, Toast::Kind::failure);
        } else {
            // The test starts before `answered` is called and reports its own result through a
            // notice, so `stored` says nothing about whether the key works.
            runTest(target);
        }
        if (answered) answered(stored);
    });
    return true;
}

// The mark is removed before `then` runs, since `then` may start the next target's test and add a
// mark of its own.
void AIModelsModel::finishTest(const KeyTarget& target, const std::function<void()>& then) {
    testing_.erase(target);
    publish();
    if (then) then();
}

void AIModelsModel::runTest(const KeyTarget& target, std::function<void()> then) {
    testing_.insert(target);
    std::weak_ptr<bool> alive = alive_;
    if (!target.isElevenLabs()) {
        const AIProvider provider = *target.provider;
        publish();
        deps_.ai.testConnection(provider, [this, alive, target, provider, then](AIConnectionStatus result) {
            if (alive.expired()) return;
            const std::string n = target.name();
            if (result.kind == AIConnectionStatus::Kind::connected) {
                // The only provider with a key becomes the default once it connects. When a second
                // one connects the count is 2, and the user's choice is left alone.
                if (deps_.ai.providersWithKeys().size() == 1) deps_.ai.setPreferredProvider(provider);
                setNotice(n + " connected, " + std::to_string(result.modelCount) +
                              (result.modelCount == 1 ? " model" : " models") + " available.",
                          Toast::Kind::success);
            } else if (result.kind == AIConnectionStatus::Kind::failed) {
                setNotice(result.message, Toast::Kind::failure);
            } else {
                setNotice("There is no " + n + " key to test.", Toast::Kind::failure);
            }
            finishTest(target, then);
        });
        return;
    }
    // The model sets this itself, whereas a provider's status comes from the manager.
    elevenLabsStatus_ = AIConnectionStatus::testing();
    publish();
    CloudSTTEngine* stt = &deps_.stt;
    Executor* main = &deps_.main;
    // The model list is fetched off the main thread because the call blocks. The worker uses only
    // the copied stt and main pointers, which must outlive the task; `this` is not touched until
    // the main thread has checked `alive`.
    deps_.background.post([this, alive, stt, main, target, then] {
        std::exception_ptr error;
        try {
            stt->elevenLabsModels();
        } catch (...) {
            // The exception is carried to the main thread, where it becomes both the row's status
            // and the notice.
            error = std::current_exception();
        }
        main->post([this, alive, error, target, then] {
            if (alive.expired()) return;
            if (error) {
                const std::string sentence = sentenceOf(error);
                elevenLabsStatus_ = AIConnectionStatus::failed(sentence);
                setNotice(sentence, Toast::Kind::failure);
            } else {
                // The list itself is not shown: the menu offers the fixed three.
                elevenLabsModel_ = deps_.stt.elevenLabsModel();
                elevenLabsStatus_ =
                    AIConnectionStatus::connected(static_cast<int>(CloudSTTEngine::elevenLabsModelChoices().size()));
                setNotice("ElevenLabs connected, using " + elevenLabsModel_ + ".", Toast::Kind::success);
            }
            finishTest(target, then);
        });
    });
}

void AIModelsModel::testAll() {
    // One after another in the rows' order; a target without a key is passed over.
    auto next = std::make_shared<std::function<void(std::size_t)>>();
    std::weak_ptr<bool> alive = alive_;
    *next = [this, alive, weakNext = std::weak_ptr<std::function<void(std::size_t)>>(next)](std::size_t index) {
        if (alive.expired()) return;
        while (index < kKeyTargets.size() && !hasKey(kKeyTargets[index])) ++index;
        if (index >= kKeyTargets.size()) return;
        // The function holds only a weak pointer to itself, since a strong one would form a cycle
        // and never be freed. The completion below takes the strong one. With keys in rows 0 and
        // 2, finishing row 0 calls step 1, which skips to row 2. Keys are looked up at each step,
        // so one removed meanwhile is passed over.
        auto self = weakNext.lock();
        runTest(kKeyTargets[index], [self, index] {
            if (self) (*self)(index + 1);
        });
    };
    // Each completion holds the chain until it hands on to the next target.
    (*next)(0);
}

void AIModelsModel::removeKey(const KeyTarget& target) {
    writeKey(target, "", [this, target](bool stored) {
        const std::string n = target.name();
        if (stored) return setNotice(n + " key removed.", Toast::Kind::success);
        std::string sentence = "The " + n + " key could not be removed from the " + kKeyring + ", so it is still there.";
        if (const auto problem = keyringProblem(target)) sentence += " " + *problem;
        setNotice(sentence, Toast::Kind::failure);
    });
}

void AIModelsModel::chooseModel(const KeyTarget& target, const std::string& model) {
    if (target.isElevenLabs()) {
        deps_.stt.setElevenLabsModel(model);
        // Kept in step with the engine, because chosenModel() and the row's subtitle read this
        // copy for ElevenLabs.
        elevenLabsModel_ = model;
    } else {
        deps_.ai.setModel(model, *target.provider);
    }
    setNotice(target.name() + " set to " + model + ".", Toast::Kind::success);
}

void AIModelsModel::useAsDefault(AIProvider provider) {
    deps_.ai.setPreferredProvider(provider);
    setNotice(KeyTarget::of(provider).name() + " is now the default.", Toast::Kind::success);
}

} // namespace nembit
