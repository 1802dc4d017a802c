#include "ui/kit/NembitSymbol.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

static void nembitInitKitResources() { Q_INIT_RESOURCE(resources); }

namespace nembit {

namespace {

const QHash<QString, QString>& table() {
    static const QHash<QString, QString> symbols = [] {
        nembitInitKitResources();
        QHash<QString, QString> t;
        for (const char* name : {"record.circle.fill", "waveform", "checkmark", "checkmark.circle.fill",
                                 "exclamationmark.triangle", "exclamationmark.triangle.fill", "xmark",
                                 "magnifyingglass", "chevron.right", "doc.on.doc", "arrow.up", "arrow.clockwise",
                                 "arrow.down.doc", "square.and.arrow.down", "lock.shield", "mic", "mic.slash", "text.bubble",
                                 "waveform.badge.exclamationmark", "brain.head.profile", "sparkle",
                                 "circle.hexagongrid.fill", "doc.text", "checklist", "sparkles",
                                 "sparkles.rectangle.stack", "waveform.and.mic", "plus", "star", "star.fill", "play.fill",
                                 "pause.fill", "checkmark.icloud", "paperplane", "sidebar.left", "ellipsis", "gearshape",
                                 "person", "calendar", "line.3.horizontal.decrease", "arrow.up.forward.app",
                                 "arrow.up.forward.square", "checkmark.square", "square", "clock", "wifi.slash",
                                 "folder", "slider.horizontal.3", "checkmark.square.fill", "icloud.and.arrow.up", "trash",
                                 "chevron.left", "link", "envelope", "square.and.arrow.up", "minus", "globe",
                                 "pencil", "square.and.pencil", "tag", "character.book.closed",
                                 "bubble.left.and.text.bubble.right", "text.magnifyingglass", "doc.text.magnifyingglass",
                                 "person.crop.square", "point.3.connected.trianglepath.dotted", "waveform.badge.mic"}) {
            const QString n = QString::fromLatin1(name);
            t.insert(n, QStringLiteral(":/nembit/icons/") + n + QStringLiteral(".svg"));
        }
        // The Pocket card's screens.
        for (const char* name : {"creditcard", "battery.75", "dot.radiowaves.left.and.right", "arrow.down.to.line",
                                 "location.slash", "arrow.triangle.turn.up.right.diamond", "minus.circle"}) {
            const QString n = QString::fromLatin1(name);
            t.insert(n, QStringLiteral(":/nembit/icons/") + n + QStringLiteral(".svg"));
        }
        // The recording screen's notes: rewrite, write again and photo buttons.
        for (const char* name : {"text.justify.left", "text.alignleft", "arrow.triangle.2.circlepath", "photo.badge.plus"}) {
            const QString n = QString::fromLatin1(name);
            t.insert(n, QStringLiteral(":/nembit/icons/") + n + QStringLiteral(".svg"));
        }
        return t;
    }();
    return symbols;
}

} // namespace

QString NembitSymbol::resourcePath(const QString& name) { return table().value(name); }

QPixmap NembitSymbol::pixmap(const QString& name, const QColor& colour, int size, qreal devicePixelRatio) {
    const QString path = resourcePath(name);
    if (path.isEmpty() || size <= 0) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray svg = file.readAll();
    svg.replace("currentColor", colour.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    const int pixels = int(std::ceil(size * devicePixelRatio));
    QPixmap image(pixels, pixels);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(colour.alphaF());
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    }
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

QIcon NembitSymbol::icon(const QString& name, const QColor& colour, int size) {
    QIcon icon;
    for (qreal ratio : {1.0, 2.0}) icon.addPixmap(pixmap(name, colour, size, ratio));
    return icon;
}

} // namespace nembit
