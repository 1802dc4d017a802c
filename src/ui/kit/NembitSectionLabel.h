#pragma once

#include <QWidget>

namespace nembit {

class NembitText;

// The heading over a group of rows, shown as written.
class NembitSectionLabel : public QWidget {
    Q_OBJECT
public:
    explicit NembitSectionLabel(const QString& text, QWidget* parent = nullptr);
    NembitText* textView() const { return text_; }

private:
    NembitText* text_;
};

} // namespace nembit
