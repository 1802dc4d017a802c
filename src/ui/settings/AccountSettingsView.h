#pragma once

#include "base/Signal.h"

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

namespace nembit {

class AccountManager;
class NembitButton;
class NembitInitialsTile;
class NembitText;
class NembitUnderlineTabs;

// The account pane: sign in (with the two-step code when asked) or create an
// account while signed out; the profile, usage, sign-out and deletion while
// signed in. Every request goes through the account manager.
class AccountSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit AccountSettingsView(AccountManager& account, QWidget* parent = nullptr);

    // Puts the sync section at the top of the signed-in content, in place of
    // any earlier one; the view takes it.
    void setSyncSection(QWidget* section);

    // The open delete-account dialog, when there is one (for tests).
    QWidget* deleteDialog() const { return deleteDialog_; }

private:
    QWidget* buildSignedOut();
    QWidget* buildSignedIn();
    void refresh();
    void submit();
    void resendLink();
    void confirmSignOutEverywhere();
    void openDeleteDialog();
    void showStatus(const QString& text, bool problem);

    AccountManager& account_;
    Connection accountChanged_;
    QStackedWidget* pages_;
    bool registering_ = false;
    bool codeRequested_ = false;

    // Signed out.
    NembitUnderlineTabs* mode_ = nullptr;
    QWidget* nameRow_ = nullptr;
    QLineEdit* fullName_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLineEdit* password_ = nullptr;
    NembitText* passwordRule_ = nullptr;
    QWidget* codeBox_ = nullptr;
    NembitText* codePrompt_ = nullptr;
    QLineEdit* code_ = nullptr;
    NembitText* codeProblem_ = nullptr;
    NembitButton* submit_ = nullptr;
    NembitButton* resend_ = nullptr;
    NembitText* status_ = nullptr;

    // Signed in.
    QVBoxLayout* signedInColumn_ = nullptr;
    QPointer<QWidget> syncSection_;
    QWidget* tileHolder_ = nullptr;
    NembitInitialsTile* tile_ = nullptr;
    NembitText* greeting_ = nullptr;
    NembitText* identity_ = nullptr;
    NembitText* usage_ = nullptr;
    NembitText* signedInStatus_ = nullptr;
    NembitButton* signOut_ = nullptr;
    NembitButton* signOutEverywhere_ = nullptr;
    NembitButton* delete_ = nullptr;
    QWidget* deleteDialog_ = nullptr;
};

} // namespace nembit
