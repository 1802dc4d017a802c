#pragma once

#include "ai/AIProvider.h"
#include "base/Signal.h"

#include <QWidget>

class QComboBox;

namespace nembit {

class AIConnectionsManager;
class AIServiceAccount;
class NembitText;

// Which company's model the managed AI uses for notes written with no key of
// the user's own. Shown only while signed in.
class PlanNotesCompanyCard : public QWidget {
    Q_OBJECT
public:
    // `account` may be none: nobody can be signed in.
    PlanNotesCompanyCard(AIConnectionsManager& ai, AIServiceAccount* account, QWidget* parent = nullptr);

    QComboBox* picker() const { return picker_; }
    NembitText* currentName() const { return current_; }
    NembitText* explanation() const { return explanation_; }

    static QString explanationText(bool geminiOffered);

private:
    void refresh();

    AIConnectionsManager& ai_;
    AIServiceAccount* account_;
    QComboBox* picker_;
    NembitText* current_;
    NembitText* explanation_;
    Connection aiChanged_;
    Connection accountChanged_;
};

} // namespace nembit
