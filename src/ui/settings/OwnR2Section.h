#pragma once

#include "base/Signal.h"

#include <QWidget>

#include <exception>
#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QLineEdit;
class QVBoxLayout;

namespace nembit {

class AccountManager;
class AppSettings;
class NembitButton;
class NembitNotice;
class NembitText;

// "Your own R2 bucket": the four values that let archived audio go straight to
// the user's own bucket (the key ID and the secret kept in the keyring, never
// shown), a test upload, and while signed in the choice of this bucket over
// the nembit archive. Each keystroke is saved at once.
class OwnR2Section : public QWidget {
    Q_OBJECT
public:
    using ProbeDone = std::function<void(std::string message, std::exception_ptr error)>;
    struct Services {
        AppSettings& settings;
        AccountManager& account;
        // Whether this computer holds the sync library key.
        std::function<bool()> hasLibraryKey;
        // The test upload to the own bucket.
        std::function<void(ProbeDone)> probe;
    };

    explicit OwnR2Section(Services services, QWidget* parent = nullptr);

    bool isTesting() const { return testing_; }

private:
    void refresh();
    void runTest();

    Services services_;
    Connection accountChanged_;
    Connection settingsChanged_;
    QLineEdit* accountId_;
    QLineEdit* bucket_;
    QLineEdit* accessKeyId_;
    QLineEdit* secret_;
    NembitButton* test_;
    NembitNotice* result_;
    QCheckBox* ownBucket_;
    NembitText* switchNote_;
    NembitNotice* choiceNotice_;
    bool testing_ = false;
    std::optional<std::pair<std::string, bool>> outcome_;
};

} // namespace nembit
