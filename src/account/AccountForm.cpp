/*
 * Stateless checks that decide whether an account form may be sent, with a running request
 * blocking every one of them. Verification and deletion both judge a code by its trimmed form, so
 * spaces and tabs alone count as no code.
 */
#include "account/AccountForm.h"

#include "base/Graphemes.h"

namespace nembit {

namespace {

// Empty text is blank too; a line break is not.
bool blankOfSpacesAndTabs(std::string_view text) {
    for (const char c : text) {
        if (c != ' ' && c != '\t') return false;
    }
    return true;
}

} // namespace

bool AccountForm::canSubmit(std::string_view email, std::string_view password, bool isWorking, bool isRegistering,
                            std::string_view fullName) {
    if (isWorking) return false;
    if (email.find('@') == std::string_view::npos) return false;
    // Counts graphemes rather than bytes: seven accented letters are too short even when their
    // UTF-8 takes fourteen bytes.
    if (text::graphemeCount(password) < static_cast<std::size_t>(minimumPasswordLength)) return false;
    if (isRegistering && blankOfSpacesAndTabs(fullName)) return false;
    return true;
}

std::string AccountForm::twoStepCode(std::string_view code) {
    const auto first = code.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    // Cannot be npos, since first found a character. For " 123 456\t", first is 1 and last is 7,
    // giving the seven characters "123 456" with the inner space kept.
    const auto last = code.find_last_not_of(" \t");
    return std::string(code.substr(first, last - first + 1));
}

bool AccountForm::canVerify(std::string_view code, bool isWorking) { return !isWorking && !twoStepCode(code).empty(); }

bool AccountForm::canDelete(std::string_view password, std::string_view code, bool needsCode, bool isWorking) {
    if (isWorking || password.empty()) return false;
    return !needsCode || !twoStepCode(code).empty();
}

} // namespace nembit
