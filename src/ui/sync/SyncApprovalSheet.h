#pragma once

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QVBoxLayout;

namespace nembit {

class NembitButton;

// The approving computer's sheet while another device asks to join: it waits
// for the new device's code, then asks whether both codes match. It closes
// only when the approval is over; Escape answers "Cancel" while it waits, and
// Return answers "They match, approve" once the code shows.
class SyncApprovalSheet : public QDialog {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> approve;
        std::function<void()> decline;
    };
    SyncApprovalSheet(Actions actions, QWidget* parent = nullptr);

    // Redraws for the approval's name and code.
    void present(const std::string& title, const std::optional<std::string>& code, bool working);
    NembitButton* approveButton() const { return approve_; }
    // Closes the sheet; the only way it closes.
    void finish();

protected:
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    Actions actions_;
    QVBoxLayout* column_;
    QWidget* body_ = nullptr;
    NembitButton* approve_ = nullptr;
    bool waiting_ = true;
    bool finishing_ = false;
};

} // namespace nembit
