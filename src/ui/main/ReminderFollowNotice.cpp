/*
 * Shows the follower's current problem in a warning bar: a change signal makes refresh read it
 * again, and the bar is hidden while there is none.
 */
#include "ui/main/ReminderFollowNotice.h"

#include "account/ReminderFollower.h"

namespace nembit {

ReminderFollowNotice::ReminderFollowNotice(ReminderFollower& follower, QWidget* parent)
    : NembitNotice(QString(), Tone::warn, QStringLiteral("exclamationmark.triangle.fill"), nullptr, parent),
      follower_(follower) {
    setObjectName(QStringLiteral("reminderFollowProblem"));
    setAnnounced(true);
    problem_ = follower_.problemChanged.connect([this] { refresh(); });
    // The signal reports later changes only, so an existing problem is read here.
    refresh();
}

void ReminderFollowNotice::refresh() {
    const auto& problem = follower_.problem();
    if (problem) setText(QString::fromStdString(*problem));
    setVisible(problem.has_value());
}

} // namespace nembit
