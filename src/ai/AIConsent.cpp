/*
 * Decides whether content may go to a destination, from remembered answers or by putting a
 * question to the user. request asks once per destination and lets callers share the question,
 * while requestUpload asks for each recording and leaves a one-time permit on a yes. Both feed
 * queues from which presentNext puts up one question at a time. An answer, dismissal or
 * cancellation posts the result to the waiting callers, clears the question and moves on to the
 * next.
 */
#include "ai/AIConsent.h"

#include "base/Executor.h"
#include "base/UserDefaults.h"

#include <algorithm>

namespace nembit {

namespace {

std::string defaultsKey(AIDestination destination) {
    return "aiConsent." + std::string(aiDestination::rawValue(destination));
}

// The file's path made absolute and free of "." and "..", so two spellings of
// one file share a permit.
std::string standardizedPath(const std::filesystem::path& file) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(file, error);
    if (error) absolute = file;
    return absolute.lexically_normal().string();
}

} // namespace

AIConsent::AIConsent(UserDefaults& defaults, Executor& main) : defaults_(defaults), main_(main) {
    for (auto destination : aiDestination::allCases) {
        const auto stored = defaults_.string(defaultsKey(destination));
        AIConsentState state = AIConsentState::unasked;
        // Any other stored value, or none, leaves the destination unasked.
        if (stored == "allowed") state = AIConsentState::allowed;
        else if (stored == "declined") state = AIConsentState::declined;
        states_[destination] = state;
    }
}

AIConsent& AIConsent::shared() {
    static AIConsent consent(UserDefaults::standard(), Executor::main());
    return consent;
}

AIConsentState AIConsent::state(AIDestination destination) const {
    const auto it = states_.find(destination);
    return it == states_.end() ? AIConsentState::unasked : it->second;
}

void AIConsent::record(AIDestination destination, bool allowed) {
    const auto state = allowed ? AIConsentState::allowed : AIConsentState::declined;
    states_[destination] = state;
    defaults_.setString(defaultsKey(destination), aiConsentState::rawValue(state));
    // A consent withdrawn holds after a crash: nothing is sent on a yes the user took back.
    if (!allowed) defaults_.persist();
    changed();
}

// Posts each answer instead of calling it, so a caller's code runs after the queues here are
// settled and may safely start another request. Empty callbacks are skipped.
void AIConsent::resume(std::vector<Answer> callers, bool allowed) {
    for (auto& caller : callers)
        if (caller) main_.post([caller = std::move(caller), allowed] { caller(allowed); });
}

// Only a destination that is unasked, or declined with askAgainIfDeclined set, leads to a
// question; the other cases are answered from memory.
void AIConsent::request(AIDestination destination, bool askAgainIfDeclined, Answer answer) {
    const auto current = state(destination);
    if (current == AIConsentState::allowed) return resume({std::move(answer)}, true);
    if (current == AIConsentState::declined && !askAgainIfDeclined) return resume({std::move(answer)}, false);
    // No window can show the question now: the caller goes on with its fallback.
    if (presenters_.empty()) return resume({std::move(answer)}, false);
    enqueueQuestion(destination, std::move(answer));
}

void AIConsent::enqueueQuestion(AIDestination destination, Answer answer) {
    waiting_[destination].push_back(std::move(answer));
    // The question is already on screen, so this caller just joins those waiting for its answer.
    if (pending_ == destination) return;
    // A destination is queued once however many callers wait: three requests give one question and
    // three answers.
    if (std::find(queue_.begin(), queue_.end(), destination) == queue_.end()) queue_.push_back(destination);
    presentNext();
}

void AIConsent::presentNext() {
    // One question of either kind blocks all others until it is finished.
    if (pending_ || pendingUpload_) return;
    while (!queue_.empty()) {
        const auto next = queue_.front();
        queue_.pop_front();
        // A queued destination may have lost its callers through an earlier answer or dismissal;
        // it is then skipped.
        if (const auto it = waiting_.find(next); it != waiting_.end() && !it->second.empty()) {
            pending_ = next;
            changed();
            return;
        }
    }
    // Recordings wait until no destination question is left.
    if (!uploadQueue_.empty()) {
        pendingUpload_ = uploadQueue_.front();
        uploadQueue_.pop_front();
        changed();
    }
}

std::optional<AIConsentQuestion> AIConsent::question() const {
    if (pending_) return AIConsentQuestion{*pending_, std::nullopt};
    if (pendingUpload_) return AIConsentQuestion{pendingUpload_->destination, pendingUpload_};
    return std::nullopt;
}

// Unlike dismiss, this remembers the choice, so later requests need not ask again.
void AIConsent::answer(AIDestination destination, bool allowed) {
    record(destination, allowed);
    finishQuestion(destination, allowed);
}

