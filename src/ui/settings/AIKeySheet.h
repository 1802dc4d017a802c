#pragma once

#include "settings/KeyTarget.h"

#include <QDialog>

#include <functional>

class QLineEdit;

namespace nembit {

class NembitButton;
class NembitText;

// Takes one key (an LLM provider's or ElevenLabs'), masked while typed;
// saving hands it to `save`, which closes the sheet when the key was stored.
class AIKeySheet : public QDialog {
    Q_OBJECT
public:
    AIKeySheet(const KeyTarget& target, std::function<bool(const QString&)> save, QWidget* parent = nullptr);

    const KeyTarget& target() const { return target_; }
    QLineEdit* field() const { return field_; }
    NembitButton* saveButton() const { return save_; }
    NembitButton* linkButton() const { return link_; }
    NembitText* explanationView() const { return explanation_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void trySave();

    KeyTarget target_;
    std::function<bool(const QString&)> saveKey_;
    QLineEdit* field_;
    NembitText* explanation_;
    NembitButton* link_;
    NembitButton* save_;
};

} // namespace nembit
