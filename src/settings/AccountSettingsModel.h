#pragma once

#include "app/Toast.h"
#include "base/Signal.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace nembit {

class AccountManager;

// What the Account tab shows and does, without a display: the sign-in and
// create form with its two-step step, the signed-in actions, and the
// delete-account sheet's state. Main thread; requests go through the account
// manager and their outcomes land here even when the sheet that started them
// has closed.
class AccountSettingsModel {
public:
    explicit AccountSettingsModel(AccountManager& account);
    AccountSettingsModel(const AccountSettingsModel&) = delete;
    AccountSettingsModel& operator=(const AccountSettingsModel&) = delete;

    // After the account manager or the page's own state changed.
    Signal<> changed;

    // The sentence a failed request shows.
    static std::string failureSentence(std::exception_ptr failure);

    AccountManager& account() { return account_; }
    bool isSignedIn() const;
    bool isWorking() const;

    // The form. The e-mail and password are sent as typed.
    bool isRegisterMode() const { return registerMode_; }
    void setRegisterMode(bool on);
    const std::string& email() const { return email_; }
    void setEmail(std::string email);
    const std::string& password() const { return password_; }
    void setPassword(std::string password);
    const std::string& fullName() const { return fullName_; }
    void setFullName(std::string name);
    const std::string& mfaCode() const { return mfaCode_; }
    void setMfaCode(std::string code);
    // The two-step sheet is shown while the service asked for a code in sign-in mode.
    bool isTwoStepOpen() const { return needsMfa_ && !registerMode_; }
    bool canSubmit() const;
    void submit();
    void cancelTwoStep();
    const std::optional<std::string>& codeProblem() const { return codeProblem_; }
    // The outcome beside the form's button.
    const std::optional<Toast>& status() const { return status_; }

    // Signed in.
    void resendVerification();
    const std::optional<std::string>& verificationNotice() const { return verificationNotice_; }
    void signOut();
    void signOutEverywhere();
    // Why signing out everywhere failed; kept while the page lives.
    const std::optional<std::string>& sessionProblem() const { return sessionProblem_; }

    // The delete-account sheet: each opening starts empty.
    void openDeletion();
    void closeDeletion();
    bool isDeletionOpen() const { return deletionOpen_; }
    const std::string& deletionPassword() const { return deletionPassword_; }
    void setDeletionPassword(std::string password);
    const std::string& deletionCode() const { return deletionCode_; }
    void setDeletionCode(std::string code);
    bool deletionNeedsCode() const { return deletionNeedsCode_; }
    const std::optional<std::string>& deletionProblem() const { return deletionProblem_; }
    bool canDelete() const;
    void confirmDeletion();
    // A deletion that failed after its sheet was closed: shown on the page, or
    // the user would believe the account and its data gone.
    const std::optional<std::string>& lostDeletionProblem() const { return lostDeletionProblem_; }

private:
    void setStatus(std::optional<Toast> status);

    AccountManager& account_;
    bool registerMode_ = false;
    std::string email_, password_, fullName_, mfaCode_;
    bool needsMfa_ = false;
    std::optional<std::string> codeProblem_;
    std::optional<Toast> status_;
    std::optional<std::string> verificationNotice_;
    std::optional<std::string> sessionProblem_;
    bool deletionOpen_ = false;
    // Which opening of the sheet a deletion answer belongs to.
    int deletionOpening_ = 0;
    std::string deletionPassword_, deletionCode_;
    bool deletionNeedsCode_ = false;
    std::optional<std::string> deletionProblem_;
    std::optional<std::string> lostDeletionProblem_;
    Connection accountChanged_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace nembit
