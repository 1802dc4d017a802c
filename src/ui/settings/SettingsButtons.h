#pragma once

#include <QWidget>

class QHBoxLayout;

namespace nembit {

// A row of buttons inside a settings card, held at the leading edge, 8
// points apart, with 16 points at the sides and 12 above and below.
class SettingsButtons : public QWidget {
    Q_OBJECT
public:
    explicit SettingsButtons(QWidget* parent = nullptr);

    // Appends a button (or any control) after the ones already there.
    void add(QWidget* button);

private:
    QHBoxLayout* row_;
};

} // namespace nembit
