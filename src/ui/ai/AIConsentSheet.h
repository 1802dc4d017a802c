#pragma once

#include "ai/AIConsentQuestion.h"

#include <QDialog>

#include <functional>

namespace nembit {

class NembitButton;
class NembitText;

// Asks one consent question: what would be sent, where it goes, and what
// happens without it. The buttons give the answer; closing the sheet any
// other way is left to whoever shows it (rejected()).
class AIConsentSheet : public QDialog {
    Q_OBJECT
public:
    AIConsentSheet(AIConsentQuestion question, std::function<void(bool)> onAnswer, QWidget* parent = nullptr);

    const AIConsentQuestion& question() const { return question_; }
    bool isUpload() const { return question_.upload.has_value(); }
    QString symbolName() const;
    NembitText* titleView() const { return title_; }
    NembitButton* allowButton() const { return allow_; }
    NembitButton* declineButton() const { return decline_; }
    // The bullet texts, in order.
    QStringList sentItems() const;

    static constexpr int minimumWidth = 440;
    static constexpr int minimumHeight = 460;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void answerWith(bool allowed);
    void fitTo(const QWidget* parent);

    AIConsentQuestion question_;
    std::function<void(bool)> onAnswer_;
    NembitText* title_;
    NembitButton* allow_;
    NembitButton* decline_;
    QList<NembitText*> items_;
    QWidget* explanation_ = nullptr;
    QWidget* answers_ = nullptr;
};

} // namespace nembit
