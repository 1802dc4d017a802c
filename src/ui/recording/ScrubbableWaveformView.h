#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace nembit {

// Whether a waveform was measured for a recording.
class WaveformDisplay {
public:
    static WaveformDisplay measured(std::vector<float> levels) { return WaveformDisplay(true, std::move(levels)); }
    static WaveformDisplay unmeasured() { return WaveformDisplay(false, {}); }
    // Empty levels read as unmeasured.
    static WaveformDisplay of(std::vector<float> levels) {
        return levels.empty() ? unmeasured() : measured(std::move(levels));
    }

    bool isMeasured() const { return measured_; }
    const std::vector<float>& samples() const { return samples_; }
    QString accessibilityLabel() const;
    friend bool operator==(const WaveformDisplay&, const WaveformDisplay&) = default;

private:
    WaveformDisplay(bool measured, std::vector<float> samples) : measured_(measured), samples_(std::move(samples)) {}
    bool measured_;
    std::vector<float> samples_;
};

// A recording's levels as a row of bars, the played part in ink, with a
// playhead. Pressing or dragging anywhere on it moves the position. It knows
// nothing of the player: the owner feeds it the position and hears `onSeek`.
class ScrubbableWaveformView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 52;
    static constexpr double kGap = 3;
    static constexpr double kMinimumBarWidth = 2.5;
    static constexpr double kMinimumBarHeight = 6;
    static constexpr double kShortestDuration = 0.1;

    ScrubbableWaveformView(std::vector<float> samples, double duration, double currentTime,
                           std::function<void(double)> onSeek, QWidget* parent = nullptr);

    void setSamples(std::vector<float> samples);
    void setDuration(double duration);
    // The bound position, as the owner reads it; a drag writes it too.
    void setCurrentTime(double seconds);
    double currentTime() const { return currentTime_; }
    double duration() const { return duration_; }
    const WaveformDisplay& display() const { return display_; }

    // The geometry of one drawing, W wide and H high.
    struct Bar {
        QRectF rect;
        bool played;
    };
    static std::vector<Bar> bars(const std::vector<float>& samples, double width, double height, double progress);
    static QRectF playhead(double width, double height, double progress);
    // The time a pointer at `x` asks for.
    static double timeAt(double x, double width, double duration);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void scrub(double x);

    WaveformDisplay display_;
    double duration_;
    double currentTime_;
    std::function<void(double)> onSeek_;
};

} // namespace nembit