void AIConsent::dismiss(AIDestination destination) { finishQuestion(destination, false); }

void AIConsent::finishQuestion(AIDestination destination, bool allowed) {
    std::vector<Answer> callers;
    if (auto it = waiting_.find(destination); it != waiting_.end()) {
        callers = std::move(it->second);
        waiting_.erase(it);
    }
    // The callers were taken out of the map first, so each hears exactly one answer.
    resume(std::move(callers), allowed);
    // Finishing a destination that is not on screen leaves the shown question in place.
    if (pending_ == destination) pending_.reset();
    presentNext();
    changed();
}

std::optional<Uuid> AIConsent::requestUpload(AIDestination destination, const std::filesystem::path& file,
                                             std::optional<std::string> title, bool askAgainIfDeclined,
                                             Answer answer) {
    // A new request cancels an unused permit for the same file, so an old yes cannot cover this
    // one.
    uploadPermits_[destination].erase(standardizedPath(file));
    // An allowed destination does not skip the question here: each recording needs its own yes.
    if (state(destination) == AIConsentState::declined && !askAgainIfDeclined) {
        resume({std::move(answer)}, false);
        return std::nullopt;
    }
    if (presenters_.empty()) {
        resume({std::move(answer)}, false);
        return std::nullopt;
    }
    AIUpload upload{Uuid::random(), destination, file, std::move(title)};
    uploadsWaiting_[upload.id] = std::move(answer);
    uploadQueue_.push_back(upload);
    presentNext();
    return upload.id;
}

void AIConsent::answerUpload(const AIUpload& upload, bool allowed) {
    // An answer that comes after cancelUpload finds no caller and leaves no permit behind.
    if (uploadsWaiting_.find(upload.id) == uploadsWaiting_.end()) return;
    // A yes also allows the destination itself, but a no refuses only this recording and records
    // nothing. The permit is in place before the caller is resumed, so the caller can consume it
    // at once.
    if (allowed) {
        record(upload.destination, true);
        uploadPermits_[upload.destination].insert(standardizedPath(upload.file));
    }
    finishUpload(upload.id, allowed);
}

void AIConsent::cancelUpload(const Uuid& id) { finishUpload(id, false); }

// Covers an upload in the queue or on screen. An id that is already finished resumes nobody.
void AIConsent::finishUpload(const Uuid& id, bool allowed) {
    uploadQueue_.erase(std::remove_if(uploadQueue_.begin(), uploadQueue_.end(),
                                      [&](const AIUpload& u) { return u.id == id; }),
                       uploadQueue_.end());
    if (auto it = uploadsWaiting_.find(id); it != uploadsWaiting_.end()) {
        Answer caller = std::move(it->second);
        uploadsWaiting_.erase(it);
        resume({std::move(caller)}, allowed);
    }
    if (pendingUpload_ && pendingUpload_->id == id) pendingUpload_.reset();
    presentNext();
    changed();
}

bool AIConsent::consumeUploadPermit(AIDestination destination, const std::filesystem::path& file) {
    // Erasing is the check: the first call after a yes removes the path and returns true, a second
    // returns false.
    return uploadPermits_[destination].erase(standardizedPath(file)) > 0;
}

int AIConsent::attachPresenter() {
    hasPresenter_ = true;
    // Numbers start at 1 and are not reused, so a detached presenter's number cannot match a later
    // one.
    presenters_.push_back(++nextPresenter_);
    changed();
    return nextPresenter_;
}

void AIConsent::detachPresenter(int presenter) {
    presenters_.erase(std::remove(presenters_.begin(), presenters_.end(), presenter), presenters_.end());
    // While another presenter remains, the question stays and the next in line leads: with 1 and 2
    // attached, detaching 1 makes 2 the lead.
    if (presenters_.empty()) answerAllWaiting(false);
    changed();
}

std::optional<int> AIConsent::leadPresenter() const {
    if (presenters_.empty()) return std::nullopt;
    return presenters_.front();
}

void AIConsent::answerAllWaiting(bool allowed) {
    // Not an answer of the user's: nothing is recorded, the next request asks again.
    queue_.clear();
    pending_.reset();
    // Answers are posted, so no caller can add to the map while it is being walked and then
    // cleared.
    for (auto& [destination, callers] : waiting_) resume(std::move(callers), allowed);
    waiting_.clear();
    uploadQueue_.clear();
    pendingUpload_.reset();
    for (auto& [id, caller] : uploadsWaiting_) resume({std::move(caller)}, allowed);
    uploadsWaiting_.clear();
}

} // namespace nembit
