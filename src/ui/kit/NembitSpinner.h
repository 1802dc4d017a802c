#pragma once

#include "ui/kit/NembitTheme.h"

#include <QWidget>

class QVariantAnimation;

namespace nembit {

// An indeterminate progress indicator: an arc turning once a second, drawn in
// `colour` in a square of `size` points (10 is the mini control size, 16 the small).
class NembitSpinner : public QWidget {
    Q_OBJECT
public:
    explicit NembitSpinner(int size = 16, const NembitDynamicColour& colour = NembitTheme::inkSecondary(),
                           QWidget* parent = nullptr);
    void setColour(const NembitDynamicColour& colour);

protected:
    void paintEvent(QPaintEvent* event) override;
    // It turns only while it can be seen.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation* animation_;
    const NembitDynamicColour* colour_;
    double angle_ = 0;
};

} // namespace nembit
