/*
 * Gives the application one identity on the desktop: the same id names its desktop file, its theme
 * icons and its notifications. Icons are looked up in the icon theme first, with a built-in
 * picture as the fallback. apply() should run before notificationSender(), which reads back the
 * desktop file name set there.
 */
#include "ui/app/DesktopIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QStringList>

// Stands outside the namespace because the macro declares a function that must be global.
static void nembitInitDesktopResources() { Q_INIT_RESOURCE(desktop); }

namespace nembit {

namespace {

QString themeName(const char* suffix = "") { return QString::fromLatin1(DesktopIdentity::id) + QLatin1String(suffix); }

} // namespace

void DesktopIdentity::apply() {
    QGuiApplication::setDesktopFileName(themeName());
    // An install into any prefix finds its own icons there, whether or not the
    // desktop lists that prefix among its data folders.
    const QString installed =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/icons"));
    // A program in /opt/app/bin adds /opt/app/share/icons, in front of the other folders and only
    // once.
    QStringList paths = QIcon::themeSearchPaths();
    if (QDir(installed).exists() && !paths.contains(installed)) {
        paths.prepend(installed);
        QIcon::setThemeSearchPaths(paths);
    }
    // Set after the search paths, so the lookup can find the installed icon.
    QGuiApplication::setWindowIcon(appIcon());
}

QIcon DesktopIdentity::appIcon() {
    nembitInitDesktopResources();
    return QIcon::fromTheme(themeName(), QIcon(QStringLiteral(":/nembit/desktop/%1.svg").arg(themeName())));
}

FreedesktopNotifier::Sender DesktopIdentity::notificationSender() {
    FreedesktopNotifier::Sender sender;
    sender.appName = QCoreApplication::applicationName();
    sender.desktopEntry = QGuiApplication::desktopFileName();
    // A name is enough when the theme has the icon; otherwise the pixels themselves are sent.
    if (QIcon::hasThemeIcon(themeName())) sender.iconName = themeName();
    else {
        const QImage icon = appIcon().pixmap(64, 64).toImage().convertToFormat(QImage::Format_RGBA8888);
        sender.icon.width = icon.width();
        sender.icon.height = icon.height();
        // Copied row by row at four bytes a pixel, so any padding at a row's end stays out: 64
        // pixels give 256 bytes.
        for (int y = 0; y < icon.height(); ++y)
            sender.icon.rgba.append(reinterpret_cast<const char*>(icon.constScanLine(y)), qsizetype(icon.width()) * 4);
    }
    return sender;
}

// The drawn icon is used when the theme has none for this state.
QIcon DesktopIdentity::trayIcon(bool recording, const QIcon& drawn) {
    return QIcon::fromTheme(themeName(recording ? "-tray-recording" : "-tray"), drawn);
}

} // namespace nembit
