#pragma once

#include <QMessageBox>

#include <functional>

namespace nembit {

// The question a settings page asks before it removes, disconnects or
// deletes anything: a title ending in "?", a message saying what goes and
// what stays, "Cancel" and a destructive button named for the act. Window-
// modal and not blocking; the texts are shown as plain text, since they may
// carry a name from outside.
class SettingsConfirmation : public QMessageBox {
    Q_OBJECT
public:
    // Opens the question over `parent`; `confirmed` runs when the destructive
    // button is chosen, `cancelled` on any other way out. Deletes itself.
    static SettingsConfirmation* ask(QWidget* parent, const QString& title, const QString& message,
                                     const QString& actTitle, std::function<void()> confirmed,
                                     std::function<void()> cancelled = {});

    QAbstractButton* actButton() const { return act_; }
    QAbstractButton* cancelButton() const { return cancel_; }

private:
    explicit SettingsConfirmation(QWidget* parent);

    QAbstractButton* act_ = nullptr;
    QAbstractButton* cancel_ = nullptr;
};

} // namespace nembit
