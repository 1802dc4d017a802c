#pragma once

#include "base/Signal.h"

#include <QObject>
#include <QPointer>

#include <optional>

namespace nembit {

class AIConsent;
class AIConsentSheet;

// Shows the consent question as a sheet over its window. It counts as a
// presenter while its window is shown (minimised included); of several, the
// earliest shows the sheet.
class AIConsentPresenter : public QObject {
    Q_OBJECT
public:
    AIConsentPresenter(AIConsent& consent, QWidget* window);
    ~AIConsentPresenter() override;

    AIConsentSheet* sheet() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach();
    void sync();
    void closedWithoutAnswer();

    AIConsent& consent_;
    QPointer<QWidget> window_;
    QPointer<AIConsentSheet> sheet_;
    std::optional<int> presenter_;
    Connection changed_;
};

} // namespace nembit
