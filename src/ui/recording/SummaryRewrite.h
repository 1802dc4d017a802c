#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "app/Toast.h"
#include "base/Uuid.h"

#include <QObject>
#include <QString>

#include <functional>
#include <string>

namespace nembit {

class AIChatEngine;
class AIConnectionsManager;
class RecordingStore;
struct AudioRecordingSession;

// Rewrites one recording's summary through the language model the user
// connected, with more detail or shorter. Only the summary and its writer
// stamp change. Main thread.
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
    };

    SummaryRewrite(Services services, std::function<void(Toast)> onToast, QObject* parent = nullptr);

    // Whether a model can be asked at all; the buttons are off when not.
    bool canRewrite() const;
    bool isRewriting() const { return isRewriting_; }
    // Starts the rewrite of `session`'s summary; returns at once. Nothing
    // happens while one runs or when no model can be asked.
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
