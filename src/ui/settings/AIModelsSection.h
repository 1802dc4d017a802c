#pragma once

#include "ai/AIProvider.h"
#include "base/Signal.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>

class QMenu;

namespace nembit {

class AIConnectionsManager;
class AIKeySheet;
class NembitButton;
class NembitConnectionStatusLine;
class NembitNotice;
class NembitTag;
class NembitText;

// The user's own keys for the LLM companies: a row per provider with its
// status, adding, replacing, removing and testing its key, and its model.
class AIModelsSection : public QWidget {
    Q_OBJECT
public:
    explicit AIModelsSection(AIConnectionsManager& ai, QWidget* parent = nullptr);

    struct Row {
        NembitConnectionStatusLine* status;
        NembitText* subtitle;
        NembitTag* defaultTag;
        NembitButton* addKey;
        NembitButton* manage;
        QMenu* menu;
        NembitNotice* warning;
    };
    const Row& row(AIProvider provider) const { return rows_.at(provider); }
    NembitButton* testAllButton() const { return testAll_; }
    // The last action's message, when one was given.
    std::optional<QString> noticeText() const;
    AIKeySheet* keySheet() const;

    void beginKeyEntry(AIProvider provider);
    // Saves the typed key and tests it; false (sheet stays open) when it was not stored.
    bool saveAndTest(AIProvider provider, const QString& typed);
    void runTest(AIProvider provider, std::function<void()> then = nullptr);
    void testAll();
    void removeKey(AIProvider provider);
    void chooseModel(AIProvider provider, const QString& model);
    void useAsDefault(AIProvider provider);

private:
    void refresh();
    void rebuildMenu(AIProvider provider);
    void showNotice(const QString& text, bool success);

    AIConnectionsManager& ai_;
    std::map<AIProvider, Row> rows_;
    NembitButton* testAll_;
    NembitNotice* notice_;
    std::optional<AIProvider> testing_;
    QPointer<AIKeySheet> keySheet_;
    Connection changed_;
};

} // namespace nembit
