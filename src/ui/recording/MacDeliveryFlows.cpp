#include "ui/recording/MacDeliveryFlows.h"

#include <QPointer>

namespace nembit {

MacDeliveryFlows::MacDeliveryFlows(RecordingDelivery::Dependencies deps, std::function<void(Toast)> showToast,
                                   QObject* parent)
    : QObject(parent), delivery_(deps), store_(deps.store), showToast_(std::move(showToast)) {}

void MacDeliveryFlows::write(BusyFlag MacDeliveryFlows::*flag, bool MacDeliveryFlows::*own, bool busy) {
    if ((this->*flag).set) (this->*flag).set(busy);
    else this->*own = busy;
    Q_EMIT busyChanged();
}

RecordingDelivery::Done MacDeliveryFlows::report(BusyFlag MacDeliveryFlows::*flag, bool MacDeliveryFlows::*own,
                                                 void (*keep)(RecordingStore&, const AudioRecordingSession&)) {
    QPointer<MacDeliveryFlows> self(this);
    RecordingStore& store = store_;
    return [self, &store, flag, own, keep](RecordingDelivery::Outcome outcome) {
        // The store outlives the screen: what was delivered is recorded either way.
        if (outcome.updated && keep) keep(store, *outcome.updated);
        if (!self) return;
        if (flag) self->write(flag, own, false);
        self->showToast_(outcome.toast);
    };
}

void MacDeliveryFlows::sendToTeams(const AudioRecordingSession& recording) {
    if (isDispatchingTeams()) return;
    write(&MacDeliveryFlows::teamsFlag, &MacDeliveryFlows::isDispatchingTeams_, true);
    delivery_.sendToTeams(recording, report(&MacDeliveryFlows::teamsFlag, &MacDeliveryFlows::isDispatchingTeams_,
                                            &RecordingDelivery::keepTeamsStamp));
}

void MacDeliveryFlows::archive(const AudioRecordingSession& recording) {
    if (isArchiving()) return;
    write(&MacDeliveryFlows::archiveFlag, &MacDeliveryFlows::isArchiving_, true);
    delivery_.archive(recording, fileContents ? fileContents() : std::nullopt,
                      report(&MacDeliveryFlows::archiveFlag, &MacDeliveryFlows::isArchiving_,
                             &RecordingDelivery::keepArchiveStamp));
}

void MacDeliveryFlows::sendToWebhook(const AudioRecordingSession& recording) {
    delivery_.sendToWebhook(recording, report(nullptr, nullptr, nullptr));
}

void MacDeliveryFlows::addToReminders(const AudioRecordingSession& recording) {
    delivery_.addToReminders(recording, report(nullptr, nullptr, nullptr));
}

void MacDeliveryFlows::addFollowUpToCalendar(const AudioRecordingSession& recording) {
    delivery_.addFollowUpToCalendar(recording, report(nullptr, nullptr, nullptr));
}

} // namespace nembit
