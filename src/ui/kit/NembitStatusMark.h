#pragma once

#include <QWidget>

namespace nembit {

class NembitDynamicColour;

// A small coloured square that marks a state.
class NembitStatusMark : public QWidget {
    Q_OBJECT
public:
    explicit NembitStatusMark(const NembitDynamicColour& colour, QWidget* parent = nullptr);
    void setColour(const NembitDynamicColour& colour);
    const NembitDynamicColour& colour() const { return *colour_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const NembitDynamicColour* colour_;
};

} // namespace nembit
