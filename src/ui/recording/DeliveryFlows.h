#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "app/Toast.h"
#include "outputs/RecordingDelivery.h"

#include <QObject>

#include <functional>
#include <optional>

namespace nembit {

// The recording screen's deliveries: Teams and the archive, each guarded by
// its busy flag, and the webhook, Reminders and Calendar follow-up, which are
// not. A confirmed delivery's stamps reach the store even when the screen has
// closed meanwhile; the toast and the flags only while it is still open.
class DeliveryFlows : public QObject {
    Q_OBJECT
public:
    DeliveryFlows(RecordingDelivery::Dependencies deps, std::function<void(Toast)> showToast,
                     QObject* parent = nullptr);

    // What the audio file was found to hold, for the archive's wording; none while unknown.
    std::function<std::optional<AudioFileDescription::Contents>()> fileContents;

    bool isArchiving() const { return isArchiving_; }
    bool isDispatchingTeams() const { return isDispatchingTeams_; }

    void sendToTeams(const AudioRecordingSession& recording);
    void archive(const AudioRecordingSession& recording);
    void sendToWebhook(const AudioRecordingSession& recording);
    void addToReminders(const AudioRecordingSession& recording);
    void addFollowUpToCalendar(const AudioRecordingSession& recording);

Q_SIGNALS:
    void busyChanged();

private:
    void setBusy(bool DeliveryFlows::*flag, bool busy);
    // Shows the outcome's toast, and clears the flag, once the screen is still there.
    RecordingDelivery::Done report(bool DeliveryFlows::*flag,
                                   void (*keep)(RecordingStore&, const AudioRecordingSession&));

    RecordingDelivery delivery_;
    RecordingStore& store_;
    std::function<void(Toast)> showToast_;
    bool isArchiving_ = false;
    bool isDispatchingTeams_ = false;
};

} // namespace nembit
