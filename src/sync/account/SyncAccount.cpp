#include "sync/account/SyncAccount.h"

#include <utility>

namespace nembit {

SyncAccount::SyncAccount(EngineFactory makeEngine) : makeEngine_(std::move(makeEngine)) {}

SyncAccount& SyncAccount::shared() {
    // No engine can be built until the sync client and engine exist in the app.
    static SyncAccount account([]() -> std::optional<Pass> { return std::nullopt; });
    return account;
}

void SyncAccount::start() {
    if (engine_ || !makeEngine_) return;
    engine_ = makeEngine_();
}

void SyncAccount::syncOnActivation(std::function<void()> done) {
    if (!engine_) {
        if (done) done();
        return;
    }
    if (running_) {
        again_ = true;
        if (done) done();
        return;
    }
    if (done) waiting_.push_back(std::move(done));
    running_ = true;
    runPass();
}

void SyncAccount::runPass() {
    again_ = false;
    (*engine_)([this] {
        if (again_) {
            runPass();
            return;
        }
        running_ = false;
        auto finished = std::exchange(waiting_, {});
        for (auto& callback : finished) callback();
    });
}

} // namespace nembit
