/*
 * Builds window-modal warning boxes and opens them without blocking. Both public builders get a
 * prepared box from makeWarning(), add their buttons and call open(), so they return while the box
 * is still on screen and the answer comes later through signals. The box deletes itself on
 * closing, so a caller must not use the returned pointer after that.
 */
#include "ui/kit/NembitAlert.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace nembit {

void NembitAlert::setTexts(QMessageBox* box, const QString& text, const QString& informative) {
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    if (informative.isEmpty()) return;
    // This must come before the lookup below: QMessageBox creates the informative label only when
    // such a text is first set, so an earlier search would find nothing.
    box->setInformativeText(informative);
    // The box has no format setting for this line; its label is its own.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
}

namespace {

// A window-modal warning over `parent` that deletes itself when closed.
QMessageBox* makeWarning(QWidget* parent, const QString& title, const QString& message) {
    auto* alert = new QMessageBox(parent);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(title);
    NembitAlert::setTexts(alert, title, message);
    return alert;
}

} // namespace

QMessageBox* NembitAlert::warning(QWidget* parent, const QString& title, const QString& message) {
    QMessageBox* alert = makeWarning(parent, title, message);
    alert->addButton(QMessageBox::Ok);
    alert->open();
    return alert;
}

QMessageBox* NembitAlert::confirmDestructive(QWidget* parent, const QString& title, const QString& message,
                                             const QString& destructive, std::function<void()> onConfirm,
                                             std::function<void()> onClose, const QString& cancel) {
    QMessageBox* alert = makeWarning(parent, title, message);
    QPushButton* cancelButton = alert->addButton(cancel, QMessageBox::RejectRole);
    QPushButton* confirm = alert->addButton(destructive, QMessageBox::DestructiveRole);
    alert->setDefaultButton(cancelButton);
    alert->setEscapeButton(cancelButton);
    QObject::connect(confirm, &QPushButton::clicked, alert, [onConfirm = std::move(onConfirm)] {
        if (onConfirm) onConfirm();
    });
    // A dialog emits finished for either button, so onClose also runs when the step was confirmed
    // and must not be read as a cancel. An empty function is never connected.
    if (onClose) QObject::connect(alert, &QDialog::finished, alert, [onClose = std::move(onClose)] { onClose(); });
    alert->open();
    return alert;
}

} // namespace nembit
