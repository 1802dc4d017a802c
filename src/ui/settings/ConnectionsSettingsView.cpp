#include "ui/settings/ConnectionsSettingsView.h"

#include "account/CalendarError.h"
#include "account/ConnectionsManager.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitFieldModifier.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/settings/SettingsFields.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace nembit {

namespace {

using namespace settingsFields;

NembitButton* button(const QString& name, const QString& text, NembitButtonStyle::Kind kind) {
    auto* b = new NembitButton(text, {kind, true});
    b->setObjectName(name);
    return b;
}

QHBoxLayout* row(std::initializer_list<QWidget*> widgets) {
    auto* line = new QHBoxLayout;
    for (QWidget* w : widgets) line->addWidget(w);
    line->addStretch(1);
    return line;
}

} // namespace

ConnectionsSettingsView::ConnectionsSettingsView(ConnectionsManager& connections, CalendarFolder folder,
                                                       QWidget* parent)
    : QWidget(parent), connections_(connections), folder_(std::move(folder)) {
    setObjectName(QStringLiteral("ConnectionsSettingsView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);
    column->addWidget(buildTeams());
    column->addWidget(buildCalendars());
    column->addStretch(1);
    column_ = column;
    scroll->setWidget(content);
    outer->addWidget(scroll);
    changed_ = connections_.changed.connect([this] { refresh(); });
    refresh();
}

void ConnectionsSettingsView::setPocketSections(QWidget* sections) {
    if (pocketSections_) {
        pocketSections_->hide();
        pocketSections_->deleteLater();
    }
    pocketSections_ = sections;
    if (sections) column_->insertWidget(column_->count() - 1, sections);
}

QWidget* ConnectionsSettingsView::buildTeams() {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new NembitSectionLabel(QStringLiteral("Microsoft Teams")));
    teamsState_ = wrapped({}, NembitTypeSpec::callout, NembitTheme::ink());
    teamsState_->setObjectName(QStringLiteral("teamsState"));
    column->addWidget(teamsState_);
    column->addWidget(new NembitFieldModifier(
        teamsUrl_ = field(QStringLiteral("teamsUrl"), QStringLiteral("Incoming webhook or workflow URL"))));
    auto* names = new QHBoxLayout;
    names->addWidget(new NembitFieldModifier(teamsTeam_ = field(QStringLiteral("teamsTeam"), QStringLiteral("Team"))));
    names->addWidget(
        new NembitFieldModifier(teamsChannel_ = field(QStringLiteral("teamsChannel"), QStringLiteral("Channel"))));
    column->addLayout(names);
    teamsProblem_ = wrapped({}, NembitTypeSpec::footnote, NembitTheme::ink());
    teamsProblem_->setObjectName(QStringLiteral("teamsProblem"));
    column->addWidget(teamsProblem_);
    teamsConnect_ = button(QStringLiteral("teamsConnect"), QStringLiteral("Connect"), NembitButtonStyle::Kind::primary);
    teamsTest_ = button(QStringLiteral("teamsTest"), QStringLiteral("Send a test card"), NembitButtonStyle::Kind::quiet);
    teamsDisconnect_ =
        button(QStringLiteral("teamsDisconnect"), QStringLiteral("Disconnect"), NembitButtonStyle::Kind::destructive);
    column->addLayout(row({teamsConnect_, teamsTest_, teamsDisconnect_}));
    teamsPing_ = wrapped({}, NembitTypeSpec::footnote, NembitTheme::inkSecondary());
    teamsPing_->setObjectName(QStringLiteral("teamsPing"));
    column->addWidget(teamsPing_);
    teamsAfterRecording_ = new QCheckBox(QStringLiteral("Send notes to Teams after each recording"));
    teamsAfterRecording_->setObjectName(QStringLiteral("teamsAfterRecording"));
    column->addWidget(teamsAfterRecording_);

    connect(teamsConnect_, &QAbstractButton::clicked, this, [this] {
        const auto url = s(teamsUrl_->text().trimmed());
        if (auto message = ConnectionsManager::validateTeamsWebhookURL(url)) {
            teamsProblem_->setPlainText(q(*message));
            return;
        }
        teamsProblem_->setPlainText({});
        if (connections_.connectTeams(url, s(teamsTeam_->text()), s(teamsChannel_->text()))) teamsUrl_->clear();
    });
    connect(teamsDisconnect_, &QAbstractButton::clicked, this, [this] { connections_.disconnectTeams(); });
    connect(teamsTest_, &QAbstractButton::clicked, this, [this] {
        teamsTest_->setEnabled(false);
        QPointer<ConnectionsSettingsView> self(this);
        connections_.sendTeamsTestCard([self](std::optional<std::string>, std::exception_ptr) {
            if (self) self->refresh();
        });
    });
    connect(teamsAfterRecording_, &QCheckBox::toggled, this,
            [this](bool on) { connections_.setSendSummariesToTeams(on); });
    return box;
}

QWidget* ConnectionsSettingsView::buildCalendars() {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new NembitSectionLabel(QStringLiteral("Calendars")));
    column->addWidget(wrapped(QStringLiteral("Recordings are matched with a meeting under way in these calendars. With "
                                             "none listed, every calendar on this computer is used."),
                              NembitTypeSpec::footnote, NembitTheme::inkSecondary()));
    if (folder_.current && folder_.use) {
        auto* path = field(QStringLiteral("calendarFolder"), QStringLiteral("Calendar folder"));
        path->setText(q(folder_.current()));
        auto* use = button(QStringLiteral("calendarFolderUse"), QStringLiteral("Use folder"),
                           NembitButtonStyle::Kind::quiet);
        auto* line = new QHBoxLayout;
        line->addWidget(new NembitFieldModifier(path), 1);
        line->addWidget(use);
        column->addLayout(line);
        auto* problem = wrapped({}, NembitTypeSpec::footnote, NembitTheme::ink());
        problem->setObjectName(QStringLiteral("calendarFolderProblem"));
        column->addWidget(problem);
        connect(use, &QAbstractButton::clicked, this, [this, path, problem] {
            const auto why = folder_.use(s(path->text().trimmed()));
            problem->setPlainText(why ? q(*why) : QString());
            if (!why) path->setText(q(folder_.current()));
        });
    }
    auto* import = button(QStringLiteral("calendarsImport"), QStringLiteral("Import calendars"),
                          NembitButtonStyle::Kind::primary);
    column->addLayout(row({import}));
    importResult_ = wrapped({}, NembitTypeSpec::footnote, NembitTheme::inkSecondary());
    importResult_->setObjectName(QStringLiteral("calendarsImportResult"));
    column->addWidget(importResult_);

    for (const bool google : {false, true}) {
        column->addWidget(wrapped(google ? QStringLiteral("Google") : QStringLiteral("Outlook and other accounts"),
                                  NembitTypeSpec::footnoteStrong, NembitTheme::ink()));
        auto* rows = new QVBoxLayout;
        rows->setSpacing(4);
        column->addLayout(rows);
        auto* name = field(google ? QStringLiteral("googleCalendarName") : QStringLiteral("outlookCalendarName"),
                           QStringLiteral("Calendar name"));
        auto* add = button(google ? QStringLiteral("googleCalendarAdd") : QStringLiteral("outlookCalendarAdd"),
                           QStringLiteral("Add"), NembitButtonStyle::Kind::quiet);
        auto* line = new QHBoxLayout;
        line->addWidget(new NembitFieldModifier(name), 1);
        line->addWidget(add);
        column->addLayout(line);
        (google ? googleRows_ : outlookRows_) = rows;
        (google ? googleName_ : outlookName_) = name;
        connect(add, &QAbstractButton::clicked, this, [this, google, name] {
            if (google) connections_.addGoogleCalendar(s(name->text()));
            else connections_.addOutlookCalendar(s(name->text()));
            name->clear();
        });
    }
    connect(import, &QAbstractButton::clicked, this, [this, import] {
        import->setEnabled(false);
        QPointer<ConnectionsSettingsView> self(this);
        QPointer<NembitButton> guard(import);
        connections_.importCalendars([self, guard](CalendarImportResult result) {
            if (guard) guard->setEnabled(true);
            if (!self) return;
            if (result.denied) {
                self->importResult_->setPlainText(q(CalendarFailure::calendar(
                    std::make_exception_ptr(CalendarError(CalendarErrorKind::permissionDenied)))));
                return;
            }
            self->importResult_->setPlainText(
                QStringLiteral("Found %1 for Outlook and other accounts, %2 for Google.")
                    .arg(result.outlook == 1 ? QStringLiteral("1 calendar")
                                             : QStringLiteral("%1 calendars").arg(result.outlook))
                    .arg(result.google));
        });
    });
    return box;
}

