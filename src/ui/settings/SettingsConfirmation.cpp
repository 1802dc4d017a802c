/*
 * Builds a message box, ties one handler to its finished signal and opens it without blocking, so
 * the answer arrives through the callbacks after `ask` has returned. The handler compares the
 * clicked button with the destructive one and treats every other outcome as a cancel. The box
 * deletes itself on close, so a caller must not use the returned pointer after that.
 */
#include "ui/settings/SettingsConfirmation.h"

#include <QLabel>
#include <QPushButton>

namespace nembit {

SettingsConfirmation::SettingsConfirmation(QWidget* parent) : QMessageBox(parent) {}

SettingsConfirmation* SettingsConfirmation::ask(QWidget* parent, const QString& title, const QString& message,
                                                const QString& actTitle, std::function<void()> confirmed,
                                                std::function<void()> cancelled) {
    auto* box = new SettingsConfirmation(parent);
    box->setObjectName(QStringLiteral("settingsConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(message);
    // The informative label follows its own guess; hold it to plain text too.
    for (QLabel* label : box->findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    box->cancel_ = box->addButton(QMessageBox::Cancel);
    box->act_ = box->addButton(actTitle, QMessageBox::DestructiveRole);
    // Cancel is the default, so a stray Return leaves things as they are.
    box->setDefaultButton(static_cast<QPushButton*>(box->cancel_));
    box->setEscapeButton(box->cancel_);
    QAbstractButton* act = box->act_;
    connect(box, &QMessageBox::finished, box,
            [box, act, confirmed = std::move(confirmed), cancelled = std::move(cancelled)](int) {
                // The result code is ignored and the button itself compared, since a button with a
                // custom title has no standard code to test.
                if (box->clickedButton() == act) {
                    if (confirmed) confirmed();
                } else if (cancelled) {
                    cancelled();
                }
            });
    box->open();
    return box;
}

} // namespace nembit
