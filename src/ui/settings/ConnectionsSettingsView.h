#pragma once

#include "base/Signal.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QLineEdit;
class QVBoxLayout;

namespace nembit {

class AppSettings;
class ConnectionsManager;
class SettingsConfirmation;
class TeamsEditorSheet;
class NembitButton;
class NembitText;

// The connections pane: the Teams channel notes go to, the calendars used to
// match recordings with meetings.
class ConnectionsSettingsView : public QWidget {
    Q_OBJECT
public:
    // Where the calendars are read from: the folder now, and a change of it that
    // answers why not when it cannot be used. Without it the field is left out.
    struct CalendarFolder {
        std::function<std::string()> current;
        std::function<std::optional<std::string>(const std::string&)> use;
    };
    explicit ConnectionsSettingsView(ConnectionsManager& connections, CalendarFolder folder = {},
                                        QWidget* parent = nullptr);
    // With settings the page also holds the own webhook's address.
    ConnectionsSettingsView(ConnectionsManager& connections, CalendarFolder folder, AppSettings* settings,
                            QWidget* parent = nullptr);

    // Whether this computer is known to be offline; the test card is not sent then.
    void setOfflineCheck(std::function<bool()> isOffline) { isOffline_ = std::move(isOffline); }

    // The question the page asks before it removes calendars, while it is open.
    SettingsConfirmation* confirmation() const;
    // The Teams editor while it is open.
    TeamsEditorSheet* teamsEditor() const;

    // Puts the Pocket card's sections after the calendars; the view takes them.
    void setPocketSections(QWidget* sections);

private:
    QWidget* buildTeams();
    QWidget* buildCalendars();
    QWidget* buildWebhook();
    void askRemoveAll(bool google);
    void refresh();
    void refreshCalendarList(QVBoxLayout* rows, bool google);

    ConnectionsManager& connections_;
    AppSettings* settings_ = nullptr;
    std::function<bool()> isOffline_;
    QPointer<SettingsConfirmation> confirmation_;
    QVBoxLayout* pocketSlot_ = nullptr;
    CalendarFolder folder_;
    Connection changed_;

    NembitText* teamsStatus_ = nullptr;
    NembitText* teamsState_ = nullptr;
    NembitButton* teamsEdit_ = nullptr;
    QWidget* teamsConnected_ = nullptr;
    QPointer<TeamsEditorSheet> teamsEditor_;
    NembitButton* teamsDisconnect_ = nullptr;
    NembitButton* teamsTest_ = nullptr;
    NembitText* teamsPing_ = nullptr;
    QCheckBox* teamsAfterRecording_ = nullptr;

    NembitText* importResult_ = nullptr;
    QVBoxLayout* outlookRows_ = nullptr;
    QVBoxLayout* googleRows_ = nullptr;
    QLineEdit* outlookName_ = nullptr;
    QLineEdit* googleName_ = nullptr;
    NembitButton* outlookRemoveAll_ = nullptr;
    NembitButton* googleRemoveAll_ = nullptr;
};

} // namespace nembit
