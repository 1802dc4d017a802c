#include "ui/settings/SettingsRow.h"

#include "ui/kit/NembitAccessibility.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace nembit {

SettingsRow::SettingsRow(const QString& title, const std::optional<QString>& subtitle, QWidget* control,
                         QWidget* parent)
    : QWidget(parent), control_(control) {
    auto* line = new QHBoxLayout(this);
    line->setSpacing(12);
    auto* labels = new QVBoxLayout;
    labels->setSpacing(2);
    // The labels sit in the middle of the row's height, level with a taller control, by even room above and
    // below: a layout aligned in the row is given no more than its height at its preferred width, which cuts
    // the last lines of a subtitle wrapped narrower. The room only takes what is left, so the row stays as
    // high as it needs.
    const auto room = [] { return new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Preferred); };
    labels->addSpacerItem(room());
    title_ = new NembitText(title, NembitTypeSpec::callout, NembitTheme::ink(), this);
    labels->addWidget(title_);
    subtitle_ = new NembitText(QString(), NembitTypeSpec::footnote, NembitTheme::inkSecondary(), this);
    subtitle_->setWordWrap(true);
    labels->addWidget(subtitle_);
    labels->addSpacerItem(room());
    labels->setStretch(0, 1);
    labels->setStretch(3, 1);
    // A control that asks for room (a styled text field) takes what the labels leave, up to its own limit.
    const bool grows = control_ && (control_->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag);
    line->addLayout(labels, grows ? 0 : 1);
    if (control_) {
        line->addWidget(control_, 0, Qt::AlignVCenter);
        // The title names the control for screen readers.
        NembitAccessibility::setLabel(control_, title_);
    }
    setMinimumHeight(44);
    setSubtitle(subtitle);
}

void SettingsRow::setSubtitle(const std::optional<QString>& subtitle) {
    subtitle_->setPlainText(subtitle.value_or(QString()));
    subtitle_->setVisible(subtitle.has_value() && !subtitle->isEmpty());
    const int vertical = subtitle ? 8 : 0;
    layout()->setContentsMargins(16, vertical, 16, vertical);
}

} // namespace nembit
