#pragma once

#include "ui/kit/NembitPaper.h"

class QScrollArea;
class QVBoxLayout;

namespace nembit {

// The scrolling body of one settings tab: its sections, notes and other
// children stacked 20 points apart with 20 points around them, on the paper,
// with the ink as the controls' tint. Scrolls vertically only.
class SettingsPage : public NembitPaper {
    Q_OBJECT
public:
    explicit SettingsPage(QWidget* parent = nullptr);

    // Appends a top-level child; the page takes it.
    void add(QWidget* child);
    QVBoxLayout* column() const { return column_; }
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    QScrollArea* scroll_;
    QVBoxLayout* column_;
};

} // namespace nembit
