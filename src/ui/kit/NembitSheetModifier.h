#pragma once

#include <QWidget>

namespace nembit {

// The panel look of a sheet or floating panel: padded, on the raised surface,
// with a soft shadow that stays the same in both appearances.
class NembitSheetModifier : public QWidget {
    Q_OBJECT
public:
    NembitSheetModifier(QWidget* content, double padding, QWidget* parent = nullptr);
    QWidget* content() const { return content_; }
    static QColor shadowColour();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* content_;
};

} // namespace nembit
