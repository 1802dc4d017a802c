#pragma once

#include "base/Signal.h"
#include "settings/ConnectionsSettingsModel.h"
#include "ui/kit/NembitPaper.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>

class QCheckBox;
class QLineEdit;
class QVBoxLayout;

namespace nembit {

class AppSettings;
class ConnectionsManager;
class NembitButton;
class NembitNotice;
class NembitStatusMark;
class NembitText;
class SettingsConfirmation;
class SettingsSheet;
class TeamsEditorSheet;

// The connections pane: the Teams channel notes go to, the own webhook, the
// calendars used to match recordings with meetings, then the card's sections.
class ConnectionsSettingsView : public NembitPaper {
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
    ~ConnectionsSettingsView() override;

    // Whether this computer is known to be offline; the test card is not sent then.
    void setOfflineCheck(std::function<bool()> isOffline) { isOffline_ = std::move(isOffline); }

    // The question the page asks before it removes calendars, while it is open.
    SettingsConfirmation* confirmation() const;
    // The Teams editor while it is open.
    TeamsEditorSheet* teamsEditor() const;
    // The sheet that adds a calendar by name, while it is open.
    SettingsSheet* addCalendarSheet() const;

    // Puts the Pocket card's sections after the calendars; the view takes them.
    void setPocketSections(QWidget* sections);

private:
    using Provider = ConnectionsSettingsModel::Provider;
    struct ProviderBlock {
        NembitStatusMark* mark = nullptr;
        NembitText* count = nullptr;
        NembitText* dot = nullptr;
        NembitText* label = nullptr;
        NembitButton* removeAll = nullptr;
        // Where an empty list's calendars would come from; none for a list that says so in its name.
        NembitText* source = nullptr;
        QVBoxLayout* rows = nullptr;
        // What the rows were built from, so a change elsewhere does not rebuild them.
        std::string shown;
    };

    QWidget* buildTeams();
    QWidget* buildCalendars();
    QWidget* buildProvider(Provider provider);
    QWidget* buildWebhook();
    void openAddSheet();
    void refresh();
    void refreshProvider(Provider provider);

    ConnectionsSettingsModel model_;
    std::function<bool()> isOffline_;
    QPointer<SettingsConfirmation> confirmation_;
    QVBoxLayout* pocketSlot_ = nullptr;
    CalendarFolder folder_;
    Connection changed_;

    NembitStatusMark* teamsMark_ = nullptr;
    NembitText* teamsStatus_ = nullptr;
    NembitText* teamsState_ = nullptr;
    NembitButton* teamsEdit_ = nullptr;
    QWidget* teamsConnected_ = nullptr;
    QPointer<TeamsEditorSheet> teamsEditor_;
    NembitButton* teamsDisconnect_ = nullptr;
    NembitButton* teamsTest_ = nullptr;
    NembitNotice* teamsPing_ = nullptr;
    QCheckBox* teamsAfterRecording_ = nullptr;

    NembitButton* import_ = nullptr;
    NembitNotice* calendarNotice_ = nullptr;
    std::map<Provider, ProviderBlock> blocks_;
    QPointer<SettingsSheet> addSheet_;
};

} // namespace nembit
