/*
 * Supplies the account's user-facing sentences, as constants or, where they depend on an e-mail
 * address, an error text or the two-step state, as functions that build them on demand. The
 * constants that name the device are joined at start-up, so static initialisers in other source
 * files must not rely on them.
 */
#include "account/AccountWording.h"

#include "app/PlatformWording.h"
#include "base/Text.h"

namespace nembit {

namespace {
// Must stay above the texts that use it: objects at namespace scope in one file are initialised in
// order of definition, and deleteSummary and deleteWarning read it.
const std::string device(PlatformWording::deviceName);
} // namespace

// registerAccount does not test a password against this rule before sending it, so a change here
// alters only the text.
const std::string AccountWording::passwordRule =
    "At least 12 characters, with an uppercase letter, a lowercase letter, a number and a special character. A "
    "password that has turned up in a known data breach is refused, and yours is never stored or sent in the clear.";
// Someone who has just registered is signed out until the address is confirmed, so the form says how.
const std::string AccountWording::signInNote =
    "Signing in is optional. Recording and transcription work without an account.\n\nIf you have just created an "
    "account, confirm the address from the link we emailed you before signing in. If you have tried since, the link "
    "is on its way again.";
// Worded so that it holds whether or not the address was accepted.
const std::string AccountWording::registeredNotice =
    "If that address can be registered, it has been. Confirm the address from the link we have emailed you, then "
    "sign in.";
const std::string AccountWording::signedIn = "Signed in";
const std::string AccountWording::twoStepTitle = "Two-step sign-in";
// The same sentence that AccountManager::twoStepHint returns after a refused code; a change to one
// needs the other.
const std::string AccountWording::codeRejected =
    "That code was not accepted. Codes change every 30 seconds, so enter the current one, or one of your recovery "
    "codes.";
const std::string AccountWording::archiveScopeNote =
    "Recordings you archive are stored under this account only. Nobody else's account can read them, and nembit's "
    "server refuses a request that names another account's recording.";
// Says asked, not sent: resendVerification succeeds on a 202, which means accepted but not
// necessarily done.
const std::string AccountWording::linkResent = "We have asked for a new link. Check your inbox, and your spam folder.";
const std::string AccountWording::signOutEverywhereTitle = "Sign out of every device?";
const std::string AccountWording::signOutEverywhereWarning =
    "Every signed-in device is signed out immediately, including this one. Recordings already on each device stay "
    "there.";
const std::string AccountWording::deleteSummary =
    "Deletes the account and everything archived under it. Recordings on this " + device + " stay where they are.";
const std::string AccountWording::deleteWarning =
    "Your account and every recording in its archive are deleted straight away. Recordings on this " + device +
    " are not touched; they are files on the device, and you can play or delete them from Notes afterwards.";
const std::string AccountWording::accountDeleted = "Your account has been deleted.";
const std::string AccountWording::storageLimitsNote = "The storage limits shown here are synced from your nembit account.";

std::string AccountWording::twoStepPrompt(std::string_view email) {
    auto address = text::trimmedSpaces(email);
    // A blank address still has to give a whole sentence, which then reads "shows for this
    // account."
    if (address.empty()) address = "this account";
    return "Enter the six digit code your authenticator app shows for " + address +
           ". A recovery code works here too.";
}

std::string AccountWording::linkFailed(std::string_view description) {
    // The description goes in as it is, with no full stop added, so the caller's text decides how
    // the sentence ends.
    return "Could not send the link: " + std::string(description);
}

std::string AccountWording::deleteReauthNote(bool hasTwoStep) {
    // Goes with the optional code that AccountManager::deleteAccount sends beside the password.
    if (hasTwoStep) return "This account has two-step sign-in, so the code is needed as well as the password.";
    return "nembit asks for your password again rather than relying on the sign-in on this device.";
}

} // namespace nembit
