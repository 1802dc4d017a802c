#pragma once

#include "ui/settings/SettingsSheet.h"

class QLineEdit;
class QPlainTextEdit;

namespace nembit {

class ConnectionsManager;
class NembitNotice;

// Connects a Teams channel or edits the connection there is: the channel's
// webhook or workflow address, checked on Save, and two optional labels.
// Nothing is stored until the address passes; the sheet sends nothing.
// Return in any field saves, the address field included.
class TeamsEditorSheet : public SettingsSheet {
    Q_OBJECT
public:
    static constexpr int width = 500;

    explicit TeamsEditorSheet(ConnectionsManager& connections, QWidget* parent = nullptr);

    QPlainTextEdit* webhookField() const { return webhook_; }
    QLineEdit* teamField() const { return team_; }
    QLineEdit* channelField() const { return channel_; }
    NembitButton* saveButton() const { return save_; }
    // Shown in place of the help line after a rejected Save.
    NembitNotice* problemNotice() const { return problem_; }
    NembitText* helpLine() const { return help_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void save();
    void showAddressProblem(const std::optional<QString>& problem);

    ConnectionsManager& connections_;
    QPlainTextEdit* webhook_;
    QLineEdit* team_;
    QLineEdit* channel_;
    NembitNotice* problem_;
    NembitText* help_;
    NembitButton* save_;
};

} // namespace nembit
