#pragma once

#include <optional>
#include <string>

namespace nembit {

// What sync needs of the service account: the signed-in account's session
// token, nothing while nobody is signed in. Read on the main thread, where the
// account lives; wiring installs the account's own.
class SyncTokenSource {
public:
    virtual ~SyncTokenSource() = default;
    virtual std::optional<std::string> sessionToken() const = 0;
};

} // namespace nembit
