/*
 * Declares a row that its constructor puts together once; afterwards callers work on the child
 * views it hands out.
 */
#pragma once

#include "ui/kit/NembitAppearanceTracker.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace nembit {

class NembitText;

// One list row: a symbol, a title and subtitle, a value and trailing content.
class NembitRow : public QWidget {
    Q_OBJECT
public:
    NembitRow(const QString& title, const std::optional<QString>& subtitle = std::nullopt,
              const std::optional<QString>& systemImage = std::nullopt,
              const std::optional<QString>& value = std::nullopt, QWidget* trailing = nullptr,
              QWidget* parent = nullptr);

    NembitText* titleView() const { return title_; }
    // Null when the row was made without a subtitle; the value and symbol accessors behave alike.
    NembitText* subtitleView() const { return subtitle_; }
    NembitText* valueView() const { return value_; }
    QLabel* symbolView() const { return symbol_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    // Kept after construction because the symbol is drawn again from its name when the appearance
    // changes.
    std::optional<QString> systemImage_;
    QLabel* symbol_ = nullptr;
    NembitText* title_;
    NembitText* subtitle_ = nullptr;
    NembitText* value_ = nullptr;
    NembitAppearanceTracker appearance_;
};

} // namespace nembit
