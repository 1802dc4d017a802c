#pragma once

#include <QWidget>

namespace nembit {

// The small arrow at the end of a row that opens something.
class NembitChevron : public QWidget {
    Q_OBJECT
public:
    explicit NembitChevron(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace nembit
