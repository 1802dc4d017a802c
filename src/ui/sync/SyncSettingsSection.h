#pragma once

#include "base/Signal.h"
#include "sync/account/SyncSettingsModel.h"
#include "ui/sync/SyncApprovalSheet.h"
#include "ui/sync/SyncRecoveryKeyView.h"

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QVBoxLayout;

namespace nembit {


// The Sync part of the Account tab, drawn from its model: one layout for
// each set-up of the sync account, the recovery key sheet while a key waits
// to be saved, and the turn-off question. Its refresh loop runs while it is
// on screen; a typed recovery key goes when its window closes.
class SyncSettingsSection : public QWidget {
    Q_OBJECT
public:
    // `archiver`: its runs and problems show in the status; none: not shown.
    SyncSettingsSection(SyncAccount& account, Clock& clock, AudioArchiver* archiver = nullptr,
                        QWidget* parent = nullptr);
    ~SyncSettingsSection() override;

    SyncSettingsModel& model() { return model_; }
    QLineEdit* keyField() const { return keyField_; }
    SyncRecoveryKeyView* recoveryKeySheet() const { return sheet_; }
    SyncApprovalSheet* approvalSheet() const { return approvalSheet_; }
    QWidget* content() const { return content_; }
    // Opens the turn-off question, as the device list's button does.
    void confirmTurnOff();
    // Opens the question before emptying the removed-by-sync list, as its "Empty" does.
    void confirmEmpty();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    QWidget* buildOff();
    QWidget* buildMustJoin();
    QWidget* buildWaiting();
    void buildOn(QVBoxLayout* column);
    QWidget* buildRemoved();
    void followSheet();

    SyncSettingsModel model_;
    Clock& clock_;
    Connection modelChanged_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    QLineEdit* keyField_;
    QPointer<QWidget> joinButton_;
    bool typing_ = false;
    QPointer<SyncRecoveryKeyView> sheet_;
    QPointer<SyncApprovalSheet> approvalSheet_;
};

} // namespace nembit
