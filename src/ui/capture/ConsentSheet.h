#pragma once

#include "base/Signal.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

namespace nembit {

class CaptureCoordinator;
class NembitButton;

// The reminder before the first recording of a launch: a sheet over the main
// window whose two answers go to the coordinator.
class ConsentSheet : public QDialog {
    Q_OBJECT
public:
    ConsentSheet(CaptureCoordinator& coordinator, QWidget* parent = nullptr);

    NembitButton* notYetButton() const { return notYet_; }
    NembitButton* agreeButton() const { return agree_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CaptureCoordinator& coordinator_;
    NembitButton* notYet_;
    NembitButton* agree_;
};

// Shows the sheet, modal to `window`, for as long as the coordinator waits
// for the answer.
class ConsentSheetPresenter : public QObject {
    Q_OBJECT
public:
    ConsentSheetPresenter(CaptureCoordinator& coordinator, QWidget* window);
    ~ConsentSheetPresenter() override;
    ConsentSheet* sheet() const { return sheet_; }

private:
    void sync();

    CaptureCoordinator& coordinator_;
    QPointer<QWidget> window_;
    QPointer<ConsentSheet> sheet_;
    Connection changed_;
};

} // namespace nembit
