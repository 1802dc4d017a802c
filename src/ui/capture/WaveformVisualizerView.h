#pragma once

#include <QWidget>

#include <functional>
#include <vector>

class QVariantAnimation;

namespace nembit {

// The row of live level bars of the record card: a rippling tent scaled by
// the level while recording, flat grey bars otherwise.
class WaveformVisualizerView : public QWidget {
    Q_OBJECT
public:
    explicit WaveformVisualizerView(int barCount = 28, QWidget* parent = nullptr);

    void setLevel(float level);
    void setRecording(bool isRecording);
    float level() const { return level_; }
    bool isRecording() const { return isRecording_; }
    int barCount() const { return barCount_; }
    // Seconds since 1970; tests pin it.
    void setTimeSource(std::function<double()> now) { now_ = std::move(now); }
    // The heights the bars are heading for, worked out now.
    std::vector<double> targetHeights() const;
    // Whether the bars have finished easing to their heights.
    bool isSettled() const { return progress_ >= 1; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void retarget();

    int barCount_;
    float level_ = 0;
    bool isRecording_ = false;
    std::function<double()> now_;
    std::vector<double> from_, to_;
    double progress_ = 1;
    QVariantAnimation* animation_;
};

} // namespace nembit
