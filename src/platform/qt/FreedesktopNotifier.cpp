/*
 * Sends each notice as an asynchronous Notify call on the bus, so the caller never waits for the
 * notification server. The server's answer carries an id, which is filed under the notice's
 * identifier; the next post with that identifier looks it up and asks the server to replace the
 * notice. The id map and its mutex are held through a shared pointer that a pending reply also
 * owns, so an answer can be filed even after the notifier is gone.
 */
#include "platform/qt/FreedesktopNotifier.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace nembit {

namespace {

// The "image-data" hint: width, height, row stride, alpha, bits per sample, channels and the bytes.
QVariant imageData(const FreedesktopNotifier::Sender::Image& icon) {
    // The order and the int and bool types make up the D-Bus signature (iiibiiay), so neither may
    // change.
    QDBusArgument image;
    image.beginStructure();
    image << icon.width << icon.height << icon.width * 4 << true << 8 << 4 << icon.rgba;
    image.endStructure();
    return QVariant::fromValue(image);
}

} // namespace

FreedesktopNotifier::FreedesktopNotifier(Sender sender, QDBusConnection bus)
    : sender_(std::move(sender)), bus_(std::move(bus)) {}

void FreedesktopNotifier::post(const std::string& identifier, const std::string& title, const std::string& body) {
    // Zero asks the server for a new notice.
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
    if (!sender_.desktopEntry.isEmpty()) hints.insert(QStringLiteral("desktop-entry"), sender_.desktopEntry);
    // The byte count must match the size exactly: 64 by 64 pixels need 16384 bytes. The product is
    // taken in qsizetype so that it is not computed in int.
    if (sender_.iconName.isEmpty() && sender_.icon.width > 0 &&
        sender_.icon.rgba.size() == qsizetype(sender_.icon.width) * sender_.icon.height * 4)
        hints.insert(QStringLiteral("image-data"), imageData(sender_.icon));
    // The empty list offers no actions, and -1 leaves the expiry time to the server.
    call << sender_.appName << replaces << sender_.iconName << QString::fromStdString(title) << plainBody
         << QStringList() << hints << -1;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [ids = ids_, identifier](QDBusPendingCallWatcher* finished) {
                         QDBusPendingReply<unsigned> reply = *finished;
                         if (!reply.isError()) {
                             std::lock_guard lock(ids->mutex);
                             // After an error the earlier id stays in place.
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

void FreedesktopNotifier::install(Sender sender) {
    // Built on the first call only: a later call installs the same notifier and its sender is
    // ignored.
    static FreedesktopNotifier notifier(std::move(sender));
    installProductionUserNotifier(&notifier);
}

} // namespace nembit
