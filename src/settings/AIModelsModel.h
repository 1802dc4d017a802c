#pragma once

#include "ai/AIConnectionStatus.h"
#include "app/Toast.h"
#include "base/Signal.h"
#include "settings/KeyTarget.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nembit {

class AIConnectionsManager;
class CloudSTTEngine;
class Executor;
class KeychainStore;

// What the AI models section shows and does, without a display: a row per
// key (three LLM providers and ElevenLabs) with status, subtitle, Default tag
// and warning; saving, testing, removing keys; models and the default; the
// last outcome. Main thread. Keys and the keyring's reachability are read
// when the model is made and after saving or removing, never while painting.
// Tests run as a set, so a test started while another runs never ends the
// first one's spinner.
class AIModelsModel {
public:
    struct Dependencies {
        AIConnectionsManager& ai;
        CloudSTTEngine& stt;
        KeychainStore& keychain;
        // Where ElevenLabs' model list is fetched.
        Executor& background;
        Executor& main;
    };

    explicit AIModelsModel(Dependencies deps);
    ~AIModelsModel();
    AIModelsModel(const AIModelsModel&) = delete;
    AIModelsModel& operator=(const AIModelsModel&) = delete;

    Signal<> changed;

    // ---- Rows
    AIConnectionStatus status(const KeyTarget& target) const;
    bool hasKey(const KeyTarget& target) const;
    // The chosen model while a key is saved (shown in mono), else the company and a hint.
    std::string subtitle(const KeyTarget& target) const;
    bool isDefault(const KeyTarget& target) const;
    std::optional<std::string> warning(const KeyTarget& target) const;
    bool isTesting(const KeyTarget& target) const { return testing_.count(target) > 0; }
    // A key of the target's saved or removed, its keyring's answer not back yet.
    bool isSaving(const KeyTarget& target) const { return saving_.count(target) > 0; }
    bool testAllEnabled() const;
    const std::optional<Toast>& notice() const { return notice_; }
    std::string footer() const;

    // ---- A row's menu
    std::vector<std::string> modelChoices(const KeyTarget& target) const;
    std::string chosenModel(const KeyTarget& target) const;
    bool offersUseAsDefault(const KeyTarget& target) const;
    static std::string removeTitle(const KeyTarget& target);
    static std::string removeMessage(const KeyTarget& target);

    // ---- The key sheet
    static std::string sheetTitle(const KeyTarget& target);
    static std::string fieldLabel(const KeyTarget& target);
    static std::string explanation(const KeyTarget& target);
    static std::string linkTitle(const KeyTarget& target);

    // ---- Actions
    // Queues the trimmed key's write on the keyring's own queue and returns
    // at once; false, doing nothing, when the key is blank. Once the keyring
    // has answered, `answered` is told whether it stored the key: then its
    // test starts (the sheet closes); else the notice says why nothing was
    // stored.
    bool saveAndTest(const KeyTarget& target, const std::string& typed,
                     std::function<void(bool stored)> answered = {});
    void runTest(const KeyTarget& target, std::function<void()> then = {});
    // Every saved key in turn, ElevenLabs last; the last notice stays.
    void testAll();
    void removeKey(const KeyTarget& target);
    void chooseModel(const KeyTarget& target, const std::string& model);
    void useAsDefault(AIProvider provider);

private:
    void setNotice(std::string message, Toast::Kind kind);
    void finishTest(const KeyTarget& target, const std::function<void()>& then);
    // Writes the target's key (blank: removes it) on the keyring's queue; `answered` runs on the answer to the
    // target's last write only, after which isSaving is false.
    void writeKey(const KeyTarget& target, const std::string& key, std::function<void(bool stored)> answered);
    // Why the keyring did not take the target's last key, when it says.
    std::optional<std::string> keyringProblem(const KeyTarget& target) const;
    void publish() { changed(); }

    Dependencies deps_;
    std::set<KeyTarget> testing_;
    std::set<KeyTarget> saving_;
    std::map<KeyTarget, std::uint64_t> writes_;
    std::uint64_t writeCount_ = 0;
    bool elevenLabsDeclined_ = false;
    std::optional<Toast> notice_;
    bool hasElevenLabsKey_ = false;
    std::string elevenLabsModel_;
    AIConnectionStatus elevenLabsStatus_;
    bool keyringReachable_ = true;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Connection aiChanged_;
};

} // namespace nembit
