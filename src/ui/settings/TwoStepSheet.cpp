/*
 * Builds a sheet with one code field and one confirm button, and enables the button only while
 * AccountForm::canVerify accepts the typed text together with the working flag. Typing and
 * setWorking both lead to refresh, which works that state out again. A click repeats the check and
 * emits verifyRequested, and code() then gives the text as AccountForm::twoStepCode returns it.
 */
#include "ui/settings/TwoStepSheet.h"

#include "account/AccountForm.h"
#include "account/AccountWording.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitFieldModifier.h"
#include "ui/settings/SettingsFields.h"

#include <QLineEdit>

namespace nembit {

using namespace settingsFields;

TwoStepSheet::TwoStepSheet(const std::string& email, QWidget* parent)
    : SettingsSheet(q(AccountWording::twoStepTitle), q(AccountWording::twoStepPrompt(email)), width, parent) {
    setObjectName(QStringLiteral("TwoStepSheet"));
    code_ = field(QStringLiteral("accountCode"), QStringLiteral("Code"));
    code_->setAccessibleName(QStringLiteral("Authenticator or recovery code"));
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSize(20);
    code_->setFont(mono);
    add(new NembitFieldModifier(code_));
    const auto buttons = addButtonLine(QStringLiteral("Sign in"));
    verify_ = buttons.confirm;
    verify_->setObjectName(QStringLiteral("twoStepVerify"));
    // Connected after verify_ is assigned, because refresh() dereferences it and the header gives
    // it no initial value.
    connect(code_, &QLineEdit::textChanged, this, [this] { refresh(); });
    // Return reaches the sheet's button, which does nothing while it is disabled.
    connect(verify_, &QAbstractButton::clicked, this, [this] {
        if (AccountForm::canVerify(s(code_->text()), working_)) Q_EMIT verifyRequested();
    });
    // No textChanged has fired yet, so the button's first state is set here.
    refresh();
}

std::string TwoStepSheet::code() const { return AccountForm::twoStepCode(s(code_->text())); }

void TwoStepSheet::setWorking(bool working) {
    working_ = working;
    refresh();
}

void TwoStepSheet::setProblem(const std::optional<QString>& problem, bool clearCode) {
    // Clearing a field that held text emits textChanged, which runs refresh().
    if (clearCode) code_->clear();
    showProblem(problem);
}

void TwoStepSheet::refresh() { verify_->setEnabled(AccountForm::canVerify(s(code_->text()), working_)); }

} // namespace nembit
