/*
 * Declares a settings page that works on a ConnectionsManager, with separate builders for its
 * Teams, calendar and memory parts. The builders return widgets, while the controls that later
 * code has to reach are kept as plain pointers. refresh() is the shared way to bring them up to
 * date.
 */
#pragma once

#include "base/Signal.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace nembit {

class ConnectionsManager;
class NembitButton;
class NembitText;

// The connections pane: the Teams channel notes go to, the calendars used to
// match recordings with meetings, and memory imported from other assistants.
class MacConnectionsSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit MacConnectionsSettingsView(ConnectionsManager& connections, QWidget* parent = nullptr);

private:
    QWidget* buildTeams();
    QWidget* buildCalendars();
    QWidget* buildMemory();
    void refresh();
    // The layout and the flag are separate arguments, so a caller has to keep the two matching.
    void refreshCalendarList(QVBoxLayout* rows, bool google);

    // Held by reference, so the manager must outlive this page.
    ConnectionsManager& connections_;
    Connection changed_;

    // Null until assigned, so code that runs too early finds null and not garbage.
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

    QPlainTextEdit* chatGPT_ = nullptr;
    QPlainTextEdit* claude_ = nullptr;
    NembitText* memoryState_ = nullptr;
};

} // namespace nembit
