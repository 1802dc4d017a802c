/*
 * Runs the recording screen's deliveries and turns each outcome into a store update and a toast.
 * Every public call passes RecordingDelivery a callback built by report, which does the follow-up
 * once the delivery ends. Teams and the archive also raise a flag before they start and do nothing
 * while theirs is set; the other three pass neither flag nor keep function, so they may overlap.
 */
#include "ui/recording/MacDeliveryFlows.h"

#include <QPointer>

namespace nembit {

MacDeliveryFlows::MacDeliveryFlows(RecordingDelivery::Dependencies deps, std::function<void(Toast)> showToast,
                                   QObject* parent)
    : QObject(parent), delivery_(deps), store_(deps.store), showToast_(std::move(showToast)) {}

void MacDeliveryFlows::setBusy(bool MacDeliveryFlows::*flag, bool busy) {
    this->*flag = busy;
    Q_EMIT busyChanged();
}

// The callback may run after this object is gone, so it reaches the object only through a
// QPointer, which turns null on destruction. The store is captured as its own reference, since
// going through store_ would need a live object.
RecordingDelivery::Done MacDeliveryFlows::report(bool MacDeliveryFlows::*flag,
                                                 void (*keep)(RecordingStore&, const AudioRecordingSession&)) {
    QPointer<MacDeliveryFlows> self(this);
    RecordingStore& store = store_;
    return [self, &store, flag, keep](RecordingDelivery::Outcome outcome) {
        // The store outlives the screen: what was delivered is recorded either way.
        if (outcome.updated && keep) keep(store, *outcome.updated);
        if (!self) return;
        if (flag) self->setBusy(flag, false);
        self->showToast_(outcome.toast);
    };
}

void MacDeliveryFlows::sendToTeams(const AudioRecordingSession& recording) {
    if (isDispatchingTeams()) return;
    // Raised before the delivery starts, so that a callback arriving at once clears the flag
    // instead of being overtaken by it.
    setBusy(&MacDeliveryFlows::isDispatchingTeams_, true);
    delivery_.sendToTeams(recording, report(&MacDeliveryFlows::isDispatchingTeams_, &RecordingDelivery::keepTeamsStamp));
}

void MacDeliveryFlows::archive(const AudioRecordingSession& recording) {
    if (isArchiving()) return;
    setBusy(&MacDeliveryFlows::isArchiving_, true);
    // Calling an empty std::function throws, so an unset fileContents counts as contents unknown.
    delivery_.archive(recording, fileContents ? fileContents() : std::nullopt,
                      report(&MacDeliveryFlows::isArchiving_, &RecordingDelivery::keepArchiveStamp));
}

void MacDeliveryFlows::sendToWebhook(const AudioRecordingSession& recording) {
    delivery_.sendToWebhook(recording, report(nullptr, nullptr));
}

void MacDeliveryFlows::addToReminders(const AudioRecordingSession& recording) {
    delivery_.addToReminders(recording, report(nullptr, nullptr));
}

void MacDeliveryFlows::addFollowUpToCalendar(const AudioRecordingSession& recording) {
    delivery_.addFollowUpToCalendar(recording, report(nullptr, nullptr));
}

} // namespace nembit
