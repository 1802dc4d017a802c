#pragma once

#include "platform/network/NetworkMonitor.h"
#include "app/NetworkStatus.h"
#include "base/Signal.h"

#include <memory>

namespace nembit {

class SerialQueue;

// Publishes on the main thread whether the network is usable. Main thread.
class Reachability {
public:
    explicit Reachability(NetworkMonitorFactory factory);
    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    // Built with the monitor factory the app installed; with none installed
    // the status stays unknown, which counts as possibly online.
    static Reachability& shared();
    static void installMonitorFactory(NetworkMonitorFactory factory);
    // The queue path reports arrive on, labelled "com.nembit.reachability".
    static SerialQueue& monitoringQueue();

    // Begins monitoring unless it runs already.
    void start();
    // Cancels the monitor; the last status stays. The cancelled monitor is
    // kept until the next start or the end of this object, since a report it
    // queued may still be on its way.
    void stop();
    bool isMonitoring() const { return static_cast<bool>(monitor_); }

    const NetworkStatus& status() const { return status_; }
    // Writes the status only when it differs, so observers hear of real changes.
    void setStatusIfChanged(const NetworkStatus& status);

    Signal<NetworkStatus> statusChanged;

private:
    NetworkMonitorFactory factory_;
    std::unique_ptr<NetworkMonitor> monitor_;
    std::unique_ptr<NetworkMonitor> cancelled_;
    NetworkStatus status_ = NetworkStatus::unknown();
    std::shared_ptr<Reachability*> self_;
};

} // namespace nembit
