#pragma once

#include "ui/settings/SettingsSheet.h"

#include <string>

class QLineEdit;

namespace nembit {

// Asks for the second factor of a sign-in: the authenticator or recovery code
// for the address being signed in. It sends nothing itself; the account page
// signs in again when `verify` is told and resets its two-step step when the
// sheet is rejected.
class TwoStepSheet : public SettingsSheet {
    Q_OBJECT
public:
    static constexpr int width = 400;

    TwoStepSheet(const std::string& email, QWidget* parent = nullptr);

    QLineEdit* codeField() const { return code_; }
    NembitButton* verifyButton() const { return verify_; }
    // The code as it is sent.
    std::string code() const;
    void setWorking(bool working);
    // The page's problem with the last attempt; none hides it. A refused code also empties the field.
    void setProblem(const std::optional<QString>& problem, bool clearCode);

Q_SIGNALS:
    void verifyRequested();

private:
    void refresh();

    QLineEdit* code_;
    NembitButton* verify_;
    bool working_ = false;
};

} // namespace nembit
