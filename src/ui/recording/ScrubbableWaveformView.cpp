/*
 * Draws a recording's levels as bars with a playhead and turns presses and drags into positions.
 * Static functions work out the geometry from sizes and progress, and paintEvent and scrub feed
 * them the stored duration and time. The setters repaint only on a change. Only scrub calls
 * onSeek, so an owner feeding the position back through setCurrentTime starts no loop.
 */
#include "ui/recording/ScrubbableWaveformView.h"

#include "ui/kit/NembitTheme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace nembit {

QString WaveformDisplay::accessibilityLabel() const {
    return measured_ ? QStringLiteral("Audio waveform")
                     : QStringLiteral("No waveform was measured for this recording. Scrubbing still works.");
}

ScrubbableWaveformView::ScrubbableWaveformView(std::vector<float> samples, double duration, double currentTime,
                                               std::function<void(double)> onSeek, QWidget* parent)
    : QWidget(parent), display_(WaveformDisplay::of(std::move(samples))),
      duration_(std::max(duration, kShortestDuration)), currentTime_(currentTime), onSeek_(std::move(onSeek)) {
    setObjectName(QStringLiteral("waveform"));
    // The playhead stands 3 above and 3 below the 52-high bar area.
    setFixedHeight(kHeight + 6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(display_.accessibilityLabel());
}

void ScrubbableWaveformView::setSamples(std::vector<float> samples) {
    WaveformDisplay next = WaveformDisplay::of(std::move(samples));
    // Equal levels cause no repaint. A NaN among them never equals itself, so such a set counts as
    // new each time.
    if (next == display_) return;
    display_ = std::move(next);
    setAccessibleName(display_.accessibilityLabel());
    update();
}

void ScrubbableWaveformView::setDuration(double duration) {
    // NaN fails the comparison and so becomes the shortest duration too.
    const double stored = duration > kShortestDuration ? duration : kShortestDuration;
    if (stored == duration_) return;
    duration_ = stored;
    update();
}

void ScrubbableWaveformView::setCurrentTime(double seconds) {
    if (seconds == currentTime_) return;
    currentTime_ = seconds;
    update();
}

std::vector<ScrubbableWaveformView::Bar> ScrubbableWaveformView::bars(const std::vector<float>& samples, double width,
                                                                     double height, double progress) {
    std::vector<Bar> out;
    const std::size_t n = samples.size();
    if (n == 0) return out;
    out.reserve(n);
    const double count = double(n);
    // Four samples in a width of 100 give bars of (100 - 9) / 4 = 22.75. A hundred samples in 200
    // would come out negative, so they get 2.5, and the row of 547 starts at -173.5.
    const double barWidth = std::max((width - kGap * (count - 1)) / count, kMinimumBarWidth);
    const double rowWidth = barWidth * count + kGap * (count - 1);
    // A row wider than the view stays centred and spills over both edges.
    double x = (width - rowWidth) / 2;
    for (std::size_t i = 0; i < n; ++i) {
        // A NaN or infinite level is drawn as silence. In a height of 52, a level of 0.5 gives 26,
        // and anything below about 0.115 gets the minimum of 6.
        const double level = std::isfinite(samples[i]) ? samples[i] : 0.0;
        const double barHeight = std::max(level * height, kMinimumBarHeight);
        // A bar is played once progress reaches its left share: at 0.5 the first three of four
        // bars are, and at 0 the first already is.
        out.push_back({QRectF(x, (height - barHeight) / 2, barWidth, barHeight), progress >= double(i) / count});
        x += barWidth + kGap;
    }
    return out;
}

QRectF ScrubbableWaveformView::playhead(double width, double height, double progress) {
    // Held inside the view, 2 wide: in a width of 100, progress 0.5 gives 50 and 1 gives 98.
    const double x = std::min(width - 2, std::max(0.0, progress * width));
    return QRectF(std::isfinite(x) ? x : 0.0, -3, 2, height + 6);
}

double ScrubbableWaveformView::timeAt(double x, double width, double duration) {
    if (width <= 0) return 0;
    // A drag can leave the widget, so x is clamped: in a width of 200 over 60 seconds, 50 gives 15
    // and 250 gives 60.
    return std::clamp(x, 0.0, width) / width * duration;
}

QSize ScrubbableWaveformView::sizeHint() const { return {320, kHeight + 6}; }
QSize ScrubbableWaveformView::minimumSizeHint() const { return {40, kHeight + 6}; }

void ScrubbableWaveformView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = kHeight;
    // Makes room for the playhead, whose top lies at -3.
    painter.translate(0, 3);
    const double progress = currentTime_ / duration_;
    const QColor ink = NembitTheme::ink().current();
    if (display_.samples().empty()) painter.fillRect(QRectF(0, (h - 1) / 2, w, 1), NembitTheme::rule().current());
    painter.setPen(Qt::NoPen);
    const QColor muted = NembitTheme::inkTertiary().current();
    for (const Bar& bar : bars(display_.samples(), w, h, progress)) {
        const double radius = std::min(bar.rect.width() / 2, 1.0);
        painter.setBrush(bar.played ? ink : muted);
        painter.drawRoundedRect(bar.rect, radius, radius);
    }
    // Painted last, so that it covers the bars.
    painter.fillRect(playhead(w, h, progress), ink);
}

void ScrubbableWaveformView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    scrub(event->position().x());
}

void ScrubbableWaveformView::mouseMoveEvent(QMouseEvent* event) {
    // A move event's button() is always NoButton, so the held buttons are tested.
    if (!(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    scrub(event->position().x());
}

void ScrubbableWaveformView::scrub(double x) {
    const double t = timeAt(x, width(), duration_);
    // Stored before onSeek runs, so an owner reading currentTime there gets the new position.
    setCurrentTime(t);
    if (onSeek_) onSeek_(t);
}

} // namespace nembit
