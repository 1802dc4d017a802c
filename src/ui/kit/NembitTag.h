/*
 * Declares a chip widget whose selected state picks its colours and whose parts can be reached
 * through accessors. The swatch and symbol accessors return null when the constructor was given no
 * such part.
 */
#pragma once

#include "ui/kit/NembitAppearanceTracker.h"

#include <QColor>
#include <QWidget>

#include <optional>

class QLabel;

namespace nembit {

class NembitText;

// A small one-line label chip, plain or selected, with an optional swatch and symbol.
class NembitTag : public QWidget {
    Q_OBJECT
public:
    NembitTag(const QString& text, const std::optional<QString>& systemImage = std::nullopt, bool selected = false,
              const std::optional<QColor>& swatch = std::nullopt, QWidget* parent = nullptr);

    void setSelected(bool selected);
    QSize sizeHint() const override;
    bool isSelected() const { return selected_; }
    NembitText* textView() const { return text_; }
    QWidget* swatchView() const { return swatch_; }
    QLabel* symbolView() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    // Kept after construction because restyle() draws the symbol from this name again; symbol_
    // exists exactly when it has a value.
    std::optional<QString> systemImage_;
    bool selected_;
    QWidget* swatch_ = nullptr;
    QLabel* symbol_ = nullptr;
    NembitText* text_;
    NembitAppearanceTracker appearance_;
};

} // namespace nembit
