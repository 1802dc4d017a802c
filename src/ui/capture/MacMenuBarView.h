#pragma once

#include <QWidget>

namespace nembit {

// The menu-bar panel's content.
class MacMenuBarView : public QWidget {
    Q_OBJECT
public:
    explicit MacMenuBarView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace nembit
