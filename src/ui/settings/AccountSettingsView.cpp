/*
 * Shows the account page: a form to sign in or register while signed out, and profile, usage,
 * sign-out and deletion while signed in, with archive and privacy settings below both. The widgets
 * are built once, and refresh() then copies the state of AccountSettingsModel, AccountManager and
 * the archive settings into them whenever the model or a relevant setting changes. Typing travels
 * the other way, into the model's setters, and refreshing_ keeps the two directions from feeding
 * each other. The two-step and deletion sheets follow the model as well: syncSheets() opens,
 * updates or closes them to match it.
 */
#include "ui/settings/AccountSettingsView.h"

#include "account/AccountError.h"
#include "account/AccountIdentity.h"
#include "account/AccountManager.h"
#include "account/AccountWording.h"
#include "app/AppSettings.h"
#include "app/NembitLinks.h"
#include "outputs/ArchiveDestination.h"
#include "outputs/AudioDestinationWording.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitFieldModifier.h"
#include "ui/kit/NembitInitialsTile.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitRule.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/kit/NembitUnderlineTabs.h"
#include "ui/main/ScreenParts.h"
#include "ui/settings/DeleteAccountSheet.h"
#include "ui/settings/SettingsButtons.h"
#include "ui/settings/SettingsConfirmation.h"
#include "ui/settings/SettingsFields.h"
#include "ui/settings/SettingsNote.h"
#include "ui/settings/SettingsRow.h"
#include "ui/settings/SettingsSection.h"
#include "ui/settings/TwoStepSheet.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QUrl>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cstdio>

