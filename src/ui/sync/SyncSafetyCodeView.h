#pragma once

#include <QWidget>

#include <string>

namespace nembit {

class NembitText;

// The six-digit safety code both devices show while one approves the
// other, large and centred; read out as "Safety code" and single digits.
class SyncSafetyCodeView : public QWidget {
    Q_OBJECT
public:
    explicit SyncSafetyCodeView(const std::string& code, QWidget* parent = nullptr);

    NembitText* digits() const { return digits_; }
    // "Safety code " and the code's characters other than spaces, one space apart.
    static QString accessibleLabel(const std::string& code);

private:
    NembitText* digits_;
};

} // namespace nembit
