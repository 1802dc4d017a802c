#include "ui/settings/ConnectionsSettingsView.h"

#include "account/CalendarError.h"
#include "account/ConnectionsManager.h"
#include "app/AppSettings.h"
#include "app/PlatformWording.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitFieldModifier.h"
#include "ui/kit/NembitRule.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/main/ScreenParts.h"
#include "ui/settings/SettingsConfirmation.h"
#include "ui/settings/SettingsFields.h"
#include "ui/settings/SettingsRow.h"
#include "ui/settings/SettingsSection.h"
#include "ui/settings/TeamsEditorSheet.h"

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
    : ConnectionsSettingsView(connections, std::move(folder), nullptr, parent) {}

ConnectionsSettingsView::ConnectionsSettingsView(ConnectionsManager& connections, CalendarFolder folder,
                                                 AppSettings* settings, QWidget* parent)
    : QWidget(parent), connections_(connections), settings_(settings), folder_(std::move(folder)) {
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
    if (settings_) column->addWidget(buildWebhook());
    column->addWidget(buildCalendars());
    pocketSlot_ = new QVBoxLayout;
    pocketSlot_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(pocketSlot_);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    changed_ = connections_.changed.connect([this] { refresh(); });
    refresh();
}

void ConnectionsSettingsView::setPocketSections(QWidget* sections) {
    clearLayoutLater(pocketSlot_);
    if (sections) pocketSlot_->addWidget(sections);
}

QWidget* ConnectionsSettingsView::buildTeams() {
    auto* section = new SettingsSection(QStringLiteral("Microsoft Teams"));
    auto* header = new QWidget;
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(16, 8, 16, 8);
    line->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    teamsStatus_ = wrapped({}, NembitTypeSpec::callout, NembitTheme::ink());
    teamsStatus_->setObjectName(QStringLiteral("teamsStatus"));
    teamsState_ = wrapped({}, NembitTypeSpec::footnote, NembitTheme::inkSecondary());
    teamsState_->setObjectName(QStringLiteral("teamsState"));
    texts->addWidget(teamsStatus_);
    texts->addWidget(teamsState_);
    line->addLayout(texts, 1);
    teamsEdit_ = button(QStringLiteral("teamsEdit"), QStringLiteral("Connect\u2026"), NembitButtonStyle::Kind::primary);
    teamsEdit_->setReservedCaptions({{QStringLiteral("Connect\u2026"), {}}, {QStringLiteral("Edit\u2026"), {}}});
    line->addWidget(teamsEdit_, 0, Qt::AlignVCenter);
    section->add(header);

    teamsConnected_ = new QWidget;
    auto* connected = new QVBoxLayout(teamsConnected_);
    connected->setContentsMargins(0, 0, 0, 0);
    connected->setSpacing(0);
    connected->addWidget(new NembitRule(0));
    teamsAfterRecording_ = new QCheckBox;
    teamsAfterRecording_->setObjectName(QStringLiteral("teamsAfterRecording"));
    teamsAfterRecording_->setAccessibleName(QStringLiteral("Send new notes"));
    connected->addWidget(new SettingsRow(QStringLiteral("Send new notes"),
                                         QStringLiteral("Sends the notes to the channel as soon as they are written."),
                                         teamsAfterRecording_));
    connected->addWidget(new NembitRule(0));
    auto* testBlock = new QWidget;
    auto* testColumn = new QVBoxLayout(testBlock);
    testColumn->setContentsMargins(16, 12, 16, 12);
    testColumn->setSpacing(12);
    teamsTest_ = button(QStringLiteral("teamsTest"), QStringLiteral("Send test card"), NembitButtonStyle::Kind::primary);
    teamsTest_->setReservedCaptions({{QStringLiteral("Send test card"), {}}, {QStringLiteral("Sending\u2026"), {}}});
    teamsDisconnect_ =
        button(QStringLiteral("teamsDisconnect"), QStringLiteral("Disconnect\u2026"), NembitButtonStyle::Kind::destructive);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(teamsTest_);
    buttons->addStretch(1);
    buttons->addWidget(teamsDisconnect_);
    testColumn->addLayout(buttons);
    teamsPing_ = wrapped({}, NembitTypeSpec::footnote, NembitTheme::inkSecondary());
    teamsPing_->setObjectName(QStringLiteral("teamsPing"));
    testColumn->addWidget(teamsPing_);
    connected->addWidget(testBlock);
    section->add(teamsConnected_);

    connect(teamsEdit_, &QAbstractButton::clicked, this, [this] {
        if (teamsEditor_) return;
        auto* sheet = new TeamsEditorSheet(connections_, this);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        teamsEditor_ = sheet;
        sheet->open();
    });
    connect(teamsDisconnect_, &QAbstractButton::clicked, this, [this] {
        confirmation_ = SettingsConfirmation::ask(
            this, QStringLiteral("Disconnect Microsoft Teams?"),
            QStringLiteral("The webhook and its labels are removed from this ") + q(PlatformWording::deviceName) +
                QStringLiteral(", and notes stop being sent to the channel. Notes already sent stay in Teams."),
            QStringLiteral("Disconnect"), [this] { connections_.disconnectTeams(); });
    });
    connect(teamsTest_, &QAbstractButton::clicked, this, [this] {
        if (isOffline_ && isOffline_()) return connections_.noteTeamsTestOffline();
        teamsTest_->setEnabled(false);
        teamsTest_->setText(QStringLiteral("Sending\u2026"));
        QPointer<ConnectionsSettingsView> self(this);
        connections_.sendTeamsTestCard([self](std::optional<std::string>, std::exception_ptr) {
            if (!self) return;
            self->teamsTest_->setEnabled(true);
            self->teamsTest_->setText(QStringLiteral("Send test card"));
            self->refresh();
        });
    });
    connect(teamsAfterRecording_, &QCheckBox::toggled, this,
            [this](bool on) { connections_.setSendSummariesToTeams(on); });
    return section;
}

