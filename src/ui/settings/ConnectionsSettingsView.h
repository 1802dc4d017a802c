#pragma once

#include "base/Signal.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QLineEdit;
class QVBoxLayout;

namespace nembit {

class ConnectionsManager;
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

    // Puts the Pocket card's sections after the tab's own; the tab takes them.
    void setPocketSections(QWidget* sections);

private:
    QWidget* buildTeams();
    QWidget* buildCalendars();
    void refresh();
    void refreshCalendarList(QVBoxLayout* rows, bool google);

    ConnectionsManager& connections_;
    CalendarFolder folder_;
    QVBoxLayout* column_ = nullptr;
    QWidget* pocketSections_ = nullptr;
    Connection changed_;

    NembitText* teamsState_ = nullptr;
    QLineEdit* teamsUrl_ = nullptr;
    QLineEdit* teamsTeam_ = nullptr;
    QLineEdit* teamsChannel_ = nullptr;
    NembitText* teamsProblem_ = nullptr;
    NembitButton* teamsConnect_ = nullptr;
    NembitButton* teamsDisconnect_ = nullptr;
    NembitButton* teamsTest_ = nullptr;
    NembitText* teamsPing_ = nullptr;
    QCheckBox* teamsAfterRecording_ = nullptr;

    NembitText* importResult_ = nullptr;
    QVBoxLayout* outlookRows_ = nullptr;
    QVBoxLayout* googleRows_ = nullptr;
    QLineEdit* outlookName_ = nullptr;
    QLineEdit* googleName_ = nullptr;
};

} // namespace nembit
