#pragma once

#include "platform/notifications/UserNotifier.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QString>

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
    // Who the notices come from, as the desktop knows the app: the server ties
    // a notice to the launcher through its desktop entry and shows its icon.
    struct Sender {
        QString appName;
        // The entry's file name without ".desktop".
        QString desktopEntry;
        // The icon theme's name of the app's icon; empty when the theme has none.
        QString iconName;
        // Sent as the notice's image when no theme icon names the app (a build not installed): 8-bit RGBA,
        // rows one after the other.
        struct Image {
            int width = 0;
            int height = 0;
            QByteArray rgba;
        } icon;
    };
    explicit FreedesktopNotifier(Sender sender, QDBusConnection bus = QDBusConnection::sessionBus());
    void post(const std::string& identifier, const std::string& title, const std::string& body) override;
    // The service's id of the identifier's last notice, once the service has answered.
    std::optional<unsigned> serviceId(const std::string& identifier) const;

    // Makes the app's notifier productionUserNotifier().
    static void install(Sender sender);

private:
    struct Ids {
        std::mutex mutex;
        std::map<std::string, unsigned> byIdentifier;
    };
    Sender sender_;
    QDBusConnection bus_;
    std::shared_ptr<Ids> ids_ = std::make_shared<Ids>();
};

} // namespace nembit
