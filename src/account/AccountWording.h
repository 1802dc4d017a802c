#pragma once

#include <string>
#include <string_view>

namespace nembit {

// The fixed sentences of the account screens.
struct AccountWording {
    static const std::string passwordRule;
    static const std::string signInNote;
    static const std::string registeredNotice;
    static const std::string signedIn;
    static const std::string twoStepTitle;
    static const std::string codeRejected;
    static const std::string archiveScopeNote;
    static const std::string linkResent;
    static const std::string signOutEverywhereTitle;
    static const std::string signOutEverywhereWarning;
    static const std::string deleteSummary;
    static const std::string deleteWarning;
    static const std::string accountDeleted;
    static const std::string storageLimitsNote;

    // The prompt above the two-step code field, naming the address typed.
    static std::string twoStepPrompt(std::string_view email);
    static std::string linkFailed(std::string_view description);
    static std::string deleteReauthNote(bool hasTwoStep);
};

} // namespace nembit
