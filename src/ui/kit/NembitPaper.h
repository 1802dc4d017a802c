#pragma once

#include <QWidget>

namespace nembit {

// A view on the window and sheet background of the theme.
class NembitPaper : public QWidget {
    Q_OBJECT
public:
    explicit NembitPaper(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace nembit
