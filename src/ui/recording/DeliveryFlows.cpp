/*
 * Starts each delivery through RecordingDelivery and hands it a completion built by report. That
 * completion stores the stamps, clears the busy flag if the delivery has one, and shows the toast,
 * in that order. Teams and the archive ignore a second request while their own flag is set, but do
 * not block each other.
 */
#include "ui/recording/DeliveryFlows.h"

#include <QPointer>

namespace nembit {

DeliveryFlows::DeliveryFlows(RecordingDelivery::Dependencies deps, std::function<void(Toast)> showToast,
                                   QObject* parent)
    : QObject(parent), delivery_(deps), store_(deps.store), showToast_(std::move(showToast)) {}

void DeliveryFlows::setBusy(bool DeliveryFlows::*flag, bool busy) {
    // One signal serves both flags, so a listener has to read the getters to learn which one
    // changed.
    this->*flag = busy;
    Q_EMIT busyChanged();
}

RecordingDelivery::Done DeliveryFlows::report(bool DeliveryFlows::*flag,
                                                 void (*keep)(RecordingStore&, const AudioRecordingSession&)) {
    QPointer<DeliveryFlows> self(this);
    // Taken out of the object here, so that the completion can reach the store without going
    // through a destroyed `this`.
    RecordingStore& store = store_;
    return [self, &store, flag, keep](RecordingDelivery::Outcome outcome) {
        // The store outlives the screen: what was delivered is recorded either way.
        if (outcome.updated && keep) keep(store, *outcome.updated);
        if (!self) return;
        if (flag) self->setBusy(flag, false);
        self->showToast_(outcome.toast);
    };
}

void DeliveryFlows::sendToTeams(const AudioRecordingSession& recording) {
    if (isDispatchingTeams()) return;
    // Set before the delivery starts: a completion that ran at once would otherwise clear the flag
    // first and leave it stuck on.
    setBusy(&DeliveryFlows::isDispatchingTeams_, true);
    delivery_.sendToTeams(recording, report(&DeliveryFlows::isDispatchingTeams_, &RecordingDelivery::keepTeamsStamp));
}

void DeliveryFlows::archive(const AudioRecordingSession& recording) {
    if (isArchiving()) return;
    setBusy(&DeliveryFlows::isArchiving_, true);
    // Calling an unset std::function throws, so a missing callback counts as unknown contents.
    delivery_.archive(recording, fileContents ? fileContents() : std::nullopt,
                      report(&DeliveryFlows::isArchiving_, &RecordingDelivery::keepArchiveStamp));
}

void DeliveryFlows::sendToWebhook(const AudioRecordingSession& recording) {
    delivery_.sendToWebhook(recording, report(nullptr, nullptr));
}

void DeliveryFlows::addToReminders(const AudioRecordingSession& recording) {
    delivery_.addToReminders(recording, report(nullptr, nullptr));
}

void DeliveryFlows::addFollowUpToCalendar(const AudioRecordingSession& recording) {
    delivery_.addFollowUpToCalendar(recording, report(nullptr, nullptr));
}

} // namespace nembit
