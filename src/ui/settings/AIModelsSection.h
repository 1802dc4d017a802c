#pragma once

#include "base/Signal.h"
#include "settings/KeyTarget.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>

class QMenu;
class QProgressBar;

namespace nembit {

class AIConnectionsManager;
class AIKeySheet;
class AIModelsModel;
class AIServiceAccount;
class NembitButton;
class NembitConnectionStatusLine;
class NembitNotice;
class NembitTag;
class NembitText;
class PlanNotesCompanyCard;
class SettingsConfirmation;

// The user's own keys: a row for each LLM company and for ElevenLabs, with
// its status, adding, replacing, removing and testing the key and choosing
// its model; "Test all", the last outcome, where keys are kept, and the
// managed AI's company card.
class AIModelsSection : public QWidget {
    Q_OBJECT
public:
    AIModelsSection(std::unique_ptr<AIModelsModel> model, AIConnectionsManager& ai, AIServiceAccount* account,
                    QWidget* parent = nullptr);
    ~AIModelsSection() override;

    struct Row {
        NembitConnectionStatusLine* status;
        NembitText* subtitle;
        NembitTag* defaultTag;
        NembitButton* addKey;
        NembitButton* manage;
        QProgressBar* spinner;
        NembitNotice* warning;
    };
    const Row& row(const KeyTarget& target) const { return rows_.at(target); }
    AIModelsModel& model() const { return *model_; }
    NembitButton* testAllButton() const { return testAll_; }
    NembitNotice* notice() const { return notice_; }
    NembitText* footer() const { return footer_; }
    PlanNotesCompanyCard* companyCard() const { return card_; }
    // The row's menu as it is now, built afresh.
    QMenu* manageMenu(const KeyTarget& target);
    AIKeySheet* keySheet() const;
    SettingsConfirmation* confirmation() const;

    void beginKeyEntry(const KeyTarget& target);
    void confirmRemoval(const KeyTarget& target);

private:
    void refresh();

    std::unique_ptr<AIModelsModel> model_;
    std::map<KeyTarget, Row> rows_;
    std::map<KeyTarget, QMenu*> menus_;
    NembitButton* testAll_;
    NembitNotice* notice_;
    NembitText* footer_;
    PlanNotesCompanyCard* card_;
    QPointer<AIKeySheet> keySheet_;
    QPointer<SettingsConfirmation> confirmation_;
    Connection changed_;
};

} // namespace nembit