void ConnectionsSettingsView::refreshCalendarList(QVBoxLayout* rows, bool google) {
    while (auto* item = rows->takeAt(0)) {
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
    const auto& list = google ? connections_.googleCalendars() : connections_.outlookCalendars();
    for (const auto& calendar : list) {
        auto* line = new QWidget;
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(wrapped(q(calendar.name) + QStringLiteral(" · ") + q(calendar.source), NembitTypeSpec::callout,
                                  NembitTheme::ink()),
                          1);
        auto* remove = button(QStringLiteral("calendarRemove"), QStringLiteral("Remove"), NembitButtonStyle::Kind::quiet);
        layout->addWidget(remove);
        const Uuid id = calendar.id;
        connect(remove, &QAbstractButton::clicked, this, [this, google, id] {
            if (google) connections_.removeGoogleCalendar(id);
            else connections_.removeOutlookCalendar(id);
        });
        rows->addWidget(line);
    }
}

void ConnectionsSettingsView::refresh() {
    const bool connected = connections_.isTeamsConnected();
    if (connected) {
        const auto& team = connections_.teamsTeamName();
        const auto& channel = connections_.teamsChannelName();
        QString where = q(team.empty() ? std::string("Teams") : team);
        if (!channel.empty()) where += QStringLiteral(" › ") + q(channel);
        teamsState_->setPlainText(QStringLiteral("Connected to ") + where + QStringLiteral("."));
    } else {
        teamsState_->setPlainText(QStringLiteral("No Teams channel is connected."));
    }
    teamsDisconnect_->setEnabled(connected);
    teamsTest_->setEnabled(connected);
    const auto& ping = connections_.teamsLastPingStatus();
    teamsPing_->setPlainText(ping ? q(*ping) : QString());
    teamsPing_->setColour(connections_.teamsLastPingFailed() ? NembitTheme::ink() : NembitTheme::inkSecondary());
    {
        const QSignalBlocker block(teamsAfterRecording_);
        teamsAfterRecording_->setChecked(connections_.sendSummariesToTeams());
    }
    refreshCalendarList(outlookRows_, false);
    refreshCalendarList(googleRows_, true);

}

} // namespace nembit
