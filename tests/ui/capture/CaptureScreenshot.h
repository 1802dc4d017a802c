/*
 * Saves a widget's rendering as a PNG, running pending Qt events before the grab; a failed folder
 * or save ends only this helper, not its caller.
 */
#pragma once

#include <QApplication>
#include <QDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace nembit::test {

// Saves what `widget` shows under <build>/screenshots/<name>.png.
inline void saveScreenshot(QWidget& widget, const QString& name) {
    const QString folder = QStringLiteral(NEMBIT_TEST_BUILD_DIR) + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    QApplication::processEvents();
    ASSERT_TRUE(widget.grab().save(folder + "/" + name + ".png"));
}

} // namespace nembit::test
