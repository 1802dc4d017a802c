#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "ui/kit/NembitAppearanceTracker.h"

#include <QString>
#include <QWidget>

class QPlainTextEdit;

namespace nembit {

// A framed multi-line plain-text editor in the reading style. Its text scrolls
// inside the frame once it is longer than the field.
class EditorField : public QWidget {
    Q_OBJECT
public:
    EditorField(const QString& text, int minHeight, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QPlainTextEdit* editor() const { return editor_; }

Q_SIGNALS:
    void textChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    QPlainTextEdit* editor_;
    NembitAppearanceTracker appearance_;
};

} // namespace nembit
