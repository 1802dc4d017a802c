/*
 * Measures and paints a push button by hand. A change to what it shows asks for a new layout and a
 * repaint; sizeHint() then measures through captionWidth() and leadingWidth(), while paintEvent()
 * works out the leading item, the gap and the elided caption for the width it really got. Two
 * animations feed the painting: one eases opacity_ on press and release, the other turns the busy
 * arc. A disabled button is painted with a fixed opacity instead of the eased one.
 */
#include "ui/kit/NembitButton.h"

#include "ui/kit/NembitKeyboard.h"
#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeModifier.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace nembit {

namespace {
constexpr int symbolSpacing = 6;
constexpr int busySize = 12;
constexpr double recLightSize = 8;
constexpr int recLightSpacing = 8;
} // namespace

double NembitButtonStyle::opacity(bool enabled, bool pressed) {
    if (!enabled) return 0.45;
    return pressed ? 0.82 : 1.0;
}

NembitButton::NembitButton(const QString& text, NembitButtonStyle style, QWidget* parent)
    : QAbstractButton(parent), style_(style), animation_(new QVariantAnimation(this)) {
    setText(text);
    setFont(NembitTypeModifier(NembitTypeSpec::label).font());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    animation_->setDuration(NembitPainting::easeMilliseconds);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        opacity_ = value.toDouble();
        update();
    });
    // One slot can serve both signals because it reads the new state from isDown() when it runs.
    connect(this, &QAbstractButton::pressed, this, &NembitButton::animatePressed);
    connect(this, &QAbstractButton::released, this, &NembitButton::animatePressed);
}

void NembitButton::setStyle(NembitButtonStyle style) {
    style_ = style;
    updateGeometry();
    update();
}

void NembitButton::setSystemImage(const QString& name) {
    systemImage_ = name;
    updateGeometry();
    update();
}

void NembitButton::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    // The animation is made the first time the button turns busy and then kept. It loops without
    // end, one turn a second, so it has to be stopped when the work is over.
    if (busy && !spin_) {
        spin_ = new QVariantAnimation(this);
        spin_->setStartValue(0.0);
        spin_->setEndValue(360.0);
        spin_->setDuration(1000);
        spin_->setLoopCount(-1);
        connect(spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            spinAngle_ = value.toDouble();
            update();
        });
    }
    if (busy) spin_->start();
    else if (spin_) spin_->stop();
    updateGeometry();
    update();
}

void NembitButton::setRecLight(bool on) {
    recLight_ = on;
    updateGeometry();
    update();
}

void NembitButton::setReservedCaptions(const QList<QPair<QString, QString>>& captions) {
    reserved_ = captions;
    updateGeometry();
}

void NembitButton::animatePressed() {
    // Only the pressed state eases; enabling and disabling switch at once.
    animation_->stop();
    // Starting from the opacity now shown avoids a jump: a release while the press has eased to
    // 0.9 goes from 0.9 back up to 1.
    animation_->setStartValue(opacity_);
    animation_->setEndValue(NembitButtonStyle::opacity(true, isDown()));
    animation_->start();
}

void NembitButton::setKeepsFocusWhileDisabled(bool keeps) { NembitKeyboard::setKeepsFocusWhileDisabled(this, keeps); }

bool NembitButton::focusNextPrevChild(bool next) {
    // Qt also moves the focus through here when a focused widget is disabled. Returning true
    // reports the move as done, so the focus stays on this button.
    return NembitKeyboard::keepsFocus(this) || QAbstractButton::focusNextPrevChild(next);
}

void NembitButton::changeEvent(QEvent* event) {
    // The base class runs first because it lifts a pressed button that is being disabled, so
    // isDown() is up to date below.
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        animation_->stop();
        // Holds the value for an enabled button even while disabled, as paintEvent() picks 0.45 by
        // itself. Enabling again therefore shows full strength at once, with no ease from the
        // faint look.
        opacity_ = NembitButtonStyle::opacity(true, isDown());
        update();
    }
    NembitKeyboard::enabledAgain(this, event);
}

// With a symbol set, turning busy keeps the symbol's width in the hint, so the button doesn't
// change size when the arc takes the symbol's place. The recording light wins over both, also when
// reserved captions are measured.
int NembitButton::leadingWidth(bool hasSymbol) const {
    if (recLight_) return int(recLightSize);
    if (busy_ && !hasSymbol) return busySize;
    return hasSymbol ? NembitPainting::symbolSize(NembitTypeSpec::label.size) : 0;
}

