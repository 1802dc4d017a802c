/*
 * Holds what the account form and the delete-account sheet show, and turns the account manager's
 * answers into that state. Setters store a field and emit changed. The actions check their
 * precondition and hand the request to the manager, and a request's callback later writes the
 * outcome and emits changed again. Such callbacks hold a weak pointer to alive_ and return at once
 * when the model is gone. Failures go through describe, whose flag decides whether a two-step code
 * is asked for next.
 */
#include "settings/AccountSettingsModel.h"

#include "account/AccountError.h"
#include "account/AccountForm.h"
#include "account/AccountManager.h"
#include "account/AccountWording.h"

namespace nembit {

namespace {

// The failure's sentence, and whether it asks for the two-step code.
std::pair<std::string, bool> describe(std::exception_ptr failure) {
    // An exception_ptr can only be read by throwing it again. A null one must not get here, so the
    // request callbacks test the failure first.
    try {
        std::rethrow_exception(failure);
    } catch (const AccountError& e) {
        return {e.what(), e.which() == AccountErrorKind::mfaRequired};
    } catch (const std::exception& e) {
        return {e.what(), false};
    }
}

} // namespace

std::string AccountSettingsModel::failureSentence(std::exception_ptr failure) { return describe(failure).first; }

AccountSettingsModel::AccountSettingsModel(AccountManager& account) : account_(account) {
    // isSignedIn and isWorking read straight through to the manager, so its changes have to be
    // passed on for the page to notice them.
    accountChanged_ = account_.changed.connect([this] { changed(); });
}

bool AccountSettingsModel::isSignedIn() const { return account_.isSignedIn(); }
bool AccountSettingsModel::isWorking() const { return account_.isWorking(); }

// Since isTwoStepOpen needs sign-in mode, switching to register hides an open sheet, and switching
// back shows it again with its code.
void AccountSettingsModel::setRegisterMode(bool on) {
    // The fields, the notice and the two-step flag stay as they are; the sheet only shows in sign-in mode.
    registerMode_ = on;
    changed();
}

void AccountSettingsModel::setEmail(std::string email) {
    email_ = std::move(email);
    changed();
}

void AccountSettingsModel::setPassword(std::string password) {
    password_ = std::move(password);
    changed();
}

void AccountSettingsModel::setFullName(std::string name) {
    fullName_ = std::move(name);
    changed();
}

void AccountSettingsModel::setMfaCode(std::string code) {
    mfaCode_ = std::move(code);
    changed();
}

bool AccountSettingsModel::canSubmit() const {
    // The name is optional here in both modes: it is sent only when typed.
    if (!AccountForm::canSubmit(email_, password_, account_.isWorking(), false, {})) return false;
    // A code left over from a hidden sheet doesn't hold up registering; while the sheet is open,
    // the fields and the code must both pass.
    return !isTwoStepOpen() || AccountForm::canVerify(mfaCode_, false);
}

void AccountSettingsModel::setStatus(std::optional<Toast> status) { status_ = std::move(status); }

void AccountSettingsModel::submit() {
    if (!canSubmit()) return;
    const std::string code = AccountForm::twoStepCode(mfaCode_);
    // Tells a rejected code from a first request for one. The first sign-in has needsMfa_ false,
    // so an mfaRequired answer just opens the sheet; the second carries a code, so the same answer
    // shows codeRejected.
    const bool sentCode = !registerMode_ && needsMfa_ && !code.empty();
    // Cleared before the request goes out, so that an answer's own outcome is never wiped here.
    status_.reset();
    codeProblem_.reset();
    changed();
    std::weak_ptr<int> alive = alive_;
    // Uses this without a check of its own; both callbacks test alive before calling it.
    const auto failed = [this, sentCode](std::exception_ptr failure) {
        const auto [sentence, needsCode] = describe(failure);
        if (needsCode) {
            needsMfa_ = true;
            mfaCode_.clear();
            if (sentCode) codeProblem_ = AccountWording::codeRejected;
            else codeProblem_.reset();
        } else if (needsMfa_) {
            // While the code is asked for, the sheet is where the user is looking.
            codeProblem_ = sentence;
        } else {
            status_ = Toast{sentence, Toast::Kind::failure};
        }
        changed();
    };
    if (registerMode_) {
        const std::optional<std::string> name = fullName_.empty() ? std::nullopt : std::optional(fullName_);
        account_.registerAccount(email_, password_, name, [this, alive, failed](std::exception_ptr failure) {
            if (alive.expired()) return;
            if (failure) return failed(failure);
            // Back to sign-in mode with the e-mail kept, so the new user only types the password
            // again.
            registerMode_ = false;
            status_ = Toast{AccountWording::registeredNotice, Toast::Kind::success};
            password_.clear();
            mfaCode_.clear();
            needsMfa_ = false;
            changed();
        });
        return;
    }
    // Without an open two-step request the manager gets no code at all, rather than an empty one.
    const std::optional<std::string> sent = needsMfa_ ? std::optional(code) : std::nullopt;
    account_.signIn(email_, password_, sent, [this, alive, failed](std::exception_ptr failure) {
        if (alive.expired()) return;
        if (failure) return failed(failure);
        status_.reset();
        password_.clear();
        mfaCode_.clear();
        needsMfa_ = false;
        codeProblem_.reset();
        changed();
    });
}

// The e-mail and password stay, so the next submit starts over as a sign-in without a code.
void AccountSettingsModel::cancelTwoStep() {
    needsMfa_ = false;
    mfaCode_.clear();
    codeProblem_.reset();
    changed();
}

void AccountSettingsModel::resendVerification() {
    // The account is dereferenced below for its e-mail, so being signed out has to end the call
    // here.
    if (!account_.account() || account_.isWorking()) return;
    std::weak_ptr<int> alive = alive_;
    account_.resendVerification(account_.account()->email, [this, alive](std::exception_ptr failure) {
        if (alive.expired()) return;
        verificationNotice_ =
            failure ? AccountWording::linkFailed(describe(failure).first) : AccountWording::linkResent;
        changed();
    });
}

void AccountSettingsModel::signOut() {
    if (!account_.isWorking()) account_.signOut();
}

void AccountSettingsModel::signOutEverywhere() {
    if (account_.isWorking()) return;
    std::weak_ptr<int> alive = alive_;
    account_.signOutEverywhere([this, alive](std::exception_ptr failure) {
        // Success writes nothing here; only a failure leaves a sentence behind.
        if (alive.expired() || !failure) return;
        sessionProblem_ = describe(failure).first;
        changed();
    });
}

void AccountSettingsModel::openDeletion() {
    // Gives this opening its own number, which confirmDeletion compares when its answer arrives.
    ++deletionOpening_;
    deletionOpen_ = true;
    deletionPassword_.clear();
    deletionCode_.clear();
    deletionNeedsCode_ = false;
    deletionProblem_.reset();
    changed();
}

void AccountSettingsModel::closeDeletion() {
    // Closing doesn't cancel a deletion already sent; its answer still reaches the callback in
    // confirmDeletion.
    if (!deletionOpen_) return;
    deletionOpen_ = false;
    // The typed password goes with the sheet.
    deletionPassword_.clear();
    deletionCode_.clear();
    changed();
}

void AccountSettingsModel::setDeletionPassword(std::string password) {
    deletionPassword_ = std::move(password);
    changed();
}

void AccountSettingsModel::setDeletionCode(std::string code) {
    deletionCode_ = std::move(code);
    changed();
}

bool AccountSettingsModel::canDelete() const {
    return deletionOpen_ &&
           AccountForm::canDelete(deletionPassword_, deletionCode_, deletionNeedsCode_, account_.isWorking());
}

void AccountSettingsModel::confirmDeletion() {
    if (!canDelete()) return;
    deletionProblem_.reset();
    lostDeletionProblem_.reset();
    // Noted before sending, because the answer may change deletionNeedsCode_ and the hint depends
    // on whether this attempt carried a code.
    const bool codeGiven = deletionNeedsCode_ && !deletionCode_.empty();
    const std::optional<std::string> code = deletionNeedsCode_ ? std::optional(deletionCode_) : std::nullopt;
    const int opening = deletionOpening_;
    changed();
    std::weak_ptr<int> alive = alive_;
    account_.deleteAccount(deletionPassword_, code, [this, alive, opening, codeGiven](std::exception_ptr failure) {
        if (alive.expired()) return;
        // An open sheet isn't enough. If opening 1 sends the request and the user closes and
        // reopens the sheet, deletionOpening_ is 2, so the failure goes to lostDeletionProblem_
        // and the new sheet stays untouched.
        const bool sheetStillOpen = deletionOpen_ && opening == deletionOpening_;
        if (!failure) {
            status_ = Toast{AccountWording::accountDeleted, Toast::Kind::success};
            if (sheetStillOpen) closeDeletion();
            changed();
            return;
        }
        const auto [sentence, needsCode] = describe(failure);
        if (!sheetStillOpen) {
            lostDeletionProblem_ = needsCode ? AccountManager::twoStepHint(codeGiven) : sentence;
        } else if (needsCode) {
            deletionNeedsCode_ = true;
            deletionProblem_ = AccountManager::twoStepHint(codeGiven);
        } else {
            deletionProblem_ = sentence;
        }
        changed();
    });
}

} // namespace nembit