namespace nembit {

namespace {

using namespace settingsFields;

// The frame is the widget that goes into the layout, so showing or hiding a field means doing it
// to the frame, as with nameRow_.
QWidget* framed(QLineEdit* edit) { return new NembitFieldModifier(edit); }

// Units are decimal: 1,500,000,000 bytes read "1.5 GB" and 250,000,000 read "250 MB". Below one
// gigabyte the value is rounded to whole megabytes, so 400,000 bytes read "0 MB".
QString bytesText(std::int64_t bytes) {
    const double gb = static_cast<double>(bytes) / 1e9;
    char buffer[32];
    if (gb >= 1) std::snprintf(buffer, sizeof buffer, "%.1f GB", gb);
    else std::snprintf(buffer, sizeof buffer, "%.0f MB", static_cast<double>(bytes) / 1e6);
    return QString::fromUtf8(buffer);
}

} // namespace

// Without settings in the archive, buildBelow() leaves out the storage and archive sections, and
// refresh() skips them on the same condition.
AccountSettingsView::AccountSettingsView(AccountManager& account, QWidget* parent)
    : AccountSettingsView(account, Archive{}, parent) {}

AccountSettingsView::AccountSettingsView(AccountManager& account, Archive archive, QWidget* parent)
    : NembitPaper(parent), account_(account), model_(account), archive_(std::move(archive)) {
    setObjectName(QStringLiteral("AccountSettingsView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget;
    // On the paper, as every other tab.
    outer->addWidget(paperScrollArea(body, this));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);
    // One of the two shows; the hidden one takes no room.
    signedOutPage_ = buildSignedOut();
    signedInPage_ = buildSignedIn();
    column->addWidget(signedOutPage_);
    column->addWidget(signedInPage_);
    // This has to come before the first refresh(), which uses the archive widgets made here.
    buildBelow(column);
    column->addStretch(1);
    accountChanged_ = model_.changed.connect([this] { refresh(); });
    // Only settings that affect the archive switch, its caption or the destination cause a
    // refresh; other settings are ignored. The "r2" prefix covers that whole group of names.
    if (archive_.settings) settingsChanged_ = archive_.settings->changed.connect([this](std::string_view name) {
        if (name == "archiveRecordings" || name == "transcriptionEngine" || name.starts_with("r2") ||
            name == "archiveToOwnBucket")
            refresh();
    });
    refresh();
}

// Builds the form that serves both signing in and registering. The mode changes only captions, the
// footer and whether the name field shows, all of it in refresh(), so the email and password typed
// stay when the user switches tabs.
QWidget* AccountSettingsView::buildSignedOut() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    formSection_ = new SettingsSection(QStringLiteral("Sign in"), q(AccountWording::signInNote));
    column->addWidget(formSection_);
    // Create mode's footer is the password rule; sign-in mode's is the note about signing in.
    passwordRule_ = formSection_->footerView();
    auto* form = new QWidget;
    auto* fields = new QVBoxLayout(form);
    fields->setContentsMargins(16, 16, 16, 16);
    fields->setSpacing(12);
    formSection_->add(form);
    mode_ = new NembitUnderlineTabs({{0, QStringLiteral("Sign in")}, {1, QStringLiteral("Create account")}}, 0);
    mode_->setMaximumWidth(280);
    fields->addWidget(mode_);

    // The frame is kept as well as the field, because refresh() hides the frame; hiding the field
    // alone would leave an empty box.
    nameRow_ = framed(fullName_ = field(QStringLiteral("accountFullName"), QStringLiteral("Full name (optional)")));
    fields->addWidget(nameRow_);
    fields->addWidget(framed(email_ = field(QStringLiteral("accountEmail"), QStringLiteral("Email"))));
    fields->addWidget(framed(password_ = field(QStringLiteral("accountPassword"), QStringLiteral("Password"), true)));
    // The placeholders are the fields' only labels.
    for (QLineEdit* named : {fullName_, email_, password_}) named->setAccessibleName(named->placeholderText());

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    submit_ = new NembitButton(QStringLiteral("Sign in"), {NembitButtonStyle::Kind::primary, true});
    submit_->setObjectName(QStringLiteral("accountSubmit"));
    // Room for the progress indicator a request shows before the caption.
    submit_->setReservedCaptions(
        {{QStringLiteral("Sign in"), QStringLiteral("progress")}, {QStringLiteral("Create account"), QStringLiteral("progress")}});
    resend_ = new NembitButton(QStringLiteral("Send the confirmation link again"), {NembitButtonStyle::Kind::quiet, true});
    resend_->setObjectName(QStringLiteral("accountResend"));
    buttons->addWidget(submit_, 0, Qt::AlignTop);
    buttons->addWidget(resend_, 0, Qt::AlignTop);
    status_ = new NembitNotice(QString(), NembitNotice::Tone::warn);
    status_->setObjectName(QStringLiteral("accountStatus"));
    status_->hide();
    buttons->addWidget(status_, 1);
    // With no notice beside them, the buttons keep their own width.
    buttons->addStretch(0);
    fields->addLayout(buttons);

    // refresh() also moves the tabs to match the model, and the flag keeps that from being sent
    // back as a choice by the user.
    connect(mode_, &NembitUnderlineTabs::selectionChanged, this, [this](const QVariant& value) {
        if (!refreshing_) model_.setRegisterMode(value.toInt() == 1);
    });
    // Ties a field to one of the model's setters, passed as a pointer to member, so that each edit
    // reaches the model at once. Text put in by refresh() is skipped through the flag.
    const auto bind = [this](QLineEdit* edit, void (AccountSettingsModel::*set)(std::string)) {
        connect(edit, &QLineEdit::textChanged, this, [this, set](const QString& text) {
            if (!refreshing_) (model_.*set)(s(text));
        });
    };
    bind(fullName_, &AccountSettingsModel::setFullName);
    bind(email_, &AccountSettingsModel::setEmail);
    bind(password_, &AccountSettingsModel::setPassword);
    // Return sends the form from the password field only.
    connect(password_, &QLineEdit::returnPressed, this, [this] { submit(); });
    connect(submit_, &QAbstractButton::clicked, this, [this] { submit(); });
    connect(resend_, &QAbstractButton::clicked, this, [this] { resendLink(); });
    return page;
}

// Builds the page for a signed-in user with its texts still empty. refresh() fills them once there
// is an account, and notices with nothing to say start out hidden.
QWidget* AccountSettingsView::buildSignedIn() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    auto* signedIn = new SettingsSection(QStringLiteral("Signed in"), q(AccountWording::archiveScopeNote));
    column->addWidget(signedIn);
    auto* identity = new QWidget;
    auto* identityColumn = new QVBoxLayout(identity);
    identityColumn->setContentsMargins(16, 16, 16, 16);
    identityColumn->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    // The holder has the tile's fixed size, so the header doesn't move when refresh() replaces the
    // tile inside it.
    tileHolder_ = new QWidget;
    tileHolder_->setFixedSize(40, 40);
    header->addWidget(tileHolder_);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    name_ = wrapped({}, NembitTypeSpec::title3, NembitTheme::ink());
    name_->setObjectName(QStringLiteral("accountName"));
    identity_ = wrapped({}, NembitTypeSpec::callout, NembitTheme::inkSecondary());
    identity_->setObjectName(QStringLiteral("accountEmailLine"));
    names->addWidget(name_);
    names->addWidget(identity_);
    header->addLayout(names, 1);
    identityColumn->addLayout(header);
    usage_ = wrapped({}, NembitTypeSpec::callout, NembitTheme::ink());
    usage_->setObjectName(QStringLiteral("accountUsage"));
    identityColumn->addWidget(usage_);
    identityColumn->addWidget(
        wrapped(q(AccountWording::storageLimitsNote), NembitTypeSpec::footnote, NembitTheme::inkSecondary()));
    signedIn->add(identity);

