#pragma once

#include <string>
#include <string_view>

namespace nembit {

// The sign-in and registration form's own test of whether it may be sent; the
// service judges the full password rule.
struct AccountForm {
    static constexpr int minimumPasswordLength = 8;
    static bool canSubmit(std::string_view email, std::string_view password, bool isWorking, bool isRegistering,
                          std::string_view fullName);
    // A two-step code as it is sent: spaces and tabs go from both ends, line breaks stay.
    static std::string twoStepCode(std::string_view code);
    // The code can be sent once something is left of it and no request runs.
    static bool canVerify(std::string_view code, bool isWorking);
    // A deletion needs the password as typed (spaces count) and, once asked for, a code.
    static bool canDelete(std::string_view password, std::string_view code, bool needsCode, bool isWorking);
};

} // namespace nembit
