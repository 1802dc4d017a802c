#pragma once

#include "app/TranscriptionEngineMode.h"
#include "base/Signal.h"
#include "settings/AccountSettingsModel.h"

#include "ui/kit/NembitPaper.h"
#include "ui/settings/OwnR2Section.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLineEdit;
class QVBoxLayout;

namespace nembit {

class AccountManager;
class AppSettings;
class NembitButton;
class NembitInitialsTile;
class NembitNotice;
class SettingsConfirmation;
class SettingsNote;
class SettingsRow;
class SettingsSection;
class TwoStepSheet;
class NembitText;
class NembitUnderlineTabs;

// The account pane: sign in (with the two-step code when asked) or create an
// account while signed out; the profile, usage, sign-out and deletion while
// signed in, the profile and usage asked for afresh each time the pane is
// shown. Every request goes through the account manager.
class AccountSettingsView : public NembitPaper {
    Q_OBJECT
public:
    // What the sections under the account work on: the own bucket and the
    // archive switch. Without settings they are left out.
    struct Archive {
        AppSettings* settings = nullptr;
        // Whether this computer holds the sync library key.
        std::function<bool()> hasLibraryKey;
        std::function<void(OwnR2Section::ProbeDone)> probe;
        // The engine a recording really uses for the chosen one; none: the chosen one.
        std::function<TranscriptionEngineMode(TranscriptionEngineMode)> effectiveEngine;
    };
    explicit AccountSettingsView(AccountManager& account, QWidget* parent = nullptr);
    AccountSettingsView(AccountManager& account, Archive archive, QWidget* parent = nullptr);

    // Puts `section` in the sync slot of the signed-in sections; the view takes it.
    void setSyncSection(QWidget* section);

    // The open delete-account dialog, when there is one (for tests).
    QWidget* deleteDialog() const { return deleteDialog_; }
    // The two-step sheet while a sign-in waits for its code.
    TwoStepSheet* twoStepSheet() const;
    // What happened to a request the user can no longer see, such as a
    // deletion that failed after its sheet was closed.
    NembitNotice* signedInNotice() const { return signedInNotice_; }
    // None without settings.
    QCheckBox* archiveSwitch() const { return archiveSwitch_; }
    // The question asked before signing out everywhere, while it is open.
    SettingsConfirmation* confirmation() const;
    // Why signing out everywhere failed; hidden until it has.
    SettingsNote* sessionProblem() const { return sessionProblem_; }
    QWidget* archiveSection() const { return archiveSection_; }
    // The outcome beside the form's button, in the warning tone for a failure.
    NembitNotice* status() const { return status_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildSignedOut();
    QWidget* buildSignedIn();
    void buildBelow(QVBoxLayout* column);
    void showSignedInNotice(const QString& text, bool problem);
    void refresh();
    void submit();
    void syncSheets();
    void resendLink();
    void confirmSignOutEverywhere();
    void openDeleteDialog();
    void showStatus(const QString& text, bool problem);

    AccountManager& account_;
    AccountSettingsModel model_;
    Archive archive_;
    Connection accountChanged_;
    Connection settingsChanged_;
    QWidget* signedOutPage_ = nullptr;
    QWidget* signedInPage_ = nullptr;
    bool refreshing_ = false;

    // Signed out.
    NembitUnderlineTabs* mode_ = nullptr;
    QWidget* nameRow_ = nullptr;
    QLineEdit* fullName_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLineEdit* password_ = nullptr;
    SettingsSection* formSection_ = nullptr;
    NembitText* passwordRule_ = nullptr;
    QPointer<TwoStepSheet> twoStep_;
    NembitButton* submit_ = nullptr;
    NembitButton* resend_ = nullptr;
    NembitNotice* status_ = nullptr;

    // Signed in.
    QWidget* tileHolder_ = nullptr;
    NembitInitialsTile* tile_ = nullptr;
    NembitText* name_ = nullptr;
    NembitText* identity_ = nullptr;
    NembitText* usage_ = nullptr;
    QWidget* unconfirmed_ = nullptr;
    NembitText* verificationNotice_ = nullptr;
    NembitButton* sendConfirmation_ = nullptr;
    NembitButton* signOut_ = nullptr;
    NembitButton* signOutEverywhere_ = nullptr;
    SettingsNote* sessionProblem_ = nullptr;
    QPointer<SettingsConfirmation> confirmation_;
    NembitButton* delete_ = nullptr;
    QPointer<QWidget> deleteDialog_;
    NembitNotice* signedInNotice_ = nullptr;
    QVBoxLayout* syncSlot_ = nullptr;

    // Below, in both states.
    QWidget* archiveSection_ = nullptr;
    QCheckBox* archiveSwitch_ = nullptr;
    SettingsRow* archiveRow_ = nullptr;
};

} // namespace nembit
