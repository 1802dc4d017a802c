/*
 * Builds a form for a password and, once asked for, a code, and emits deleteRequested when the
 * button is pressed; it deletes nothing itself. Edits in either field and changes of the two flags
 * end in refresh(), the one place that enables or disables the button. The owner reads password()
 * and code() on the signal, then answers through setWorking, askForCode or setProblem.
 */
#include "ui/settings/DeleteAccountSheet.h"

#include "account/AccountForm.h"
#include "account/AccountWording.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitFieldModifier.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/settings/SettingsFields.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace nembit {

using namespace settingsFields;

DeleteAccountSheet::DeleteAccountSheet(QWidget* parent)
    : SettingsSheet(QStringLiteral("Delete account"), std::nullopt, width, parent) {
    setObjectName(QStringLiteral("accountDeleteDialog"));
    add(new NembitNotice(QStringLiteral("This cannot be undone"), NembitNotice::Tone::warn,
                         QStringLiteral("exclamationmark.triangle")));
    add(wrapped(q(AccountWording::deleteWarning), NembitTypeSpec::callout, NembitTheme::inkSecondary()));
    auto* confirm = new QWidget;
    auto* column = new QVBoxLayout(confirm);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new NembitSectionLabel(QStringLiteral("Confirm it is you")));
    password_ = field(QStringLiteral("deletePassword"), QStringLiteral("Your password"), true);
    password_->setAccessibleName(QStringLiteral("Password"));
    column->addWidget(new NembitFieldModifier(password_));
    code_ = field(QStringLiteral("deleteCode"), QStringLiteral("Authenticator or recovery code"));
    code_->setAccessibleName(QStringLiteral("Code"));
    // The code field exists from the start, so refresh() can read its text while the row is
    // hidden. Hiding the wrapper takes the field inside it along.
    codeRow_ = new NembitFieldModifier(code_);
    codeRow_->hide();
    column->addWidget(codeRow_);
    note_ = wrapped(q(AccountWording::deleteReauthNote(false)), NembitTypeSpec::footnote, NembitTheme::inkSecondary());
    column->addWidget(note_);
    add(confirm);
    // Destructive: Return in a field deletes nothing.
    const auto buttons = addButtonLine(QStringLiteral("Delete my account"), true);
    delete_ = buttons.confirm;
    delete_->setObjectName(QStringLiteral("deleteConfirm"));
    connect(password_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(code_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(delete_, &QAbstractButton::clicked, this, [this] {
        if (!delete_->isEnabled()) return;
        // Cleared before the signal, so that a problem the owner sets while handling it is not
        // wiped out.
        showProblem(std::nullopt);
        Q_EMIT deleteRequested();
    });
    // Nothing has been typed yet, so no textChanged has set the button's state.
    refresh();
}

std::string DeleteAccountSheet::password() const { return s(password_->text()); }

// No value means the code was never asked for; an empty string means it was asked for and left
// blank.
std::optional<std::string> DeleteAccountSheet::code() const {
    if (!needsCode_) return std::nullopt;
    return s(code_->text());
}

// askForCode and setProblem leave this flag alone, so the caller ends the working state itself
// with false.
void DeleteAccountSheet::setWorking(bool working) {
    working_ = working;
    refresh();
}

// Nothing sets needsCode_ back to false, so a second call only replaces the problem shown.
void DeleteAccountSheet::askForCode(const QString& problem) {
    needsCode_ = true;
    codeRow_->show();
    note_->setPlainText(q(AccountWording::deleteReauthNote(true)));
    showProblem(problem);
    refresh();
    // The sheet grows to hold the new field rather than squeezing the form.
    adjustSize();
}

void DeleteAccountSheet::setProblem(const std::optional<QString>& problem) { showProblem(problem); }

void DeleteAccountSheet::refresh() {
    delete_->setEnabled(AccountForm::canDelete(s(password_->text()), s(code_->text()), needsCode_, working_));
}

} // namespace nembit