// Adds the leading item and its gap to the text's advance. With the recording light a caption 40
// wide gives 40 + 8 + 8 = 56, and an empty caption gives just 8.
int NembitButton::captionWidth(const QString& caption, bool hasSymbol) const {
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(caption);
    // A symbol alone has no gap after it.
    if (const int leading = leadingWidth(hasSymbol))
        width += leading + (caption.isEmpty() ? 0 : recLight_ ? recLightSpacing : symbolSpacing);
    return width;
}

QSize NembitButton::sizeHint() const {
    int width = captionWidth(text(), !systemImage_.isEmpty());
    // Of each reserved pair only the caption's width and whether the symbol name is empty count;
    // the symbol itself isn't looked up.
    for (const auto& [caption, symbol] : reserved_) width = std::max(width, captionWidth(caption, !symbol.isEmpty()));
    const int height = std::max(style_.minimumHeight(), QFontMetrics(font()).height());
    // For a compact button whose widest caption is 40 this gives 40 + 2 * 12 + 1 = 65.
    return {width + 2 * style_.horizontalPadding() + 1, height};
}

QSize NembitButton::minimumSizeHint() const {
    // Leaves 16 pixels between the paddings whatever the caption, 40 in all when compact, so a
    // layout may squeeze the button and paintEvent() shortens the text.
    return {2 * style_.horizontalPadding() + 16, std::max(style_.minimumHeight(), QFontMetrics(font()).height())};
}

void NembitButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? opacity_ : NembitButtonStyle::opacity(false, false));
    const QRectF area = rect();
    QColor text, fill(Qt::transparent), stroke(Qt::transparent);
    double strokeWidth = 0;
    switch (style_.kind) {
    case NembitButtonStyle::Kind::primary:
        text = NembitTheme::onInk();
        fill = NembitTheme::ink();
        break;
    case NembitButtonStyle::Kind::quiet:
        text = NembitTheme::ink();
        stroke = NembitTheme::outline();
        strokeWidth = 1;
        break;
    case NembitButtonStyle::Kind::destructive:
        text = NembitTheme::warn();
        stroke = NembitTheme::warn();
        strokeWidth = 1;
        break;
    }
    NembitPainting::box(painter, area, NembitPainting::controlRadius, fill, stroke, strokeWidth);

    const QRectF content = area.adjusted(style_.horizontalPadding(), 0, -style_.horizontalPadding(), 0);
    const QFontMetrics metrics(font());
    // The leading item: the recording light, else the progress arc while busy, else the symbol.
    const int symbol = recLight_ ? int(recLightSize)
                       : busy_   ? busySize
                       : systemImage_.isEmpty() ? 0
                                                : NembitPainting::symbolSize(NembitTypeSpec::label.size);
    const int gap = symbol && !this->text().isEmpty() ? (recLight_ ? recLightSpacing : symbolSpacing) : 0;
    // This can fall below zero in a very narrow button, hence the clamp where the caption is
    // elided.
    const int available = int(content.width()) - (symbol ? symbol + gap : 0);
    const QString caption = metrics.elidedText(this->text(), Qt::ElideRight, std::max(0, available));
    const int total = (symbol ? symbol + gap : 0) + metrics.horizontalAdvance(caption);
    // Centres the leading item and caption as one group. A regular button 132 wide has 100 between
    // its paddings; an arc of 12, a gap of 6 and a caption of 42 make 60, so the group starts 20
    // in, at x = 36. The clamp keeps a group that is too wide from starting inside the left
    // padding.
    double x = content.left() + std::max(0.0, (content.width() - total) / 2);
    if (recLight_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(NembitTheme::record().current());
        painter.drawEllipse(QRectF(x, area.center().y() - recLightSize / 2, recLightSize, recLightSize));
        x += symbol + gap;
    } else if (busy_) {
        const double stroke = 1.5;
        painter.setPen(QPen(text, stroke, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        // The ring is drawn in by the full stroke on each side, 9 across instead of 12, so that
        // the pen's width stays inside the item's box.
        const QRectF ring(x + stroke, area.center().y() - busySize / 2.0 + stroke, busySize - 2 * stroke,
                          busySize - 2 * stroke);
        // Qt counts arc angles in sixteenths of a degree, counterclockwise. The minus sign makes
        // the arc turn clockwise, and its span of 270 degrees leaves a quarter open.
        painter.drawArc(ring, int(-spinAngle_ * 16), 270 * 16);
        x += symbol + gap;
    } else if (symbol) {
        const QPixmap glyph = NembitSymbol::pixmap(systemImage_, text, symbol, devicePixelRatioF());
        painter.drawPixmap(QPointF(x, area.center().y() - symbol / 2.0), glyph);
        x += symbol + gap;
    }
    painter.setFont(font());
    painter.setPen(text);
    painter.drawText(QRectF(x, area.top(), content.right() - x, area.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
}

} // namespace nembit
