/*
 * Declares a row widget that keeps its own copy of the last state it was given and shows it
 * through a mark and a text; setState replaces all of it at once.
 */
#pragma once

#include "ai/AIConnectionStatus.h"

#include <QString>
#include <QWidget>

namespace nembit {

class NembitDynamicColour;
class NembitStatusMark;
class NembitText;

// A one-line status of an AI provider's key: a coloured mark and a word.
class NembitConnectionStatusLine : public QWidget {
    Q_OBJECT
public:
    explicit NembitConnectionStatusLine(const AIConnectionStatus& state, QWidget* parent = nullptr);
    void setState(const AIConnectionStatus& state);
    const AIConnectionStatus& state() const { return state_; }

    // These three depend on their argument alone, so they can be used without a widget.
    static QString label(const AIConnectionStatus& state);
    static const NembitDynamicColour& markColour(const AIConnectionStatus& state);
    static const NembitDynamicColour& textColour(const AIConnectionStatus& state);

    NembitText* labelView() const { return label_; }

private:
    AIConnectionStatus state_;
    // Both are created in the constructor with this widget as parent, which deletes them.
    NembitStatusMark* mark_;
    NembitText* label_;
};

} // namespace nembit
