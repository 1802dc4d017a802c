#pragma once

#include "ai/AIProvider.h"

#include <QDialog>

#include <functional>

class QLineEdit;

namespace nembit {

class NembitButton;

// Takes one provider key, masked while typed; saving hands it to `save`,
// which closes the sheet when the key was stored.
class AIKeySheet : public QDialog {
    Q_OBJECT
public:
    AIKeySheet(AIProvider provider, std::function<bool(const QString&)> save, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    NembitButton* saveButton() const { return save_; }
    static QString explanation(AIProvider provider);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void trySave();

    std::function<bool(const QString&)> saveKey_;
    QLineEdit* field_;
    NembitButton* save_;
};

} // namespace nembit
