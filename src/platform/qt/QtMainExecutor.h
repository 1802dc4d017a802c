#pragma once

#include "base/Executor.h"

namespace nembit {

// The app's main executor: tasks run on the Qt event loop's thread.
class QtMainExecutor final : public Executor {
public:
    QtMainExecutor();
    void post(Task task) override;
    // Makes this the main executor and the calling thread the main thread.
    // When the application's loop quits, the main loop counts as stopped
    // (mainLoopStopped) and what is posted afterwards is dropped.
    static void install();
};

} // namespace nembit
