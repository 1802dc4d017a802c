#pragma once

#include <QWidget>

namespace nembit {

class NembitDynamicColour;
class NembitText;

// A paragraph of explanation inside a settings card, in the colour the page
// chooses (secondary ink for an explanation, warn for an error), with 16
// points at the sides and 12 below.
class SettingsNote : public QWidget {
    Q_OBJECT
public:
    SettingsNote(const QString& text, const NembitDynamicColour& tone, QWidget* parent = nullptr);

    void setText(const QString& text);
    void setTone(const NembitDynamicColour& tone);
    NembitText* textView() const { return text_; }

private:
    NembitText* text_;
};

} // namespace nembit
