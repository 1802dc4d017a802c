#pragma once

#include <QWidget>

namespace nembit {

// The settings window's tabs, opening on the first (Recording).
class MacSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit MacSettingsView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace nembit
