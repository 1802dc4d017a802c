#include "sync/account/SyncAccount.h"

#include <utility>

namespace nembit {

SyncAccount::SyncAccount(EngineFactory makeEngine) : makeEngine_(std::move(makeEngine)) {}

namespace {

SyncAccount::EngineFactory& installedFactory() {
    static SyncAccount::EngineFactory factory;
    return factory;
}

} // namespace

void SyncAccount::installEngineFactory(EngineFactory makeEngine) { installedFactory() = std::move(makeEngine); }

SyncAccount& SyncAccount::shared() {
    static SyncAccount account([]() -> std::optional<Pass> {
        const auto& factory = installedFactory();
        return factory ? factory() : std::nullopt;
    });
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
