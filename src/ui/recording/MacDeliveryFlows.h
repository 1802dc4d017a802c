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
class MacDeliveryFlows : public QObject {
    Q_OBJECT
public:
    // A busy flag kept by the screen; without one the flows keep their own.
    struct BusyFlag {
        std::function<bool()> isSet;
        std::function<void(bool)> set;
    };

    MacDeliveryFlows(RecordingDelivery::Dependencies deps, std::function<void(Toast)> showToast,
                     QObject* parent = nullptr);

    // What the audio file was found to hold, for the archive's wording; none while unknown.
    std::function<std::optional<AudioFileDescription::Contents>()> fileContents;
    BusyFlag teamsFlag;
    BusyFlag archiveFlag;

    bool isArchiving() const { return read(archiveFlag, isArchiving_); }
    bool isDispatchingTeams() const { return read(teamsFlag, isDispatchingTeams_); }

    void sendToTeams(const AudioRecordingSession& recording);
    void archive(const AudioRecordingSession& recording);
    void sendToWebhook(const AudioRecordingSession& recording);
    void addToReminders(const AudioRecordingSession& recording);
    void addFollowUpToCalendar(const AudioRecordingSession& recording);

Q_SIGNALS:
    void busyChanged();

private:
    static bool read(const BusyFlag& flag, bool own) { return flag.isSet ? flag.isSet() : own; }
    void write(BusyFlag MacDeliveryFlows::*flag, bool MacDeliveryFlows::*own, bool busy);
    // Shows the outcome's toast, and clears the flag, once the screen is still there.
    RecordingDelivery::Done report(BusyFlag MacDeliveryFlows::*flag, bool MacDeliveryFlows::*own,
                                   void (*keep)(RecordingStore&, const AudioRecordingSession&));

    RecordingDelivery delivery_;
    RecordingStore& store_;
    std::function<void(Toast)> showToast_;
    bool isArchiving_ = false;
    bool isDispatchingTeams_ = false;
};

} // namespace nembit