TeamsEditorSheet* ConnectionsSettingsView::teamsEditor() const { return teamsEditor_; }

QWidget* ConnectionsSettingsView::buildCalendars() {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new NembitSectionLabel(QStringLiteral("Calendars")));
    column->addWidget(wrapped(QStringLiteral("Recordings are matched with a meeting under way in these calendars. With "
                                             "none listed, every calendar on this computer is used."),
                              NembitTypeSpec::footnote, NembitTheme::inkSecondary()));
    column->addWidget(wrapped(q(PlatformWording::calendarsFooter), NembitTypeSpec::footnote, NembitTheme::inkSecondary()));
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
        auto* removeAll = button(google ? QStringLiteral("googleCalendarsRemoveAll") : QStringLiteral("outlookCalendarsRemoveAll"),
                                 QStringLiteral("Remove all\u2026"), NembitButtonStyle::Kind::destructive);
        auto* line = new QHBoxLayout;
        line->addWidget(new NembitFieldModifier(name), 1);
        line->addWidget(add);
        line->addWidget(removeAll);
        column->addLayout(line);
        (google ? googleRemoveAll_ : outlookRemoveAll_) = removeAll;
        connect(removeAll, &QAbstractButton::clicked, this, [this, google] { askRemoveAll(google); });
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
    clearLayoutLater(rows);
    const auto& list = google ? connections_.googleCalendars() : connections_.outlookCalendars();
    for (const auto& calendar : list) {
        auto* line = new QWidget;
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(wrapped(q(calendar.name) + QStringLiteral(" · ") + q(calendar.source), NembitTypeSpec::callout,
                                  NembitTheme::ink()),
                          1);
        auto* sync = new QCheckBox(QStringLiteral("Sync"));
        sync->setObjectName(QStringLiteral("calendarSync"));
        sync->setAccessibleName(QStringLiteral("Sync ") + q(calendar.name));
        sync->setChecked(calendar.isSyncEnabled);
        layout->addWidget(sync);
        auto* remove = button(QStringLiteral("calendarRemove"), QStringLiteral("Remove"), NembitButtonStyle::Kind::quiet);
        remove->setAccessibleName(QStringLiteral("Remove ") + q(calendar.name));
        layout->addWidget(remove);
        const Uuid id = calendar.id;
        connect(sync, &QCheckBox::toggled, this, [this, id](bool on) { connections_.setCalendarSyncEnabled(id, on); });
        const QString name = q(calendar.name);
        connect(remove, &QAbstractButton::clicked, this, [this, google, id, name] {
            confirmation_ = SettingsConfirmation::ask(
                this, QStringLiteral("Remove \u201C") + name + QStringLiteral("\u201D?"),
                QStringLiteral("It is taken off this list only. The calendar itself, and its events, are not touched."),
                QStringLiteral("Remove"), [this, google, id] {
                    if (google) connections_.removeGoogleCalendar(id);
                    else connections_.removeOutlookCalendar(id);
                });
        });
        rows->addWidget(line);
    }
}

