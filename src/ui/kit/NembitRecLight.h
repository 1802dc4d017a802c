#pragma once

#include <QWidget>

namespace nembit {

// A small dot in the recording red.
class NembitRecLight : public QWidget {
    Q_OBJECT
public:
    explicit NembitRecLight(double size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double size_;
};

} // namespace nembit
