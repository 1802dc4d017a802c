#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace nembit {

// The table from system symbol names to the kit's own icons.
struct NembitSymbol {
    // The symbol's resource, empty for a name the table does not hold.
    static QString resourcePath(const QString& name);
    // The symbol drawn in `colour` in a square of `size` logical pixels; an
    // empty pixmap for an unknown name.
    static QPixmap pixmap(const QString& name, const QColor& colour, int size, qreal devicePixelRatio = 1.0);
    static QIcon icon(const QString& name, const QColor& colour, int size = 18);

    static constexpr double smallScale = 0.8;
};

} // namespace nembit
