#pragma once

#include "ui/kit/NembitAppearanceTracker.h"

#include <QWidget>

namespace nembit {

// The kit's field box around a text field or editor: body text in ink on the
// raised surface, a 1-point outline and rounded corners. The field inside is
// made borderless so only the box shows, and the box shows the field's focus.
class NembitFieldModifier : public QWidget {
    Q_OBJECT
public:
    explicit NembitFieldModifier(QWidget* content, QWidget* parent = nullptr);
    QWidget* content() const { return content_; }
    // Gives a field the body style and ink colour, without a frame or background.
    static void styleField(QWidget* field);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* content_;
    NembitAppearanceTracker appearance_;
};

} // namespace nembit
