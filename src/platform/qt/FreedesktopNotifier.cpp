#include "platform/qt/FreedesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace nembit {

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection bus) : bus_(std::move(bus)) {}

void FreedesktopNotifier::post(const std::string& identifier, const std::string& title, const std::string& body) {
    unsigned replaces = 0;
    {
        std::lock_guard lock(ids_->mutex);
        if (auto found = ids_->byIdentifier.find(identifier); found != ids_->byIdentifier.end()) replaces = found->second;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Servers may read the body as markup; a card's name is shown as it stands.
    const QString plainBody = QString::fromStdString(body).toHtmlEscaped();
    QVariantMap hints;
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    call << QStringLiteral("Nembit") << replaces << QString() << QString::fromStdString(title) << plainBody
         << QStringList() << hints << -1;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [ids = ids_, identifier](QDBusPendingCallWatcher* finished) {
                         QDBusPendingReply<unsigned> reply = *finished;
                         if (!reply.isError()) {
                             std::lock_guard lock(ids->mutex);
                             ids->byIdentifier[identifier] = reply.value();
                         }
                         finished->deleteLater();
                     });
}

std::optional<unsigned> FreedesktopNotifier::serviceId(const std::string& identifier) const {
    std::lock_guard lock(ids_->mutex);
    if (auto found = ids_->byIdentifier.find(identifier); found != ids_->byIdentifier.end()) return found->second;
    return std::nullopt;
}

void FreedesktopNotifier::install() {
    static FreedesktopNotifier notifier;
    installProductionUserNotifier(&notifier);
}

} // namespace nembit
