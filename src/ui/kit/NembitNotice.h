#pragma once

#include "ui/kit/NembitAppearanceTracker.h"

#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;

namespace nembit {

class NembitDynamicColour;
class NembitText;

// An inline note with a coloured bar at its leading edge.
class NembitNotice : public QWidget {
    Q_OBJECT
public:
    enum class Tone { warn, affirm, neutral };

    NembitNotice(const QString& text, Tone tone, const std::optional<QString>& systemImage = std::nullopt,
                 QWidget* trailing = nullptr, QWidget* parent = nullptr);

    void setText(const QString& text);
    // A notice a screen reader says as it shows, and again as what it says changes, that Tab stops
    // at so it can be read again: one that tells of a failure nothing else on the screen shows.
    void setAnnounced(bool announced);
    void setTone(Tone tone);
    // Changes the symbol of a notice that was made with one.
    void setSystemImage(const QString& name);
    Tone tone() const { return tone_; }
    static const NembitDynamicColour& colour(Tone tone);
    NembitText* textView() const { return text_; }
    QLabel* symbolView() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    Tone tone_;
    bool announced_ = false;
    std::optional<QString> systemImage_;
    QLabel* symbol_ = nullptr;
    NembitText* text_;
    NembitAppearanceTracker appearance_;
};

} // namespace nembit
