#include "ui/settings/AccountSettingsView.h"

#include "account/AccountError.h"
#include "account/AccountForm.h"
#include "account/AccountIdentity.h"
#include "account/AccountManager.h"
#include "account/AccountWording.h"
#include "ui/kit/NembitAlert.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitFieldModifier.h"
#include "ui/kit/NembitInitialsTile.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/kit/NembitUnderlineTabs.h"
#include "ui/settings/SettingsFields.h"

#include <QDateTime>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cstdio>

namespace nembit {

namespace {

using namespace settingsFields;

QWidget* framed(QLineEdit* edit) { return new NembitFieldModifier(edit); }

// The failure's sentence, and whether it asks for the two-step code.
std::pair<QString, bool> describe(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const AccountError& e) {
        return {QString::fromUtf8(e.what()), e.which() == AccountErrorKind::mfaRequired};
    } catch (const std::exception& e) {
        return {QString::fromUtf8(e.what()), false};
    }
}

QString bytesText(std::int64_t bytes) {
    const double gb = static_cast<double>(bytes) / 1e9;
    char buffer[32];
    if (gb >= 1) std::snprintf(buffer, sizeof buffer, "%.1f GB", gb);
    else std::snprintf(buffer, sizeof buffer, "%.0f MB", static_cast<double>(bytes) / 1e6);
    return QString::fromUtf8(buffer);
}

} // namespace

