#pragma once

#include <string_view>

namespace nembit {

// The sign-in and registration form's own test of whether it may be sent; the
// service judges the full password rule.
struct AccountForm {
    static constexpr int minimumPasswordLength = 8;
    static bool canSubmit(std::string_view email, std::string_view password, bool isWorking, bool isRegistering,
                          std::string_view fullName);
};

} // namespace nembit
