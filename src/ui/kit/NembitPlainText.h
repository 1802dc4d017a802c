#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace nembit {

// Text that did not come from the app itself (titles, names, a model's answer,
// a device's or server's message) shown as typed: Qt would otherwise take
// anything that looks like markup for rich text, draw its images and follow
// its links.
struct NembitPlainText {
    static void setLabel(QLabel* label, const QString& text);
    // A tooltip has no format of its own, so markup in it is escaped instead.
    static QString toolTip(const QString& text);
    static void setToolTip(QWidget* widget, const QString& text);
};

} // namespace nembit
