#pragma once

#include "ai/AIConsentQuestion.h"
#include "ai/AIDestination.h"
#include "base/Signal.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nembit {

class Executor;
class UserDefaults;

// The gate every sender of the user's content passes: the remembered answer per
// destination, the questions waiting for the consent sheet, and one-time
// permits for recordings sent to the service. Main thread only.
class AIConsent {
public:
    // Receives whether the caller may send; always called later on the main executor.
    using Answer = std::function<void(bool allowed)>;

    AIConsent(UserDefaults& defaults, Executor& main);
    static AIConsent& shared();

    AIConsentState state(AIDestination destination) const;
    bool isAllowed(AIDestination destination) const { return state(destination) == AIConsentState::allowed; }
    const std::map<AIDestination, AIConsentState>& states() const { return states_; }
    // Remembers the answer; resumes nobody.
    void record(AIDestination destination, bool allowed);

    void request(AIDestination destination, bool askAgainIfDeclined, Answer answer);
    // Asks about one recording; gives the upload's id while its question waits,
    // for cancelUpload.
    std::optional<Uuid> requestUpload(AIDestination destination, const std::filesystem::path& file,
                                      std::optional<std::string> title, bool askAgainIfDeclined, Answer answer);
    // The caller stopped waiting: its question leaves the queue or the screen.
    void cancelUpload(const Uuid& id);
    // True once for each allowed upload of that file.
    bool consumeUploadPermit(AIDestination destination, const std::filesystem::path& file);

    // What the sheet shows now.
    std::optional<AIConsentQuestion> question() const;
    std::optional<AIDestination> pending() const { return pending_; }
    const std::optional<AIUpload>& pendingUpload() const { return pendingUpload_; }
    void answer(AIDestination destination, bool allowed);
    void dismiss(AIDestination destination);
    void answerUpload(const AIUpload& upload, bool allowed);

    // Presenters are the main windows' sheet hosts. A question is asked only
    // while one exists; when the last one goes, waiting callers hear no.
    int attachPresenter();
    void detachPresenter(int presenter);
    // The presenter that shows the sheet: the earliest still attached.
    std::optional<int> leadPresenter() const;
    // Whether a presenter has ever come on screen.
    bool hasPresenter() const { return hasPresenter_; }

    // States, the question or the lead presenter changed.
    Signal<> changed;

private:
    void enqueueQuestion(AIDestination destination, Answer answer);
    void presentNext();
    void finishQuestion(AIDestination destination, bool allowed);
    void finishUpload(const Uuid& id, bool allowed);
    void resume(std::vector<Answer> callers, bool allowed);
    void answerAllWaiting(bool allowed);

    UserDefaults& defaults_;
    Executor& main_;
    std::map<AIDestination, AIConsentState> states_;
    std::optional<AIDestination> pending_;
    std::optional<AIUpload> pendingUpload_;
    bool hasPresenter_ = false;
    std::vector<int> presenters_;
    int nextPresenter_ = 0;
    std::map<AIDestination, std::vector<Answer>> waiting_;
    std::deque<AIDestination> queue_;
    std::map<Uuid, Answer> uploadsWaiting_;
    std::deque<AIUpload> uploadQueue_;
    std::map<AIDestination, std::set<std::string>> uploadPermits_;
};

} // namespace nembit
