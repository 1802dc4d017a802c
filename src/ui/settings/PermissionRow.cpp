/*
 * Lays out one system permission as a horizontal row and repaints it on request. The constructor
 * builds both action buttons up front and connects no click handlers, leaving that to code that
 * reaches them through the accessors. After that, showState is the one place that changes the row,
 * and it has to be called before the row is seen, because the constructor hides neither button.
 */
#include "ui/settings/PermissionRow.h"

#include "app/PlatformWording.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitStatusMark.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"

#include <QHBoxLayout>

namespace nembit {

namespace {

// The desktop's own settings, named as a button names them.
QString systemSettingsTitle() {
    QString name = QString::fromUtf8(PlatformWording::systemSettings.data(), int(PlatformWording::systemSettings.size()));
    // Raises the first letter only, so "system settings" would become "System settings". The check
    // keeps index 0 from being touched in an empty string.
    if (!name.isEmpty()) name[0] = name[0].toUpper();
    return name;
}

} // namespace

PermissionRow::PermissionRow(const QString& title, QWidget* parent) : QWidget(parent) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(16, 0, 16, 0);
    line->setSpacing(8);
    mark_ = new NembitStatusMark(NembitTheme::ruleStrong(), this);
    line->addWidget(mark_);
    line->addWidget(new NembitText(title, NembitTypeSpec::callout, NembitTheme::ink(), this));
    line->addStretch(1);
    state_ = new NembitText(QString(), NembitTypeSpec::footnote, NembitTheme::inkSecondary(), this);
    line->addWidget(state_);
    allow_ = new NembitButton(QStringLiteral("Allow"), {NembitButtonStyle::Kind::primary, true}, this);
    systemSettings_ = new NembitButton(systemSettingsTitle(), {NembitButtonStyle::Kind::quiet, true}, this);
    line->addWidget(allow_);
    line->addWidget(systemSettings_);
    setMinimumHeight(44);
    setAccessibleName(title);
}

void PermissionRow::showState(State state, const QString& stateText, Action action) {
    switch (state) {
    case State::granted: mark_->setColour(NembitTheme::affirm()); break;
    case State::notAsked: mark_->setColour(NembitTheme::ruleStrong()); break;
    case State::denied: mark_->setColour(NembitTheme::warn()); break;
    }
    state_->setPlainText(stateText);
    state_->setColour(state == State::denied ? NembitTheme::warn() : NembitTheme::inkSecondary());
    // The action is chosen apart from the state. At most one button shows, and Action::none hides
    // both.
    allow_->setVisible(action == Action::allow);
    systemSettings_->setVisible(action == Action::systemSettings);
}

} // namespace nembit
