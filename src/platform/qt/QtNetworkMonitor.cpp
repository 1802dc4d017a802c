/*
 * Posts Qt's process-wide network state to the queue given to start() as Path values. start()
 * connects to two change signals and reports the present state once, and either signal then leads
 * to a fresh reading in report(). cancel() cuts both connections and clears the handler and queue.
 */
#include "platform/qt/QtNetworkMonitor.h"

#include "base/Executor.h"

namespace nembit {

QtNetworkMonitor::~QtNetworkMonitor() { cancel(); }

bool QtNetworkMonitor::loadBackend() {
    if (QNetworkInformation::instance()) return true;
    return QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability) ||
           QNetworkInformation::loadDefaultBackend();
}

std::optional<NetworkMonitor::Path> QtNetworkMonitor::pathFor(QNetworkInformation::Reachability reachability,
                                                               bool metered) {
    switch (reachability) {
    case QNetworkInformation::Reachability::Unknown: return std::nullopt;
    // The metered flag counts only when connected: Disconnected with metered true still gives
    // {false, false, false}, while Online gives {true, true, false}.
    case QNetworkInformation::Reachability::Disconnected: return Path{false, false, false};
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Online: return Path{true, metered, false};
    }
    return std::nullopt;
}

void QtNetworkMonitor::start(Handler handler, Executor& queue) {
    // Drops an earlier start's connections, which would otherwise report each change twice.
    cancel();
    handler_ = std::move(handler);
    queue_ = &queue;
    if (!loadBackend()) return;
    auto* info = QNetworkInformation::instance();
    reachabilityConnection_ =
        QObject::connect(info, &QNetworkInformation::reachabilityChanged, info, [this] { report(); });
    meteredConnection_ = QObject::connect(info, &QNetworkInformation::isMeteredChanged, info, [this] { report(); });
    report();
}

void QtNetworkMonitor::cancel() {
    QObject::disconnect(reachabilityConnection_);
    QObject::disconnect(meteredConnection_);
    handler_ = nullptr;
    queue_ = nullptr;
}

void QtNetworkMonitor::report() {
    auto* info = QNetworkInformation::instance();
    if (!info || !handler_ || !queue_) return;
    const auto path = pathFor(info->reachability(), info->isMetered());
    if (!path) return;
    // The task carries copies of the handler and path, so it needs nothing from this monitor when
    // it runs.
    queue_->post([handler = handler_, path = *path] { handler(path); });
}

} // namespace nembit