    // The dividing rule sits inside this block, so it disappears together with the row once the
    // address is confirmed.
    unconfirmed_ = new QWidget;
    auto* unconfirmedColumn = new QVBoxLayout(unconfirmed_);
    unconfirmedColumn->setContentsMargins(0, 0, 0, 0);
    unconfirmedColumn->setSpacing(0);
    unconfirmedColumn->addWidget(new NembitRule(0));
    auto* confirmRow = new QHBoxLayout;
    confirmRow->setContentsMargins(16, 16, 16, 16);
    confirmRow->setSpacing(12);
    confirmRow->addWidget(new NembitNotice(QStringLiteral("Email not confirmed"), NembitNotice::Tone::warn,
                                           QStringLiteral("envelope")));
    verificationNotice_ = wrapped({}, NembitTypeSpec::footnote, NembitTheme::inkSecondary());
    verificationNotice_->setObjectName(QStringLiteral("accountVerificationNotice"));
    verificationNotice_->hide();
    confirmRow->addWidget(verificationNotice_, 1);
    sendConfirmation_ =
        new NembitButton(QStringLiteral("Send the confirmation email"), {NembitButtonStyle::Kind::quiet, true});
    sendConfirmation_->setObjectName(QStringLiteral("accountSendConfirmation"));
    confirmRow->addWidget(sendConfirmation_);
    confirmRow->addStretch(1);
    unconfirmedColumn->addLayout(confirmRow);
    signedIn->add(unconfirmed_);
    // This goes through the model, whose verificationNotice() then replaces the button in
    // refresh(). The signed-out form's resend button calls the account manager directly instead.
    connect(sendConfirmation_, &QAbstractButton::clicked, this, [this] { model_.resendVerification(); });

    // Holds a place between the profile and the sign-out section, empty until setSyncSection()
    // supplies a widget.
    syncSlot_ = new QVBoxLayout;
    syncSlot_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(syncSlot_);

    auto* signOutSection = new SettingsSection(QStringLiteral("Sign out"));
    auto* buttons = new SettingsButtons;
    signOut_ = new NembitButton(QStringLiteral("Sign out"), {NembitButtonStyle::Kind::quiet, true});
    signOut_->setObjectName(QStringLiteral("accountSignOut"));
    signOutEverywhere_ =
        new NembitButton(QStringLiteral("Sign out everywhere\u2026"), {NembitButtonStyle::Kind::destructive, true});
    signOutEverywhere_->setObjectName(QStringLiteral("accountSignOutEverywhere"));
    buttons->add(signOut_);
    buttons->add(signOutEverywhere_);
    signOutSection->add(buttons);
    sessionProblem_ = new SettingsNote(QString(), NembitTheme::warn());
    sessionProblem_->setObjectName(QStringLiteral("accountSessionProblem"));
    sessionProblem_->hide();
    signOutSection->add(sessionProblem_);
    column->addWidget(signOutSection);

