/*
 * Follows the network path through a monitor and announces changes of status. Reports arrive on
 * the monitoring queue, become a NetworkStatus there and are posted to the main executor, which
 * alone updates status_.
 */
#include "app/Reachability.h"

#include "app/SharedIdentifiers.h"
#include "base/Executor.h"

#include <mutex>

namespace nembit {

namespace {
std::mutex gFactoryMutex;
NetworkMonitorFactory gFactory;
} // namespace

Reachability::Reachability(NetworkMonitorFactory factory)
    : factory_(std::move(factory)), self_(std::make_shared<Reachability*>(this)) {}

Reachability::~Reachability() { stop(); }

void Reachability::installMonitorFactory(NetworkMonitorFactory factory) {
    std::lock_guard lock(gFactoryMutex);
    gFactory = std::move(factory);
}

Reachability& Reachability::shared() {
    static Reachability reachability([] {
        // The factory is looked up when start() runs, so it can be installed after the first call
        // of shared(). It runs under this lock and must not call installMonitorFactory().
        std::lock_guard lock(gFactoryMutex);
        return gFactory ? gFactory() : nullptr;
    });
    return reachability;
}

SerialQueue& Reachability::monitoringQueue() {
    static SerialQueue queue{std::string(ids::reachabilityQueueLabel)};
    return queue;
}

void Reachability::start() {
    if (monitor_) return;
    auto monitor = factory_ ? factory_() : nullptr;
    // Without a monitor nothing changes, and a later start() can try again.
    if (!monitor) return;
    if (cancelled_) {
        // Released behind whatever it still had queued for the monitoring queue.
        monitoringQueue().post([old = std::shared_ptr<NetworkMonitor>(std::move(cancelled_))] {});
    }
    monitor_ = std::move(monitor);
    // A report still queued when this object is destroyed finds the weak pointer empty and does
    // nothing.
    std::weak_ptr<Reachability*> weak = self_;
    monitor_->start(
        [weak](const NetworkMonitor::Path& path) {
            const auto status = NetworkStatus::fromPath(path.satisfied, path.expensive, path.constrained);
            Executor::main().post([weak, status] {
                if (auto self = weak.lock()) (*self)->setStatusIfChanged(status);
            });
        },
        monitoringQueue());
}

void Reachability::stop() {
    if (!monitor_) return;
    monitor_->cancel();
    // Kept alive until the next start() hands it to the monitoring queue.
    cancelled_ = std::move(monitor_);
}

void Reachability::setStatusIfChanged(const NetworkStatus& status) {
    // Repeated equal reports stop here, so statusChanged fires only on a real change.
    if (status == status_) return;
    status_ = status;
    statusChanged(status_);
}

} // namespace nembit
