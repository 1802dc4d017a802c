#pragma once

#include "base/Signal.h"
#include "ui/kit/NembitNotice.h"

namespace nembit {

class ReminderFollower;

// Across the main window while reminders lag behind the to-dos they were sent
// for, because writing them failed. It goes by itself once a write gets through.
class ReminderFollowNotice : public NembitNotice {
    Q_OBJECT
public:
    explicit ReminderFollowNotice(ReminderFollower& follower, QWidget* parent = nullptr);

private:
    void refresh();

    ReminderFollower& follower_;
    Connection problem_;
};

} // namespace nembit
