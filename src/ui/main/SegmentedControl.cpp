/*
 * Draws all segments on one widget, without child buttons. Painting and mouse presses both take
 * their geometry from segmentRect, so what is drawn and what is clicked agree. The selection is
 * kept as a value, not an index; a value that matches no option leaves the segments unfilled.
 */
#include "ui/main/SegmentedControl.h"

#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeModifier.h"
#include "ui/kit/NembitTypeSpec.h"

#include <QMouseEvent>
#include <QPainter>

namespace nembit {

SegmentedControl::SegmentedControl(Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
    setFont(NembitTypeModifier(NembitTypeSpec::callout).font());
    if (!options_.isEmpty()) selection_ = options_.front().first;
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

// Sends no selectionChanged; only a click does, so code can set the value without hearing its own
// change.
void SegmentedControl::setSelection(const QVariant& value) {
    if (selection_ == value) return;
    selection_ = value;
    update();
}

QSize SegmentedControl::sizeHint() const {
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const auto& option : options_) widest = std::max(widest, metrics.horizontalAdvance(option.second));
    // Segments share the width the longest label needs: three options with a widest label of 40
    // ask for 3 * (40 + 24) = 192.
    return {int(options_.size()) * (widest + 24), NembitPainting::compactHeight};
}

QRect SegmentedControl::segmentRect(int index) const {
    const int n = std::max<int>(1, int(options_.size()));
    const int w = width() / n;
    // The last segment takes what the division leaves over: a width of 100 splits into 33, 33 and
    // 34.
    return {index * w, 0, index == n - 1 ? width() - index * w : w, height()};
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(NembitButtonStyle::opacity(isEnabled(), false));
    NembitPainting::box(painter, QRectF(rect()), NembitPainting::controlRadius, NembitTheme::surface().current(),
                        NembitTheme::outline().current(), NembitPainting::hairline);
    painter.setFont(font());
    for (int i = 0; i < options_.size(); ++i) {
        const QRectF segment = QRectF(segmentRect(i)).adjusted(2, 2, -2, -2);
        const bool selected = options_[i].first == selection_;
        if (selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(NembitTheme::ink().current());
            painter.drawPath(NembitPainting::rounded(segment, NembitPainting::panelRadius));
        }
        painter.setPen((selected ? NembitTheme::onInk() : NembitTheme::ink()).current());
        painter.drawText(segment, Qt::AlignCenter, options_[i].second);
    }
}

void SegmentedControl::mousePressEvent(QMouseEvent* event) {
    if (!isEnabled() || event->button() != Qt::LeftButton) return;
    for (int i = 0; i < options_.size(); ++i) {
        if (segmentRect(i).contains(event->position().toPoint())) {
            // Pressing the segment that is already selected sends nothing.
            if (options_[i].first != selection_) {
                selection_ = options_[i].first;
                update();
                Q_EMIT selectionChanged(selection_);
            }
            return;
        }
    }
}

} // namespace nembit
