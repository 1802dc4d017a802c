/*
 * Draws a row of level bars that ease from one set of heights to the next. setLevel() goes through
 * retarget(), which sets new goals and restarts a 0 to 1 animation, and paintEvent() blends from_
 * and to_ by progress_. setRecording() skips the easing and jumps to the new heights. from_ and
 * to_ must both hold barCount_ entries, as the painting indexes them together.
 */
#include "ui/capture/WaveformVisualizerView.h"

#include "capture/WaveformBars.h"
#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitTheme.h"

#include <QDateTime>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace nembit {

WaveformVisualizerView::WaveformVisualizerView(int barCount, QWidget* parent)
    : QWidget(parent), barCount_(std::max(0, barCount)), animation_(new QVariantAnimation(this)) {
    // Must be set before targetHeights() is called below, since calling an empty std::function
    // throws.
    now_ = [] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; };
    setFixedSize(sizeHint());
    setAccessibleName(QString());
    animation_->setDuration(NembitPainting::easeMilliseconds);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        progress_ = value.toDouble();
        update();
    });
    to_ = targetHeights();
    from_ = to_;
}

std::vector<double> WaveformVisualizerView::targetHeights() const {
    std::vector<double> heights(static_cast<std::size_t>(barCount_));
    for (int i = 0; i < barCount_; ++i) {
        heights[static_cast<std::size_t>(i)] = WaveformBars::height(i, barCount_, level_, isRecording_, now_());
    }
    return heights;
}

// With a bar on its way from 4 to 10 and progress_ at 0.5, the new start is 4 + 6 * 0.5 = 7.
void WaveformVisualizerView::retarget() {
    // Start from where the bars are drawn now, so a change mid-way eases on.
    std::vector<double> shown(to_.size());
    for (std::size_t i = 0; i < to_.size(); ++i) shown[i] = from_[i] + (to_[i] - from_[i]) * progress_;
    from_ = std::move(shown);
    to_ = targetHeights();
    progress_ = 0;
    // start() does nothing on a running animation, so it is stopped first to begin again at 0.
    animation_->stop();
    animation_->start();
    update();
}

void WaveformVisualizerView::setLevel(float level) {
    level_ = level;
    retarget();
}

void WaveformVisualizerView::setRecording(bool isRecording) {
    if (isRecording_ == isRecording) return;
    isRecording_ = isRecording;
    to_ = targetHeights();
    from_ = to_;
    // With from_ equal to to_, an animation still running changes nothing that is drawn.
    progress_ = 1;
    update();
}

QSize WaveformVisualizerView::sizeHint() const {
    // 28 bars have 27 gaps between them. No bars need their own case, or the width would be minus
    // one gap.
    const double width = barCount_ > 0 ? WaveformBars::kBarWidth * barCount_ + WaveformBars::kSpacing * (barCount_ - 1) : 0;
    return {int(width), int(WaveformBars::kRowHeight)};
}

void WaveformVisualizerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush((isRecording_ ? NembitTheme::ink() : NembitTheme::ruleStrong()).current());
    const double middle = height() / 2.0;
    for (int i = 0; i < barCount_; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const double h = from_[k] + (to_[k] - from_[k]) * progress_;
        const double x = i * (WaveformBars::kBarWidth + WaveformBars::kSpacing);
        // Bars grow both ways from the middle: a height of 10 in a row of 40 spans 15 to 25.
        painter.drawRect(QRectF(x, middle - h / 2, WaveformBars::kBarWidth, h));
    }
}

} // namespace nembit
