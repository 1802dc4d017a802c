/*
 * Turns a symbol name into a pixmap or an icon. The name is looked up in a table of SVG resource
 * paths; pixmap reads that resource, writes the wanted colour into its text and renders it. icon
 * only wraps the name, colour and size in an engine, which calls pixmap the first time a pixel
 * ratio is needed and keeps the result. A name outside the table gives an empty path, and from
 * that an empty pixmap and a null icon.
 */
#include "ui/kit/NembitSymbol.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <vector>

// Q_INIT_RESOURCE declares the function it calls, so it has to be used outside any namespace or
// the linker would look for that function inside nembit. The explicit call matters when the
// resources sit in a static library, where their own registration may be left out of the program.
static void nembitInitKitResources() { Q_INIT_RESOURCE(resources); }

namespace nembit {

namespace {

const QHash<QString, QString>& table() {
    // The lambda runs once, at the first lookup, and registers the resources before any path into
    // them is handed out. An entry maps, for example, "mic" to ":/nembit/icons/mic.svg".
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

// QHash::value returns an empty string for a missing name and adds no entry to the table.
QString NembitSymbol::resourcePath(const QString& name) { return table().value(name); }

QPixmap NembitSymbol::pixmap(const QString& name, const QColor& colour, int size, qreal devicePixelRatio) {
    const QString path = resourcePath(name);
    if (path.isEmpty() || size <= 0) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray svg = file.readAll();
    // HexRgb leaves out the alpha, so a half-transparent red is written as #ff0000; the alpha is
    // applied below as the painter's opacity.
    svg.replace("currentColor", colour.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    // Rounded up to whole pixels: size 18 at a ratio of 1.25 is 22.5, which gives 23.
    const int pixels = int(std::ceil(size * devicePixelRatio));
    QPixmap image(pixels, pixels);
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap is changed and returned. The pixmap's ratio
        // is still 1 here, so the target rectangle is in plain pixels.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(colour.alphaF());
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    }
    // Makes the pixmap count in logical pixels when it is drawn: 36 pixels at a ratio of 2 cover
    // 18.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

namespace {

// A symbol's icon, drawn at a pixel ratio only once something is shown or asked for at that ratio: a window
// on one kind of screen never pays for the other, and a screen opening with many icons draws them as it paints.
// What the drawn pixmaps become when disabled or selected is the toolkit's, as for an icon made of pixmaps.
class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(QString name, QColor colour, int size) : name_(std::move(name)), colour_(colour), size_(size) {}

    // The copy takes drawn_ and ratios_ together, so the clone knows which ratios it already holds
    // and does not draw them again.
    QIconEngine* clone() const override { return new SymbolIconEngine(*this); }
    QString key() const override { return QStringLiteral("NembitSymbol"); }
    // Answered from the size and the table alone, so asking does not cause a drawing.
    bool isNull() override { return size_ <= 0 || NembitSymbol::resourcePath(name_).isEmpty(); }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {QSize(size_, size_)}; }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        QSize actual(size_, size_);
        // The size is only ever reduced, and stays square: 18 by 18 asked for within 12 by 30
        // becomes 12 by 12.
        if (actual.width() > size.width() || actual.height() > size.height()) actual.scale(size, Qt::KeepAspectRatio);
        return actual;
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // The ratio comes from the device painted on, so the drawing matches the screen in use; a
        // painter without a device counts as 1.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        drawnFor(ratio).paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // This call carries no ratio, so it is answered as for an ordinary screen.
        return drawnFor(1.0).pixmap(size, 1.0, mode, state);
    }
    // `size` is in device pixels here.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        // Guards the division below against a scale of zero or less.
        if (scale <= 0) scale = 1.0;
        // QIcon::pixmap takes a logical size and a ratio, so the device pixels are divided first:
        // 36 at a scale of 2 asks for 18.
        return drawnFor(scale).pixmap(size / scale, scale, mode, state);
    }

private:
    const QIcon& drawnFor(qreal ratio) {
        // One pixmap for ordinary screens, and for dense ones one of at least twice the pixels.
        const qreal at = ratio <= 1.0 ? 1.0 : std::max<qreal>(2.0, std::ceil(ratio));
        // The list holds only the rounded values made above, such as 2 for 1.25 and 3 for 2.5, so
        // comparing them exactly is enough.
        if (std::find(ratios_.begin(), ratios_.end(), at) == ratios_.end()) {
            // Pixmaps for different ratios gather in the one QIcon, which picks among them. The
            // ratio is noted even if the pixmap came back empty, so a failed drawing is not tried
            // again at each paint.
            drawn_.addPixmap(NembitSymbol::pixmap(name_, colour_, size_, at));
            ratios_.push_back(at);
        }
        return drawn_;
    }

    QString name_;
    QColor colour_;
    int size_;
    QIcon drawn_;
    std::vector<qreal> ratios_;
};

} // namespace

QIcon NembitSymbol::icon(const QString& name, const QColor& colour, int size) {
    // The QIcon takes ownership of the engine and deletes it.
    return QIcon(new SymbolIconEngine(name, colour, size));
}

} // namespace nembit
