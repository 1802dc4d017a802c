/*
 * Shows one approval as a modal dialog whose whole body is rebuilt on each present(). Without a
 * code it shows a busy bar and Cancel; with one it shows the code and two answers. Buttons and
 * keys only report through the actions, and the sheet stays open until its owner calls finish().
 * The waiting flag and the approve pointer, both reset on every redraw, decide what Escape and
 * Return do.
 */
#include "ui/sync/SyncApprovalSheet.h"

#include "sync/account/SyncSettingsModel.h"
#include "sync/account/SyncWording.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/settings/SettingsFields.h"
#include "ui/sync/SyncSafetyCodeView.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>

namespace nembit {

using settingsFields::q;

SyncApprovalSheet::SyncApprovalSheet(Actions actions, QWidget* parent) : QDialog(parent), actions_(std::move(actions)) {
    setWindowModality(Qt::WindowModal);
    setObjectName(QStringLiteral("syncApprovalSheet"));
    setFixedWidth(460);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(24, 24, 24, 24);
    column_->setSpacing(12);
}

void SyncApprovalSheet::present(const std::string& title, const std::optional<std::string>& code, bool working) {
    // deleteLater() waits for the event loop, so the old body is hidden at once to give up its
    // place in the layout. Deleting it directly could destroy a button that is still delivering
    // the click that led here.
    if (body_) {
        body_->hide();
        body_->deleteLater();
    }
    body_ = new QWidget;
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto text = [](const QString& words, const NembitTypeSpec& spec, const NembitDynamicColour& colour) {
        auto* view = new NembitText(words, spec, colour);
        view->setWordWrap(true);
        return view;
    };
    // The name comes from the other device: plain text only.
    column->addWidget(text(QString::fromStdString(title), NembitTypeSpec::title3, NembitTheme::ink()));
    column->addWidget(text(q(SyncWording::approvalMessage), NembitTypeSpec::callout, NembitTheme::inkSecondary()));
    auto* buttons = new QHBoxLayout;
    // Both follow the new body: Escape declines only without a code, and the old approve button is
    // about to be deleted, so its pointer must not survive for Return to click.
    waiting_ = !code;
    approve_ = nullptr;
    if (code) {
        column->addWidget(text(q(SyncWording::approvalCodeQuestion), NembitTypeSpec::callout, NembitTheme::ink()));
        auto* digits = new SyncSafetyCodeView(*code);
        digits->digits()->setObjectName(QStringLiteral("syncApprovalCode"));
        column->addWidget(digits);
        auto* no = new NembitButton(q(SyncWording::codesDoNotMatch), {NembitButtonStyle::Kind::destructive, true});
        approve_ = new NembitButton(q(SyncWording::approveMatch), {NembitButtonStyle::Kind::primary, true});
        approve_->setObjectName(QStringLiteral("syncApproveMatch"));
        // While work is under way approval is blocked for mouse and Return alike, but the decline
        // button stays enabled.
        approve_->setEnabled(!working);
        connect(no, &QAbstractButton::clicked, this, [this] { actions_.decline(); });
        connect(approve_, &QAbstractButton::clicked, this, [this] { actions_.approve(); });
        buttons->addWidget(no);
        buttons->addStretch(1);
        buttons->addWidget(approve_);
    } else {
        column->addWidget(text(q(SyncSettingsModel::waitingForCode), NembitTypeSpec::callout, NembitTheme::inkSecondary()));
        auto* bar = new QProgressBar;
        // An equal minimum and maximum of 0 makes Qt draw a busy indicator instead of a
        // percentage.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        column->addWidget(bar);
        auto* cancel = new NembitButton(QStringLiteral("Cancel"), {NembitButtonStyle::Kind::quiet, true});
        connect(cancel, &QAbstractButton::clicked, this, [this] { actions_.decline(); });
        buttons->addStretch(1);
        buttons->addWidget(cancel);
    }
    column->addLayout(buttons);
    column_->addWidget(body_);
    // Wrapped lines need the height they take at the sheet's fixed width.
    body_->setFixedWidth(460 - 48);
    // The width is 412: the sheet's 460 less a 24 margin on each side. Changing the margins or the
    // sheet's width means changing these figures too.
    body_->setFixedHeight(column->heightForWidth(460 - 48));
    adjustSize();
}

void SyncApprovalSheet::finish() {
    // Set before the base call so that a close event from here on reaches QDialog. The base
    // reject() is named explicitly because the override here never closes the sheet.
    finishing_ = true;
    QDialog::reject();
}

void SyncApprovalSheet::reject() {
    // Escape cancels only while waiting; the code must be answered with a button.
    if (waiting_) actions_.decline();
}

void SyncApprovalSheet::keyPressEvent(QKeyEvent* event) {
    // Return is the sheet's default action: "They match, approve", while it can be pressed.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The key is consumed even when nothing can be approved, so QDialog does not go looking
        // for a default button to press. Other keys, Escape included, go on to QDialog.
        if (approve_ && approve_->isEnabled()) approve_->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void SyncApprovalSheet::closeEvent(QCloseEvent* event) {
    // Until finish() runs, closing the window is ignored and sends no answer to the owner.
    if (finishing_) return QDialog::closeEvent(event);
    event->ignore();
}

} // namespace nembit
