#pragma once

#include <QWidget>

class QVariantAnimation;

namespace nembit {

// The round record glyph: a ring, a red disc and, while recording, a stop square.
class NembitRecordControl : public QWidget {
    Q_OBJECT
public:
    NembitRecordControl(bool isRecording, double diameter, QWidget* parent = nullptr);
    void setRecording(bool isRecording);
    bool isRecording() const { return isRecording_; }
    double diameter() const { return diameter_; }

    // The disc sits 7 % of the diameter inside the ring; the stop square is 30 % wide.
    static QRectF discRect(const QRectF& frame);
    static QRectF stopRect(const QRectF& frame);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isRecording_;
    double diameter_;
    double stopOpacity_;
    QVariantAnimation* animation_;
};

} // namespace nembit
