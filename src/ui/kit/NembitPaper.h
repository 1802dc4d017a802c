#pragma once

#include <QWidget>

class QScrollArea;

namespace nembit {

// A view on the window and sheet background of the theme.
class NembitPaper : public QWidget {
    Q_OBJECT
public:
    explicit NembitPaper(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A frameless, vertically scrolling area over `content` that lets the paper
// behind it show through. The keyboard passes it by, to what it holds.
QScrollArea* paperScrollArea(QWidget* content, QWidget* parent = nullptr);

} // namespace nembit
