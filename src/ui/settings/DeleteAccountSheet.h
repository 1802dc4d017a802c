#pragma once

#include "ui/settings/SettingsSheet.h"

#include <optional>
#include <string>

class QLineEdit;

namespace nembit {

class NembitText;

// Asks for the password again, and the two-step code when the service wants
// it, before the account is deleted. The page sends the request and tells the
// sheet how it went; the fields keep what was typed after every failure.
class DeleteAccountSheet : public SettingsSheet {
    Q_OBJECT
public:
    static constexpr int width = 500;

    explicit DeleteAccountSheet(QWidget* parent = nullptr);

    QLineEdit* passwordField() const { return password_; }
    QLineEdit* codeField() const { return code_; }
    NembitButton* deleteButton() const { return delete_; }
    bool needsCode() const { return needsCode_; }
    // What is sent, as typed.
    std::string password() const;
    std::optional<std::string> code() const;

    void setWorking(bool working);
    // The service wants the code: the code field stays from now on.
    void askForCode(const QString& problem);
    void setProblem(const std::optional<QString>& problem);

Q_SIGNALS:
    void deleteRequested();

private:
    void refresh();

    QLineEdit* password_;
    QLineEdit* code_;
    QWidget* codeRow_;
    NembitText* note_;
    NembitButton* delete_;
    bool needsCode_ = false;
    bool working_ = false;
};

} // namespace nembit
