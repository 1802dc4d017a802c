#pragma once

#include "base/Signal.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nembit {

// What the AI layer needs of the account with the Nembit service: whether the
// user is signed in, the bearer token, the service's address and the companies
// the managed AI offers. The account subsystem implements it; main thread.
class AIServiceAccount {
public:
    virtual ~AIServiceAccount() = default;
    // An account is held and a session token is present.
    virtual bool isSignedIn() const = 0;
    virtual std::optional<std::string> sessionToken() const = 0;
    // "https://" and the service's API host.
    virtual std::string baseURL() const = 0;
    // The usage report's notes providers ("claude", "gemini"); none when the
    // report, its notes part or the list is absent.
    virtual std::optional<std::vector<std::string>> notesProviders() const = 0;
    // Calls `slot` whenever any of the above may have changed.
    virtual Connection observe(std::function<void()> slot) = 0;
};

} // namespace nembit