    auto* deleteSection = new SettingsSection(QStringLiteral("Delete"), q(AccountWording::deleteSummary));
    auto* deleteButtons = new SettingsButtons;
    delete_ = new NembitButton(QStringLiteral("Delete account\u2026"), {NembitButtonStyle::Kind::destructive, true});
    delete_->setObjectName(QStringLiteral("accountDelete"));
    deleteButtons->add(delete_);
    deleteSection->add(deleteButtons);
    // A deletion whose sheet was closed before the answer tells how it went here.
    auto* noticeBox = new QWidget;
    auto* noticeLayout = new QVBoxLayout(noticeBox);
    noticeLayout->setContentsMargins(16, 0, 16, 12);
    signedInNotice_ = new NembitNotice(QString(), NembitNotice::Tone::warn);
    signedInNotice_->setObjectName(QStringLiteral("accountNotice"));
    signedInNotice_->hide();
    noticeLayout->addWidget(signedInNotice_);
    deleteSection->add(noticeBox);
    column->addWidget(deleteSection);

    connect(signOut_, &QAbstractButton::clicked, this, [this] { model_.signOut(); });
    connect(signOutEverywhere_, &QAbstractButton::clicked, this, [this] { confirmSignOutEverywhere(); });
    connect(delete_, &QAbstractButton::clicked, this, [this] { openDeleteDialog(); });
    return page;
}

