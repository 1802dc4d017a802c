#pragma once

#include <QWidget>

class QVariantAnimation;

namespace nembit {

class PocketCardTile;

// Three rings with the card's tile in the middle, pulsing between 0.9 and
// 1.15 while on screen unless the desktop asks for less motion.
class FindMyRadar : public QWidget {
    Q_OBJECT
public:
    explicit FindMyRadar(bool reduceMotion, QWidget* parent = nullptr);
    bool isPulsing() const { return pulsing_; }
    double tileScale() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool reduceMotion_;
    bool pulsing_ = false;
    PocketCardTile* tile_;
    QVariantAnimation* pulse_;
};

} // namespace nembit
