#pragma once

#include "support/SyncEngineRig.h"
#include "support/SyncLibraryStack.h"

#include <memory>
#include <string>

namespace nembit::test {

// One computer as the app builds it: its own library folder, stores,
// settings and adapter, and an engine syncing through the rig's stand-in.
struct SyncStackComputer {
    SyncStackComputer(SyncEngineRig& rig, const std::string& name, Date start)
        : name(name), clock(start), stack(rig.dir / name, clock, rig.main.executor()) {
        relaunch(rig);
    }
    // A new engine over the same library and state file, as after a relaunch:
    // edits made while none ran were journalled and are replayed now.
    void relaunch(SyncEngineRig& rig) {
        if (engine) engine->stop();
        engine = SyncEngine::make(rig.client, stack.adapter, rig.key, clock,
                                  {rig.dir / name / "state.json", std::chrono::seconds(2), "1.0"});
        engine->scanLibrary();
    }

    std::string name;
    FakeClock clock;
    SyncLibraryStack stack;
    std::shared_ptr<SyncEngine> engine;
};

} // namespace nembit::test