// Brings the whole view in line with the model, the account and the settings. The signed-out form,
// the sheets and the archive part are updated in either state; the profile part comes after the
// early return, because it needs an account.
void AccountSettingsView::refresh() {
    const bool signedIn = account_.isSignedIn();
    signedOutPage_->setVisible(!signedIn);
    signedInPage_->setVisible(signedIn);
    const bool working = account_.isWorking();
    const bool registering = model_.isRegisterMode();

    {
        // The model changes the form too (a mode after creating, a password cleared after signing in).
        refreshing_ = true;
        mode_->setSelection(registering ? 1 : 0);
        // The text is set only when it differs. Setting it on every refresh would move the cursor
        // to the end while the user edits the middle of the password.
        if (password_->text() != q(model_.password())) password_->setText(q(model_.password()));
        refreshing_ = false;
    }
    nameRow_->setVisible(registering);
    formSection_->label()->textView()->setPlainText(registering ? QStringLiteral("Create your account")
                                                                : QStringLiteral("Sign in"));
    passwordRule_->setPlainText(q(registering ? AccountWording::passwordRule : AccountWording::signInNote));
    // This must run before the return for signed-out users, since the second step of signing in
    // takes place while nobody is signed in yet.
    syncSheets();
    if (const auto& status = model_.status()) showStatus(q(status->message), status->warns());
    else showStatus({}, false);
    if (const auto& lost = model_.lostDeletionProblem()) showSignedInNotice(q(*lost), true);
    if (const auto& problem = model_.sessionProblem()) {
        sessionProblem_->setText(q(*problem));
        sessionProblem_->show();
    }
    if (const auto& notice = model_.verificationNotice()) {
        verificationNotice_->setPlainText(q(*notice));
        verificationNotice_->show();
        sendConfirmation_->hide();
    }
    submit_->setText(registering ? QStringLiteral("Create account") : QStringLiteral("Sign in"));
    submit_->setEnabled(model_.canSubmit());
    submit_->setBusy(working);
    // The link can be asked for as soon as the address contains an "@"; this is only a hint that
    // something like an address was typed, not a validation.
    resend_->setEnabled(!working && email_->text().contains(QLatin1Char('@')));

    signOut_->setEnabled(!working);
    signOutEverywhere_->setEnabled(!working);
    // The deletion sheet guards its own request, so the way to it stays open.
    if (archive_.settings) {
        const AppSettings& settings = *archive_.settings;
        const auto destination = archiveDestination::current(settings, account_);
        // With no configured destination the whole archive section is hidden, not just disabled.
        archiveSection_->setVisible(archiveDestination::isConfigured(destination));
        {
            // Setting the box would otherwise emit toggled, whose handler writes the setting again
            // from within a refresh.
            const QSignalBlocker quiet(archiveSwitch_);
            archiveSwitch_->setChecked(settings.archiveRecordings());
        }
        QString caption;
        if (settings.archiveRecordings()) {
            // The callback may be empty, which counts as having no library key.
            const bool hasKey = archive_.hasLibraryKey && archive_.hasLibraryKey();
            caption = q(AudioDestinationWording::archiveCaption(destination, hasKey));
        } else {
            // With archiving off, the caption depends on the transcription engine. The stored
            // choice is used unless effectiveEngine is set, which then says what that choice
            // amounts to.
            auto mode = transcriptionEngineMode::fromStored(settings.transcriptionEngine());
            if (archive_.effectiveEngine) mode = archive_.effectiveEngine(mode);
            caption = q(AudioDestinationWording::archiveOffNotice(mode));
        }
        archiveRow_->setSubtitle(caption);
    }
    // Below this line account_.account() is dereferenced, so it must hold a value whenever
    // isSignedIn() is true.
    if (!signedIn) return;

    const auto& profile = *account_.account();
    unconfirmed_->setVisible(!profile.emailVerified);
    sendConfirmation_->setEnabled(!working);
    // The name as stored when there is one, with the address under it; else the address alone.
    const bool named = profile.fullName && !profile.fullName->empty();
    name_->setPlainText(q(named ? *profile.fullName : profile.email));
    identity_->setPlainText(q(profile.email));
    identity_->setVisible(named);
    const auto initials = AccountIdentity::initials(profile.fullName, profile.email).value_or("?");
    // The tile is made anew only when the initials change, so ordinary refreshes leave it alone.
    // When neither name nor address yields initials it shows "?".
    if (!tile_ || tile_->text()->plainText() != q(initials)) {
        delete tile_;
        tile_ = new NembitInitialsTile(q(initials), false, 40, tileHolder_);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        tile_->show();
    }
    QString usage;
    // No report means the usage is not known yet; the text then stays empty and the line is
    // hidden.
    if (const auto& report = account_.usage()) {
        // The first arg() takes both sizes and fills %1 and %2 in one pass. Each later call fills
        // the lowest number left, so the order of the calls must match %3 to %6.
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

// Puts the given widget into the slot on the signed-in page in place of what was there. Null adds
// nothing. The layout gives the widget a parent, so the page owns it from then on.
void AccountSettingsView::setSyncSection(QWidget* section) {
    clearLayoutLater(syncSlot_);
    if (section) syncSlot_->addWidget(section);
}

// Empty text hides the notice; otherwise the flag chooses between the warning and the affirming
// tone.
void AccountSettingsView::showSignedInNotice(const QString& text, bool problem) {
    signedInNotice_->setText(text);
    signedInNotice_->setTone(problem ? NembitNotice::Tone::warn : NembitNotice::Tone::affirm);
    signedInNotice_->setVisible(!text.isEmpty());
}

// Adds the sections that show whether or not anyone is signed in. The archive pointers are set
// only when there are settings, so other code must test archive_.settings before using them.
void AccountSettingsView::buildBelow(QVBoxLayout* column) {
    if (archive_.settings) {
        column->addWidget(new OwnR2Section({*archive_.settings, account_, archive_.hasLibraryKey, archive_.probe}));
        archiveSwitch_ = new QCheckBox;
        archiveSwitch_->setObjectName(QStringLiteral("accountArchiveAudio"));
        archiveSwitch_->setAccessibleName(QStringLiteral("Archive audio"));
        archiveRow_ = new SettingsRow(QStringLiteral("Archive audio"), QString(), archiveSwitch_);
        auto* section = new SettingsSection(QStringLiteral("Archive"));
        section->add(archiveRow_);
        archiveSection_ = section;
        column->addWidget(section);
        // A click is stored at once, and the settings' changed signal then leads to refresh(),
        // which updates the caption.
        connect(archiveSwitch_, &QCheckBox::toggled, this, [this](bool on) { archive_.settings->setArchiveRecordings(on); });
    }
    const QString address = q(NembitLinks::privacyPolicy);
    QString shown = address;
    shown.remove(QRegularExpression(QStringLiteral("^[a-z]+://")));
    auto* link = new NembitButton(shown, {NembitButtonStyle::Kind::quiet, true});
    link->setObjectName(QStringLiteral("accountPrivacyLink"));
    link->setCursor(Qt::PointingHandCursor);
    connect(link, &QAbstractButton::clicked, this, [address] { QDesktopServices::openUrl(QUrl(address)); });
    auto* privacy = new SettingsSection(QStringLiteral("Privacy"));
    privacy->add(new SettingsRow(QStringLiteral("Privacy policy"),
                                 QStringLiteral("How nembit handles your recordings and account."), link));
    column->addWidget(privacy);
}

// Counterpart of showSignedInNotice() for the signed-out form. refresh() calls it with empty text
// when the model has no status, which hides the notice.
void AccountSettingsView::showStatus(const QString& text, bool problem) {
    status_->setText(text);
    status_->setTone(problem ? NembitNotice::Tone::warn : NembitNotice::Tone::affirm);
    status_->setVisible(!text.isEmpty());
}

void AccountSettingsView::showEvent(QShowEvent* event) {
    NembitPaper::showEvent(event);
    // A confirmation or a plan changed elsewhere shows the next time the pane is looked at.
    if (!account_.isSignedIn()) return;
    // The reply may come after the view is gone, so the callback holds a QPointer and tests it
    // before use.
    QPointer<AccountSettingsView> self(this);
    account_.refreshProfile([self](bool refreshed) {
        // The usage is asked for only after the profile was refreshed, so a failed first request
        // isn't followed by a second one.
        if (self && refreshed) self->account_.refreshUsage();
    });
}

// The button and Return in the password field both come here. The two-step sheet calls the model's
// submit() itself, so one model call serves both steps of signing in.
void AccountSettingsView::submit() { model_.submit(); }

TwoStepSheet* AccountSettingsView::twoStepSheet() const { return twoStep_; }

// Makes the open sheets match the model and is called from every refresh(). The two-step sheet is
// opened and closed here; the deletion sheet is opened by openDeleteDialog() and only updated or
// closed here. Before closing a sheet itself, the page drops its pointer, which is how the
// finished handlers tell that from the user closing it.
void AccountSettingsView::syncSheets() {
    const bool working = account_.isWorking();
    // The null test keeps repeated refreshes from opening a second sheet while the first is up.
    if (model_.isTwoStepOpen() && !twoStep_) {
        auto* sheet = new TwoStepSheet(model_.email(), this);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        twoStep_ = sheet;
        connect(sheet->codeField(), &QLineEdit::textChanged, this, [this](const QString& text) {
            if (!refreshing_) model_.setMfaCode(s(text));
        });
        connect(sheet, &TwoStepSheet::verifyRequested, this, [this] { model_.submit(); });
        // Closed by the user; a sheet the page closes itself is already let go.
        connect(sheet, &QDialog::finished, this, [this, sheet] {
            // When the page closes the sheet, twoStep_ is already null and the handler stops here.
            // Otherwise the user closed it, and the model is told to give up the sign-in's second
            // step.
            if (twoStep_ != sheet) return;
            twoStep_ = nullptr;
            model_.cancelTwoStep();
        });
        sheet->open();
        sheet->codeField()->setFocus();
    } else if (!model_.isTwoStepOpen() && twoStep_) {
        auto* sheet = twoStep_.data();
        // Clearing the pointer has to come before close(): finished would otherwise look like the
        // user's doing and cancelTwoStep() would be called.
        twoStep_ = nullptr;
        sheet->close();
    }
    if (twoStep_) {
        // The sheet may change its code field during these calls, and the flag keeps that from
        // reaching setMfaCode().
        refreshing_ = true;
        // An empty code in the model while the field still has text means the model dropped the
        // code. For example, with "123456" in the field and "" in the model, cleared is true and
        // the sheet is told so along with the problem.
        const bool cleared = model_.mfaCode().empty() && !twoStep_->codeField()->text().isEmpty();
        twoStep_->setProblem(model_.codeProblem() ? std::optional<QString>(q(*model_.codeProblem())) : std::nullopt,
                             cleared);
        twoStep_->setWorking(working);
        refreshing_ = false;
    }
    // The cast gives null when no dialog is open, so the whole block is skipped then.
    if (auto* sheet = qobject_cast<DeleteAccountSheet*>(deleteDialog_.data())) {
        sheet->setWorking(working);
        if (!model_.isDeletionOpen()) {
            // As with the two-step sheet, the pointer goes first, so that accept() doesn't lead
            // the finished handler to closeDeletion().
            deleteDialog_ = nullptr;
            sheet->accept();
        } else if (model_.deletionNeedsCode() && !sheet->needsCode()) {
            sheet->askForCode(q(model_.deletionProblem().value_or("")));
        } else {
            sheet->setProblem(model_.deletionProblem() ? std::optional<QString>(q(*model_.deletionProblem()))
                                                       : std::nullopt);
        }
    }
}

// Sends the link to the address now in the form and shows the outcome in the form's notice. A null
// exception pointer means success. The callback tests its QPointer first, because the view may be
// gone when the reply arrives.
void AccountSettingsView::resendLink() {
    QPointer<AccountSettingsView> self(this);
    account_.resendVerification(s(email_->text().trimmed()), [self](std::exception_ptr failure) {
        if (!self) return;
        if (failure) return self->showStatus(q(AccountWording::linkFailed(AccountSettingsModel::failureSentence(failure))), true);
        self->showStatus(q(AccountWording::linkResent), false);
    });
}

// Only opens the question; the sign-out itself runs from the confirmation's callback.
void AccountSettingsView::confirmSignOutEverywhere() {
    confirmation_ = SettingsConfirmation::ask(
        this, q(AccountWording::signOutEverywhereTitle), q(AccountWording::signOutEverywhereWarning),
        QStringLiteral("Sign out everywhere"), [this] { model_.signOutEverywhere(); });
}

SettingsConfirmation* AccountSettingsView::confirmation() const { return confirmation_; }

// Starts a deletion in the model and shows its sheet. The password and code go to the model as
// they are typed, and confirmDeletion() uses what it holds; progress, problems and the request for
// a code come back through syncSheets().
void AccountSettingsView::openDeleteDialog() {
    // The model has to open the deletion before the sheet is stored: a refresh that found a sheet
    // with no deletion open would close it at once.
    model_.openDeletion();
    auto* sheet = new DeleteAccountSheet(this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    deleteDialog_ = sheet;
    sheet->setWorking(account_.isWorking());
    connect(sheet->passwordField(), &QLineEdit::textChanged, this,
            [this](const QString& text) { model_.setDeletionPassword(s(text)); });
    connect(sheet->codeField(), &QLineEdit::textChanged, this,
            [this](const QString& text) { model_.setDeletionCode(s(text)); });
    connect(sheet, &DeleteAccountSheet::deleteRequested, this, [this] { model_.confirmDeletion(); });
    // Closing does not stop a deletion already sent; its outcome then shows on the page.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // A mismatch means that syncSheets() has already let this sheet go, so the model needs no
        // further word. It also keeps an older sheet from clearing the pointer to a newer one.
        if (deleteDialog_ != sheet) return;
        deleteDialog_ = nullptr;
        model_.closeDeletion();
    });
    sheet->open();
}

} // namespace nembit