AccountSettingsView::AccountSettingsView(AccountManager& account, QWidget* parent)
    : QWidget(parent), account_(account) {
    setObjectName(QStringLiteral("AccountSettingsView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    pages_ = new QStackedWidget;
    pages_->addWidget(buildSignedOut());
    pages_->addWidget(buildSignedIn());
    column->addWidget(pages_);
    column->addStretch(1);
    accountChanged_ = account_.changed.connect([this] { refresh(); });
    refresh();
    if (account_.sessionToken()) account_.refreshProfile();
}

QWidget* AccountSettingsView::buildSignedOut() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new NembitSectionLabel(QStringLiteral("nembit account")));
    mode_ = new NembitUnderlineTabs({{0, QStringLiteral("Sign in")}, {1, QStringLiteral("Create account")}}, 0);
    column->addWidget(mode_);

    nameRow_ = framed(fullName_ = field(QStringLiteral("accountFullName"), QStringLiteral("Full name")));
    column->addWidget(nameRow_);
    column->addWidget(framed(email_ = field(QStringLiteral("accountEmail"), QStringLiteral("Email"))));
    column->addWidget(framed(password_ = field(QStringLiteral("accountPassword"), QStringLiteral("Password"), true)));
    passwordRule_ = wrapped(q(AccountWording::passwordRule), NembitTypeSpec::footnote, NembitTheme::inkSecondary());
    column->addWidget(passwordRule_);

    codeBox_ = new QWidget;
    auto* codeColumn = new QVBoxLayout(codeBox_);
    codeColumn->setContentsMargins(0, 0, 0, 0);
    codeColumn->setSpacing(8);
    codeColumn->addWidget(new NembitSectionLabel(q(AccountWording::twoStepTitle)));
    codePrompt_ = wrapped({}, NembitTypeSpec::callout, NembitTheme::ink());
    codeColumn->addWidget(codePrompt_);
    codeColumn->addWidget(framed(code_ = field(QStringLiteral("accountCode"), QStringLiteral("123456"))));
    codeProblem_ = wrapped({}, NembitTypeSpec::footnote, NembitTheme::inkSecondary());
    codeProblem_->setObjectName(QStringLiteral("accountCodeProblem"));
    codeColumn->addWidget(codeProblem_);
    column->addWidget(codeBox_);

    auto* buttons = new QHBoxLayout;
    submit_ = new NembitButton(QStringLiteral("Sign in"), {NembitButtonStyle::Kind::primary, true});
    submit_->setObjectName(QStringLiteral("accountSubmit"));
    submit_->setReservedCaptions({{QStringLiteral("Sign in"), {}}, {QStringLiteral("Create account"), {}}});
    resend_ = new NembitButton(QStringLiteral("Send the confirmation link again"), {NembitButtonStyle::Kind::quiet, true});
    resend_->setObjectName(QStringLiteral("accountResend"));
    buttons->addWidget(submit_);
    buttons->addWidget(resend_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    status_ = wrapped({}, NembitTypeSpec::callout, NembitTheme::ink());
    status_->setObjectName(QStringLiteral("accountStatus"));
    column->addWidget(status_);
    column->addWidget(wrapped(q(AccountWording::signInNote), NembitTypeSpec::footnote, NembitTheme::inkSecondary()));

    connect(mode_, &NembitUnderlineTabs::selectionChanged, this, [this](const QVariant& value) {
        registering_ = value.toInt() == 1;
        codeRequested_ = false;
        code_->clear();
        showStatus({}, false);
        refresh();
    });
    for (QLineEdit* edit : {fullName_, email_, password_}) {
        connect(edit, &QLineEdit::textChanged, this, [this] { refresh(); });
        connect(edit, &QLineEdit::returnPressed, this, [this] {
            if (submit_->isEnabled()) submit();
        });
    }
    connect(code_, &QLineEdit::returnPressed, this, [this] {
        if (submit_->isEnabled()) submit();
    });
    connect(submit_, &QAbstractButton::clicked, this, [this] { submit(); });
    connect(resend_, &QAbstractButton::clicked, this, [this] { resendLink(); });
    return page;
}

void AccountSettingsView::setSyncSection(QWidget* section) {
    delete syncSection_;
    syncSection_ = section;
    if (section) signedInColumn_->insertWidget(0, section);
}

QWidget* AccountSettingsView::buildSignedIn() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    signedInColumn_ = column;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new NembitSectionLabel(QStringLiteral("nembit account")));
    auto* header = new QHBoxLayout;
    tileHolder_ = new QWidget;
    tileHolder_->setFixedSize(44, 44);
    header->addWidget(tileHolder_);
    auto* names = new QVBoxLayout;
    greeting_ = wrapped({}, NembitTypeSpec::title3, NembitTheme::ink());
    greeting_->setObjectName(QStringLiteral("accountGreeting"));
    identity_ = wrapped({}, NembitTypeSpec::callout, NembitTheme::inkSecondary());
    names->addWidget(greeting_);
    names->addWidget(identity_);
    header->addLayout(names, 1);
    column->addLayout(header);
    signedInStatus_ = wrapped(q(AccountWording::signedIn), NembitTypeSpec::footnoteStrong, NembitTheme::ink());
    column->addWidget(signedInStatus_);
    usage_ = wrapped({}, NembitTypeSpec::callout, NembitTheme::ink());
    usage_->setObjectName(QStringLiteral("accountUsage"));
    column->addWidget(usage_);
    column->addWidget(wrapped(q(AccountWording::storageLimitsNote), NembitTypeSpec::footnote, NembitTheme::inkSecondary()));
    column->addWidget(wrapped(q(AccountWording::archiveScopeNote), NembitTypeSpec::footnote, NembitTheme::inkSecondary()));

    auto* buttons = new QHBoxLayout;
    signOut_ = new NembitButton(QStringLiteral("Sign out"), {NembitButtonStyle::Kind::quiet, true});
    signOut_->setObjectName(QStringLiteral("accountSignOut"));
    signOutEverywhere_ = new NembitButton(QStringLiteral("Sign out everywhere…"), {NembitButtonStyle::Kind::quiet, true});
    signOutEverywhere_->setObjectName(QStringLiteral("accountSignOutEverywhere"));
    buttons->addWidget(signOut_);
    buttons->addWidget(signOutEverywhere_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    column->addWidget(wrapped(q(AccountWording::deleteSummary), NembitTypeSpec::footnote, NembitTheme::inkSecondary()));
    delete_ = new NembitButton(QStringLiteral("Delete account…"), {NembitButtonStyle::Kind::destructive, true});
    delete_->setObjectName(QStringLiteral("accountDelete"));
    auto* deleteRow = new QHBoxLayout;
    deleteRow->addWidget(delete_);
    deleteRow->addStretch(1);
    column->addLayout(deleteRow);

    connect(signOut_, &QAbstractButton::clicked, this, [this] { account_.signOut(); });
    connect(signOutEverywhere_, &QAbstractButton::clicked, this, [this] { confirmSignOutEverywhere(); });
    connect(delete_, &QAbstractButton::clicked, this, [this] { openDeleteDialog(); });
    return page;
}

