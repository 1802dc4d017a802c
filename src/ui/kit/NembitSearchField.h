#pragma once

#include "ui/kit/NembitAppearanceTracker.h"

#include "ui/kit/NembitFieldModifier.h"

class QLabel;
class QLineEdit;
class QToolButton;

namespace nembit {

// A search box: the glass, a single-line field and, while there is text, a clear button.
class NembitSearchField : public NembitFieldModifier {
    Q_OBJECT
public:
    explicit NembitSearchField(const QString& prompt, const QString& text = {}, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QLineEdit* field() const { return field_; }
    QToolButton* clearButton() const { return clear_; }

Q_SIGNALS:
    void textChanged(const QString& text);

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    QLabel* glass_;
    QLineEdit* field_;
    QToolButton* clear_;
    NembitAppearanceTracker appearance_;
};

} // namespace nembit
