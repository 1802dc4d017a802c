#pragma once

#include <QWidget>

namespace nembit {

class NembitDynamicColour;

// The card's square tile: a rounded square with the card symbol in its middle,
// either sunken with a hairline (the header) or filled with ink (the radar).
// It can be scaled about its centre.
class PocketCardTile : public QWidget {
    Q_OBJECT
public:
    enum class Look { sunken, ink };
    PocketCardTile(int size, Look look, QWidget* parent = nullptr);
    void setSymbolColour(const NembitDynamicColour& colour);
    void setScale(double scale);
    double scale() const { return scale_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int size_;
    Look look_;
    const NembitDynamicColour* symbolColour_;
    double scale_ = 1.0;
};

} // namespace nembit
