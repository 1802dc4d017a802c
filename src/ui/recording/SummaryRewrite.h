#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "app/Toast.h"
#include "base/Uuid.h"
#include "library/ProcessingTracker.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace nembit {

class AIChatEngine;
class AIConnectionsManager;
class RecordingStore;
struct AudioRecordingSession;

// Rewrites one recording's summary through the language model the user
// connected, with more detail or shorter. Only the summary and its writer
// stamp change. A rewrite is one of the recording's note runs: it holds the
// recording's run while it asks, and its answer is kept only while the notes
// are still the ones it rewrote. Main thread.
class SummaryRewrite : public QObject {
    Q_OBJECT
public:
    enum class Instruction { moreDetail, shorter };
    static std::string instructionText(Instruction instruction);
    static std::string systemPrompt(Instruction instruction, const AudioRecordingSession& session);

    struct Services {
        RecordingStore& store;
        AIConnectionsManager& connections;
        AIChatEngine& engine;
        // Whether the user is signed in to the service, read when the reply arrives.
        std::function<bool()> isSignedIn;
        // Where the recording's one note run is held; none: no other run is known of.
        ProcessingTracker* tracker = nullptr;
        // Writes the notes as the template picked while a rewrite ran (`before` is the template it
        // replaced), in the run the rewrite held, and ends that run; none: the pick waits for the next run.
        std::function<void(const Uuid& id, const std::string& before, std::optional<ProcessingTracker::NoteRun> run)>
            writeAsPicked;
    };

    SummaryRewrite(Services services, std::function<void(Toast)> onToast, QObject* parent = nullptr);

    // Whether a model can be asked at all; the buttons are off when not.
    bool canRewrite() const;
    bool isRewriting() const { return isRewriting_; }
    // Starts the rewrite of `session`'s summary; returns at once. Nothing
    // happens while one runs, while another run is on the recording or when no
    // model can be asked.
    void rewrite(Instruction instruction, const AudioRecordingSession& session);

Q_SIGNALS:
    // The busy flag changed; `progressNote` is the line to show while it is on.
    void busyChanged(bool isRewriting, const QString& progressNote);

private:
    Services services_;
    std::function<void(Toast)> onToast_;
    bool isRewriting_ = false;
};

} // namespace nembit
