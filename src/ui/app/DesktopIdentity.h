#pragma once

#include "platform/qt/FreedesktopNotifier.h"

#include <QIcon>
#include <QString>

namespace nembit {

// How the desktop knows the app: one reverse-DNS id names its desktop entry, its
// metainfo and its icon, and ties its windows to its launcher.
struct DesktopIdentity {
    static constexpr const char* id = "com.nembit.app";

    // Once, after the application object exists: the desktop file name, the
    // icon theme as installed beside the binary, and the windows' icon.
    static void apply();

    // The icon of the app from the icon theme, else the copy built into the app.
    static QIcon appIcon();
    // Whom the desktop's notices come from: the app's name, its desktop entry and its icon, by the theme's
    // name when the theme holds it, else drawn from the copy built into the app. After apply().
    static FreedesktopNotifier::Sender notificationSender();
    // The menu-bar extra's icon while waiting or recording, from the icon theme;
    // `drawn` stands in when the app is not installed.
    static QIcon trayIcon(bool recording, const QIcon& drawn);
};

} // namespace nembit
