#pragma once

#include <QWidget>

namespace nembit {

// The find-my-card window's content.
class MacFindMyView : public QWidget {
    Q_OBJECT
public:
    explicit MacFindMyView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace nembit
