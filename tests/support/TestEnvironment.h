#pragma once

#include "base/Executor.h"
#include "base/Log.h"

#include <mutex>
#include <string>
#include <vector>

namespace nembit::test {

// Makes a ManualExecutor the main executor (and this thread the main thread)
// for the lifetime of the object.
class ManualMain {
public:
    ManualMain();
    // The same for one the test drains already, such as a rig's.
    explicit ManualMain(ManualExecutor& executor);
    ~ManualMain();
    ManualMain(const ManualMain&) = delete;
    ManualMain& operator=(const ManualMain&) = delete;
    ManualExecutor& executor() { return executor_; }
    std::size_t drain() { return executor_.drain(); }

private:
    ManualExecutor own_;
    ManualExecutor& executor_;
};

// Collects log lines instead of printing them.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> lines() const;
    bool contains(const std::string& fragment) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    LogSink previous_;
};

} // namespace nembit::test