void AccountSettingsView::refresh() {
    const bool signedIn = account_.isSignedIn();
    pages_->setCurrentIndex(signedIn ? 1 : 0);
    const bool working = account_.isWorking();

    nameRow_->setVisible(registering_);
    passwordRule_->setVisible(registering_);
    codeBox_->setVisible(codeRequested_ && !registering_);
    codePrompt_->setPlainText(q(AccountWording::twoStepPrompt(s(email_->text()))));
    submit_->setText(registering_ ? QStringLiteral("Create account") : QStringLiteral("Sign in"));
    submit_->setEnabled(AccountForm::canSubmit(s(email_->text()), s(password_->text()), working, registering_,
                                               s(fullName_->text())));
    resend_->setEnabled(!working && email_->text().contains(QLatin1Char('@')));

    signOut_->setEnabled(!working);
    signOutEverywhere_->setEnabled(!working);
    delete_->setEnabled(!working);
    if (!signedIn) return;

    const auto& profile = *account_.account();
    const int hour = QTime::currentTime().hour();
    greeting_->setPlainText(q(AccountIdentity::greeting(hour, profile.fullName)));
    identity_->setPlainText(q(profile.email));
    const auto initials = AccountIdentity::initials(profile.fullName, profile.email).value_or("");
    if (!tile_ || tile_->text()->plainText() != q(initials)) {
        delete tile_;
        tile_ = new NembitInitialsTile(q(initials), true, 44, tileHolder_);
        tile_->show();
    }
    QString usage;
    if (const auto& report = account_.usage()) {
        usage = QStringLiteral("Storage: %1 of %2 used. Share links: %3 of %4. Emails this month: %5 of %6.")
                    .arg(bytesText(report->storage.usedBytes), bytesText(report->storage.quotaBytes))
                    .arg(report->shares.active)
                    .arg(report->shares.limit)
                    .arg(report->emails.sent)
                    .arg(report->emails.limit);
    }
    usage_->setPlainText(usage);
    usage_->setVisible(!usage.isEmpty());
}

void AccountSettingsView::showStatus(const QString& text, bool problem) {
    status_->setPlainText(text);
    status_->setColour(problem ? NembitTheme::ink() : NembitTheme::inkSecondary());
    status_->setVisible(!text.isEmpty());
}

void AccountSettingsView::submit() {
    const auto email = s(email_->text());
    const auto password = s(password_->text());
    QPointer<AccountSettingsView> self(this);
    showStatus({}, false);
    if (registering_) {
        const auto name = s(fullName_->text());
        account_.registerAccount(email, password, name, [self](std::exception_ptr failure) {
            if (!self) return;
            if (failure) return self->showStatus(describe(failure).first, true);
            self->password_->clear();
            self->mode_->setSelection(0);
            self->registering_ = false;
            self->showStatus(q(AccountWording::registeredNotice), false);
            self->refresh();
        });
        return;
    }
    std::optional<std::string> code;
    if (codeRequested_) code = s(code_->text().trimmed());
    const bool withCode = code.has_value();
    account_.signIn(email, password, code, [self, withCode](std::exception_ptr failure) {
        if (!self) return;
        if (!failure) {
            self->password_->clear();
            self->code_->clear();
            self->codeRequested_ = false;
            self->codeProblem_->setPlainText({});
            self->refresh();
            return;
        }
        const auto [sentence, needsCode] = describe(failure);
        if (needsCode) {
            self->codeRequested_ = true;
            self->code_->clear();
            self->codeProblem_->setPlainText(withCode ? q(AccountWording::codeRejected) : QString());
            self->refresh();
            self->code_->setFocus();
            return;
        }
        self->showStatus(sentence, true);
    });
}

