/*
 * Fills the sheet from the connection the manager holds and writes back to it only when a typed
 * address passes the manager's check on Save. The address field drives the rest: a change of its
 * text decides whether Save is enabled and swaps a shown problem for the help line. The problem
 * notice and the help line take turns, so a rejected Save changes what is shown without closing
 * the sheet. The two labels take no part in the check.
 */
#include "ui/settings/TeamsEditorSheet.h"

#include "account/ConnectionsManager.h"
#include "account/TeamsWebhookHosts.h"
#include "base/Text.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitFieldModifier.h"
#include "ui/kit/NembitGrowingField.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/settings/SettingsFields.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

namespace nembit {

using namespace settingsFields;

namespace {

// The parts come in without a parent. Adding them to a layout that is installed on the holder
// makes the holder their parent, and the holder in turn belongs to whatever the caller adds it to.
QWidget* block(std::initializer_list<QWidget*> parts) {
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (QWidget* part : parts) column->addWidget(part);
    return holder;
}

} // namespace

// The title is chosen from the parameter, not from connections_, because the base class is built
// before that member is set.
TeamsEditorSheet::TeamsEditorSheet(ConnectionsManager& connections, QWidget* parent)
    : SettingsSheet(connections.isTeamsConnected() ? QStringLiteral("Edit Teams") : QStringLiteral("Connect Teams"),
                    std::nullopt, width, parent),
      connections_(connections) {
    setObjectName(QStringLiteral("TeamsEditorSheet"));
    auto* webhook = new NembitGrowingField(4);
    webhook->setObjectName(QStringLiteral("teamsUrl"));
    webhook->setAccessibleName(QStringLiteral("Webhook"));
    webhook->setPlaceholderText(QStringLiteral("Paste the webhook URL from Teams"));
    webhook->setTabChangesFocus(true);
    // An address is one line: Return is the sheet's Save, not a line break.
    webhook->installEventFilter(this);
    // Filled before textChanged is connected below, so this does not run the handler while save_
    // is still unset.
    webhook->setPlainText(q(connections_.teamsWebhookUrl()));
    webhook_ = webhook;
    problem_ = new NembitNotice(QString(), NembitNotice::Tone::warn);
    problem_->setObjectName(QStringLiteral("teamsProblem"));
    problem_->hide();
    help_ = wrapped(QStringLiteral("In Teams, open the channel, then Connectors or Workflows, and create an incoming "
                                   "webhook. nembit accepts ") +
                        q(TeamsWebhookHosts::accepted[0]) + QStringLiteral(", ") + q(TeamsWebhookHosts::accepted[2]) +
                        QStringLiteral(" and Power Automate URLs."),
                    NembitTypeSpec::footnote, NembitTheme::inkSecondary());
    add(block({new NembitSectionLabel(QStringLiteral("Incoming webhook URL")), new NembitFieldModifier(webhook_), problem_,
               help_}));

    team_ = field(QStringLiteral("teamsTeam"), QStringLiteral("Team name (optional)"));
    team_->setAccessibleName(QStringLiteral("Team"));
    team_->setText(q(connections_.teamsTeamName()));
    channel_ = field(QStringLiteral("teamsChannel"), QStringLiteral("Channel name (optional)"));
    channel_->setAccessibleName(QStringLiteral("Channel"));
    channel_->setText(q(connections_.teamsChannelName()));
    add(block({new NembitSectionLabel(QStringLiteral("Labels")), new NembitFieldModifier(team_),
               new NembitFieldModifier(channel_)}));

    const auto buttons = addButtonLine(QStringLiteral("Save"));
    save_ = buttons.confirm;
    save_->setObjectName(QStringLiteral("teamsSave"));
    const auto follow = [this] {
        save_->setEnabled(!text::trimmed(s(webhook_->toPlainText())).empty());
        // A changed address may be the fix: the help comes back until the next Save.
        showAddressProblem(std::nullopt);
    };
    connect(webhook_, &QPlainTextEdit::textChanged, this, follow);
    // The stored address was put in before the connection was made, so the first state is set by
    // hand. With no address, Save starts disabled.
    follow();
    connect(save_, &QAbstractButton::clicked, this, [this] { save(); });
}

bool TeamsEditorSheet::eventFilter(QObject* watched, QEvent* event) {
    // Takes only an unmodified Return from the address field. With Shift held, for example, the
    // press goes on to the base filter.
    if (watched == webhook_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            keyPressEvent(key);
            // Returning true keeps the press from the field, which would otherwise put a line
            // break into the address.
            return true;
        }
    }
    return SettingsSheet::eventFilter(watched, event);
}

void TeamsEditorSheet::showAddressProblem(const std::optional<QString>& problem) {
    problem_->setText(problem.value_or(QString()));
    problem_->setVisible(problem.has_value());
    help_->setVisible(!problem);
}

void TeamsEditorSheet::save() {
    const auto address = text::trimmed(s(webhook_->toPlainText()));
    if (address.empty()) return;
    // A message means the address was refused: the sheet stays open with the text as typed, and
    // nothing reaches the manager.
    if (const auto message = ConnectionsManager::validateTeamsWebhookURL(address)) {
        showAddressProblem(q(*message));
        return;
    }
    // The address stored is the trimmed text that was just checked; the labels go in as typed,
    // empty ones included.
    connections_.connectTeams(address, s(team_->text()), s(channel_->text()));
    accept();
}

} // namespace nembit
