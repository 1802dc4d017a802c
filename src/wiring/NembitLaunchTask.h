#pragma once

#include <functional>

namespace nembit {

class AppSettings;
class Clock;
class RecordingStore;
class SyncAccount;
class TranscriptionQueue;

// What a main window runs each time its content is shown anew: the library's
// audio retention, the start of sync and, once per process, the transcription
// queue's restore. Main thread, without waiting between the steps.
struct NembitLaunchTask {
    // Each getter creates its shared object on first use.
    std::function<SyncAccount&()> syncAccount;
    std::function<RecordingStore&()> recordingStore;
    std::function<AppSettings&()> settings;
    std::function<TranscriptionQueue&()> transcriptionQueue;
    std::function<Clock&()> clock;

    void operator()() const;

    // The app's shared objects.
    static NembitLaunchTask production();
};

} // namespace nembit
