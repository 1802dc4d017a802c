#pragma once

#include "base/Signal.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

namespace nembit {

class MacCaptureCoordinator;
class NembitButton;

// The reminder before the first recording of a launch: a sheet over the main
// window whose two answers go to the coordinator.
class MacConsentSheet : public QDialog {
    Q_OBJECT
public:
    MacConsentSheet(MacCaptureCoordinator& coordinator, QWidget* parent = nullptr);

    NembitButton* notYetButton() const { return notYet_; }
    NembitButton* agreeButton() const { return agree_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    MacCaptureCoordinator& coordinator_;
    NembitButton* notYet_;
    NembitButton* agree_;
};

// Shows the sheet, modal to `window`, for as long as the coordinator waits
// for the answer.
class MacConsentSheetPresenter : public QObject {
    Q_OBJECT
public:
    MacConsentSheetPresenter(MacCaptureCoordinator& coordinator, QWidget* window);
    ~MacConsentSheetPresenter() override;
    MacConsentSheet* sheet() const { return sheet_; }

private:
    void sync();

    MacCaptureCoordinator& coordinator_;
    QPointer<QWidget> window_;
    QPointer<MacConsentSheet> sheet_;
    Connection changed_;
};

} // namespace nembit
