#pragma once

#include "platform/network/NetworkMonitor.h"

#include <QMetaObject>
#include <QNetworkInformation>

#include <optional>

namespace nembit {

// The network path from Qt's network information backend (NetworkManager or
// GLib). Create, start and cancel it on the Qt main thread; reports go to the
// queue given to start().
class QtNetworkMonitor final : public NetworkMonitor {
public:
    ~QtNetworkMonitor() override;
    void start(Handler handler, Executor& queue) override;
    void cancel() override;

    // Whether a backend could be loaded; without one nothing is reported.
    static bool loadBackend();
    // The path for what the backend reports; none while it does not know yet.
    // Only a disconnected machine is unsatisfied: a local or site network may
    // still reach the service. The system reports no low-data mode here.
    static std::optional<Path> pathFor(QNetworkInformation::Reachability reachability, bool metered);

private:
    void report();

    Handler handler_;
    Executor* queue_ = nullptr;
    QMetaObject::Connection reachabilityConnection_;
    QMetaObject::Connection meteredConnection_;
};

} // namespace nembit
