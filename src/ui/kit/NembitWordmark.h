#pragma once

#include <QWidget>

namespace nembit {

// The product's name as a logotype: ink letterforms with a red dot.
class NembitWordmark : public QWidget {
    Q_OBJECT
public:
    explicit NembitWordmark(double height, QWidget* parent = nullptr);
    // The logotype's size at a height: as wide as the design box's aspect gives.
    static QSizeF sizeFor(double height);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double height_;
};

} // namespace nembit
