#pragma once

#include "ui/kit/NembitTheme.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace nembit::test {

inline void useScheme(NembitColorScheme scheme) {
    QPalette palette;
    palette.setColor(QPalette::Window, scheme == NembitColorScheme::dark ? QColor("#242424") : QColor("#efefef"));
    QApplication::setPalette(palette);
    QApplication::processEvents();
}

// Saves what `widget` shows in the light and the dark appearance under
// <build>/screenshots/<name>-light.png and -dark.png, and gives the desktop
// its light appearance back.
inline void saveSettingsShots(QWidget& widget, const QString& name) {
    const QString folder = QStringLiteral(NEMBIT_TEST_BUILD_DIR) + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (auto scheme : {NembitColorScheme::light, NembitColorScheme::dark}) {
        useScheme(scheme);
        const QString path = folder + "/" + name + (scheme == NembitColorScheme::dark ? "-dark" : "-light") + ".png";
        ASSERT_TRUE(widget.grab().save(path)) << path.toStdString();
    }
    useScheme(NembitColorScheme::light);
}

} // namespace nembit::test
