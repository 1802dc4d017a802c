#pragma once

#include <functional>
#include <optional>
#include <vector>

namespace nembit {

// Turning sync on for this library and asking for sync passes. Main thread.
class SyncAccount {
public:
    // Runs one pull-then-push pass and calls `done` on the main thread when it ends.
    using Pass = std::function<void(std::function<void()> done)>;
    // Builds the engine's pass when sync can run (signed in, library key at
    // hand); nothing otherwise.
    using EngineFactory = std::function<std::optional<Pass>()>;

    explicit SyncAccount(EngineFactory makeEngine);
    SyncAccount(const SyncAccount&) = delete;
    SyncAccount& operator=(const SyncAccount&) = delete;

    static SyncAccount& shared();
    // The factory of the shared account's engine; the composition root installs it at launch.
    static void installEngineFactory(EngineFactory makeEngine);

    // The launch step of sync; called again each time a main window opens.
    void start();
    // Runs passes until no further pass is asked for; a call that arrives
    // while a pass runs only asks for one more. `done` runs when this call's
    // work is over (at once when it only asked for another pass).
    void syncOnActivation(std::function<void()> done = {});

    bool hasEngine() const { return engine_.has_value(); }
    bool isRunning() const { return running_; }

private:
    void runPass();

    EngineFactory makeEngine_;
    std::optional<Pass> engine_;
    bool running_ = false;
    bool again_ = false;
    std::vector<std::function<void()>> waiting_;
};

} // namespace nembit
