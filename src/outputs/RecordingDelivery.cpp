#include "outputs/RecordingDelivery.h"

#include "app/AppSettings.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/Text.h"
#include "library/RecordingStore.h"
#include "outputs/CustomWebhookDispatcher.h"
#include "outputs/CustomWebhookError.h"
#include "outputs/TeamsWebhookDispatcher.h"

#include <algorithm>
#include <optional>

namespace nembit {

namespace {

std::optional<AudioRecordingSession> find(const RecordingStore& store, const Uuid& id) {
    const auto& all = store.recordings();
    const auto it = std::find_if(all.begin(), all.end(), [&](const AudioRecordingSession& r) { return r.id == id; });
    if (it == all.end()) return std::nullopt;
    return *it;
}

Toast failure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return {e.what(), Toast::Kind::failure};
    }
}

void gone(const std::function<void(Toast)>& done) {
    Executor::main().post([done] { done({"This recording is no longer in the library.", Toast::Kind::failure}); });
}

} // namespace

RecordingDelivery::RecordingDelivery(Dependencies deps) : deps_(deps) {}

bool RecordingDelivery::canSendToTeams() const { return !text::isBlank(deps_.settings.teamsWebhookUrl()); }

bool RecordingDelivery::canSendToWebhook() const { return !text::isBlank(deps_.settings.customWebhookUrl()); }

void RecordingDelivery::sendToTeams(const Uuid& id, std::function<void(Toast)> done) {
    const auto recording = find(deps_.store, id);
    if (!recording) return gone(done);
    // The stores and clock outlive any view that asked, so the reply needs only them.
    deps_.teams.send(*recording, deps_.settings.teamsWebhookUrl(), [deps = deps_, id, done](std::exception_ptr error) {
        if (error) return done(failure(error));
        if (auto stored = find(deps.store, id)) {
            stored->isDispatchedToTeams = true;
            stored->teamsDispatchedAt = deps.clock.now();
            deps.store.update(*stored);
        }
        done({kSentToTeams, Toast::Kind::success});
    });
}

void RecordingDelivery::sendToWebhook(const Uuid& id, std::function<void(Toast)> done) {
    const auto recording = find(deps_.store, id);
    if (!recording) return gone(done);
    const std::string address = text::trimmed(deps_.settings.customWebhookUrl());
    if (address.empty()) {
        Executor::main().post([done] { done({CustomWebhookError::invalidURL().what(), Toast::Kind::failure}); });
        return;
    }
    deps_.webhook.send(*recording, address, [done](std::exception_ptr error) {
        done(error ? failure(error) : Toast{kSentToWebhook, Toast::Kind::success});
    });
}

} // namespace nembit
