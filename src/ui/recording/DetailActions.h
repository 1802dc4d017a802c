#pragma once

#include "app/Toast.h"
#include "outputs/RecordingDelivery.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace nembit {

class ClientFolderStore;
struct AudioRecordingSession;

// What the recording screen does with one recording that reaches outside it:
// the clipboard copies and the audio copy here, the deliveries through
// RecordingDelivery. None of them saves the recording.
class DetailActions {
public:
    using Outcome = RecordingDelivery::Outcome;
    // Asks where to save, proposing `suggestedName` in the user's documents;
    // an empty answer means the user cancelled.
    using ChooseFile = std::function<QString(QWidget* parent, const QString& suggestedName, const QString& filter)>;
    // The system's save dialog.
    static ChooseFile savePanel();

    static Toast copySummary(const AudioRecordingSession& recording);
    static Toast copyCodingAgentBrief(const AudioRecordingSession& recording, const ClientFolderStore* folders);
    // The recording as it stands now; none once it is gone.
    using Current = std::function<std::optional<AudioRecordingSession>()>;
    // Asks where, then copies the audio of the recording as it stands then off
    // the main thread; `done` runs on the main thread only when something was
    // tried, never after a cancel.
    static void saveAudio(const Current& current, const ChooseFile& chooseFile, QWidget* parent,
                          std::function<void(Toast)> done);
};

} // namespace nembit