void ConnectionsSettingsView::askRemoveAll(bool google) {
    const QString provider = google ? QStringLiteral("Google Calendar") : QStringLiteral("Exchange, Outlook and iCloud");
    confirmation_ = SettingsConfirmation::ask(
        this, QStringLiteral("Remove every ") + provider + QStringLiteral(" calendar?"),
        QStringLiteral("The list is cleared from this ") + q(PlatformWording::deviceName) +
            QStringLiteral(". The calendars themselves are not touched, and Import reads them again."),
        QStringLiteral("Remove all"), [this, google] {
            if (google) connections_.disconnectGoogle();
            else connections_.disconnectOutlook();
        });
}

SettingsConfirmation* ConnectionsSettingsView::confirmation() const { return confirmation_; }

QWidget* ConnectionsSettingsView::buildWebhook() {
    auto* url = field(QStringLiteral("customWebhookUrl"), QStringLiteral("https://hooks.zapier.com/hooks/catch/…"));
    url->setAccessibleName(QStringLiteral("Custom webhook URL"));
    url->setText(q(settings_->customWebhookUrl()));
    auto* framedUrl = new NembitFieldModifier(url);
    framedUrl->setMaximumWidth(300);
    auto* section = new SettingsSection(
        QStringLiteral("Your own webhook"),
        QStringLiteral("A Zapier, Make, n8n or other JSON webhook. A recording's notes, full transcript, your own notes "
                       "and key moments are sent to it only when you choose Send to webhook on that recording. Teams is "
                       "set up above."));
    section->add(new SettingsRow(QStringLiteral("Webhook URL"), std::nullopt, framedUrl));
    // Kept as typed: the delivery checks the address when it sends.
    connect(url, &QLineEdit::textEdited, this, [this](const QString& text) { settings_->setCustomWebhookUrl(s(text)); });
    return section;
}

void ConnectionsSettingsView::refresh() {
    const bool connected = connections_.isTeamsConnected();
    teamsStatus_->setPlainText(connected ? QStringLiteral("Connected") : QStringLiteral("Not connected"));
    teamsStatus_->setColour(connected ? NembitTheme::affirm() : NembitTheme::ink());
    if (connected) {
        const auto& team = connections_.teamsTeamName();
        const auto& channel = connections_.teamsChannelName();
        teamsState_->setPlainText(q(team.empty() ? std::string("Microsoft Teams") : team) + QStringLiteral(" \u203A ") +
                                  q(channel.empty() ? std::string("channel") : channel));
    } else {
        teamsState_->setPlainText(QStringLiteral("Paste an incoming webhook URL to send notes to a channel."));
    }
    teamsEdit_->setText(connected ? QStringLiteral("Edit\u2026") : QStringLiteral("Connect\u2026"));
    teamsEdit_->setStyle({connected ? NembitButtonStyle::Kind::quiet : NembitButtonStyle::Kind::primary, true});
    teamsConnected_->setVisible(connected);
    const auto& ping = connections_.teamsLastPingStatus();
    teamsPing_->setPlainText(ping ? q(*ping) : QString());
    teamsPing_->setColour(connections_.teamsLastPingFailed() ? NembitTheme::ink() : NembitTheme::inkSecondary());
    {
        const QSignalBlocker block(teamsAfterRecording_);
        teamsAfterRecording_->setChecked(connections_.sendSummariesToTeams());
    }
    refreshCalendarList(outlookRows_, false);
    refreshCalendarList(googleRows_, true);
    outlookRemoveAll_->setVisible(!connections_.outlookCalendars().empty());
    googleRemoveAll_->setVisible(!connections_.googleCalendars().empty());

}

} // namespace nembit
