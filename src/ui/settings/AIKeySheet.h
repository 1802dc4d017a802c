#pragma once

#include "settings/KeyTarget.h"

#include <QDialog>

#include <functional>

class QLineEdit;

namespace nembit {

class NembitButton;
class NembitText;

// Takes one key (an LLM provider's or ElevenLabs'), masked while typed;
// saving hands it to `save`, which says whether it took it and tells the
// keyring's answer later: the sheet waits for it, closing when the key was
// stored and keeping the text as typed when not.
class AIKeySheet : public QDialog {
    Q_OBJECT
public:
    using Save = std::function<bool(const QString& typed, std::function<void(bool stored)> answered)>;
    AIKeySheet(const KeyTarget& target, Save save, QWidget* parent = nullptr);

    const KeyTarget& target() const { return target_; }
    QLineEdit* field() const { return field_; }
    NembitButton* saveButton() const { return save_; }
    NembitButton* linkButton() const { return link_; }
    NembitText* explanationView() const { return explanation_; }
    // A save handed on, its answer not back yet.
    bool isSaving() const { return saving_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void trySave();
    void setSaving(bool saving);
    void saveAnswered(bool stored);

    KeyTarget target_;
    Save saveKey_;
    bool saving_ = false;
    QLineEdit* field_;
    NembitText* explanation_;
    NembitButton* link_;
    NembitButton* save_;
};

} // namespace nembit