void AccountSettingsView::resendLink() {
    QPointer<AccountSettingsView> self(this);
    account_.resendVerification(s(email_->text().trimmed()), [self](std::exception_ptr failure) {
        if (!self) return;
        if (failure) return self->showStatus(q(AccountWording::linkFailed(s(describe(failure).first))), true);
        self->showStatus(q(AccountWording::linkResent), false);
    });
}

void AccountSettingsView::confirmSignOutEverywhere() {
    QMessageBox box(QMessageBox::Warning, q(AccountWording::signOutEverywhereTitle),
                    q(AccountWording::signOutEverywhereTitle), QMessageBox::Cancel, this);
    box.setInformativeText(q(AccountWording::signOutEverywhereWarning));
    auto* confirm = box.addButton(QStringLiteral("Sign out everywhere"), QMessageBox::DestructiveRole);
    box.exec();
    if (box.clickedButton() != confirm) return;
    QPointer<AccountSettingsView> self(this);
    account_.signOutEverywhere([self](std::exception_ptr failure) {
        if (!self || !failure) return;
        NembitAlert::warning(self, q(AccountWording::signOutEverywhereTitle), describe(failure).first);
    });
}

void AccountSettingsView::openDeleteDialog() {
    auto* dialog = new QDialog(this);
    deleteDialog_ = dialog;
    dialog->setObjectName(QStringLiteral("accountDeleteDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(QStringLiteral("Delete account"));
    dialog->setMinimumWidth(420);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addWidget(wrapped(q(AccountWording::deleteWarning), NembitTypeSpec::callout, NembitTheme::ink()));
    auto* note = wrapped(q(AccountWording::deleteReauthNote(false)), NembitTypeSpec::footnote, NembitTheme::inkSecondary());
    column->addWidget(note);
    auto* password = field(QStringLiteral("deletePassword"), QStringLiteral("Password"), true);
    column->addWidget(framed(password));
    auto* code = field(QStringLiteral("deleteCode"), QStringLiteral("Two-step code"));
    auto* codeRow = framed(code);
    codeRow->hide();
    column->addWidget(codeRow);
    auto* problem = wrapped({}, NembitTypeSpec::footnote, NembitTheme::ink());
    problem->setObjectName(QStringLiteral("deleteProblem"));
    column->addWidget(problem);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new NembitButton(QStringLiteral("Cancel"), {NembitButtonStyle::Kind::quiet, true});
    auto* confirm = new NembitButton(QStringLiteral("Delete account"), {NembitButtonStyle::Kind::destructive, true});
    confirm->setObjectName(QStringLiteral("deleteConfirm"));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);

    connect(cancel, &QAbstractButton::clicked, dialog, &QDialog::reject);
    QPointer<QDialog> guard(dialog);
    QPointer<AccountSettingsView> self(this);
    connect(confirm, &QAbstractButton::clicked, dialog, [=, this] {
        std::optional<std::string> given;
        if (codeRow->isVisible()) given = s(code->text().trimmed());
        const bool withCode = given.has_value();
        confirm->setEnabled(false);
        account_.deleteAccount(s(password->text()), given, [=](std::exception_ptr failure) {
            if (guard) confirm->setEnabled(true);
            if (!failure) {
                if (guard) guard->accept();
                if (self) self->showStatus(q(AccountWording::accountDeleted), false);
                return;
            }
            if (!guard) return;
            const auto [sentence, needsCode] = describe(failure);
            if (needsCode) {
                codeRow->show();
                code->clear();
                note->setPlainText(q(AccountWording::deleteReauthNote(true)));
                problem->setPlainText(q(AccountManager::twoStepHint(withCode)));
                return;
            }
            problem->setPlainText(sentence);
        });
    });
    dialog->open();
}

} // namespace nembit
