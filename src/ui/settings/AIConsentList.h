#pragma once

#include "ai/AIDestination.h"
#include "base/Signal.h"

#include <QWidget>

#include <map>

class QCheckBox;

namespace nembit {

class AIConsent;
class NembitRow;

// Every consent destination with the user's answer and a switch to change it.
class AIConsentList : public QWidget {
    Q_OBJECT
public:
    explicit AIConsentList(AIConsent& consent, QWidget* parent = nullptr);

    NembitRow* row(AIDestination destination) const { return rows_.at(destination); }
    QCheckBox* toggle(AIDestination destination) const { return toggles_.at(destination); }
    static QString subtitle(AIConsentState state, AIDestination destination);

private:
    void refresh();

    AIConsent& consent_;
    std::map<AIDestination, NembitRow*> rows_;
    std::map<AIDestination, QCheckBox*> toggles_;
    Connection changed_;
};

} // namespace nembit
