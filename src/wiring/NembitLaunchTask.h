#pragma once

#include <functional>
#include <string>

namespace nembit {

class AppSettings;
class Clock;
class RecordingStore;
class SyncAccount;
class TranscriptionQueue;

// What a main window runs each time its content is shown anew: the library's
// audio retention, card recordings dated in the wrong zone, reminders that follow their to-dos, the start of sync
// and, once per process, the transcription queue's restore. Main thread, without waiting between the steps, which run
// once the library has loaded.
struct NembitLaunchTask {
    // Each getter creates its shared object on first use.
    std::function<SyncAccount&()> syncAccount{};
    std::function<RecordingStore&()> recordingStore{};
    std::function<AppSettings&()> settings{};
    std::function<TranscriptionQueue&()> transcriptionQueue{};
    std::function<Clock&()> clock{};
    // The zone card recordings may have been dated in; the computer's own by default.
    std::function<std::string()> zoneId{};
    // Runs when the card link should connect at launch; nothing by default.
    std::function<void()> connectCard{};
    // Starts the reminders following their to-dos, before sync can change them; nothing by default.
    std::function<void()> followReminders{};

    void operator()() const;

    // The app's shared objects.
    static NembitLaunchTask production();
};

} // namespace nembit
