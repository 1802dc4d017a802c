#pragma once

#include <functional>
#include <memory>

namespace nembit {

class Executor;

// The system's report of the network path for all interfaces.
class NetworkMonitor {
public:
    struct Path {
        bool satisfied = false;
        bool expensive = false;   // a costly (metered) interface
        bool constrained = false; // a low-data interface
    };
    using Handler = std::function<void(const Path&)>;

    virtual ~NetworkMonitor() = default;
    // Calls `handler` on `queue` for the first path and for every change.
    virtual void start(Handler handler, Executor& queue) = 0;
    virtual void cancel() = 0;
};

using NetworkMonitorFactory = std::function<std::unique_ptr<NetworkMonitor>()>;

} // namespace nembit
