#pragma once

#include "platform/notifications/UserNotifier.h"

#include <QDBusConnection>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace nembit {

// Notices through the desktop's notification service
// (org.freedesktop.Notifications on the session bus). Each identifier keeps
// the service's id of its last notice, which the next one replaces.
class FreedesktopNotifier final : public UserNotifier {
public:
    explicit FreedesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus());
    void post(const std::string& identifier, const std::string& title, const std::string& body) override;
    // The service's id of the identifier's last notice, once the service has answered.
    std::optional<unsigned> serviceId(const std::string& identifier) const;

    // Makes the app's notifier productionUserNotifier().
    static void install();

private:
    struct Ids {
        std::mutex mutex;
        std::map<std::string, unsigned> byIdentifier;
    };
    QDBusConnection bus_;
    std::shared_ptr<Ids> ids_ = std::make_shared<Ids>();
};

} // namespace nembit
