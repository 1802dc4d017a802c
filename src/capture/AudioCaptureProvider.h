#pragma once

#include "base/Signal.h"
#include "capture/AudioCaptureEventStream.h"
#include "capture/AudioCaptureState.h"
#include "library/AudioCaptureType.h"
#include "library/AudioRecordingSession.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nembit {

// The fixed ids of the capture sources.
namespace captureProviderId {
inline constexpr std::string_view microphone = "provider.live.microphone";
inline constexpr std::string_view systemAudio = "provider.macos.system_audio";
inline constexpr std::string_view pocketHardware = "provider.pocket.hardware";
} // namespace captureProviderId

// A source of audio: the microphone, the system audio, the Pocket card.
//
// `start` and `stop` wait for the audio system, so they are called off the
// main thread (Executor::background()). `state` may be read from any thread;
// its changes are published through `stateDidChange` on the main thread.
//
// A conformer keeps one event stream per run, emits `stateChanged` into it for
// every state change while it is open, and on `stop` sets `completed` with the
// written file (or `idle` when none was written) and finishes the stream. When
// capture ends by itself it runs the same stop path, so the consumer receives
// `completed` for the audio written so far.
class AudioCaptureProvider {
public:
    virtual ~AudioCaptureProvider() = default;

    virtual std::string id() const = 0;
    virtual std::string deviceName() const = 0;
    virtual AudioCaptureType captureType() const = 0;
    virtual AudioCaptureState state() const = 0;

    // Begins capture. Throws an Error carrying the user's sentence when it
    // cannot begin; on return audio is being captured.
    virtual std::shared_ptr<AudioCaptureEventStream> start() = 0;
    // Ends capture; the written file, or nothing when none was written.
    // Idempotent and safe from several threads at once.
    virtual std::optional<std::filesystem::path> stop() = 0;
    // A start is near (the consent question is on screen): a live source
    // makes what it can ahead without capturing anything, such as its
    // connection to the sound server, so that the start opens its streams at
    // once. No stream is opened before `start`. Blocking, like `start`.
    virtual void prepare() {}
    // How long ago the current run's first audio arrived, or nothing before
    // it; a source that copies rather than records has none. Any thread.
    virtual std::optional<double> secondsSinceFirstAudio() const { return std::nullopt; }
    // Why the source ended its last run by itself, keeping the audio, when it knows; cleared at each start.
    // Any thread.
    virtual std::optional<std::string> endedUnexpectedly() const { return std::nullopt; }
    // Whether the last run handed over no file because what it would have
    // copied is in the library already: an outcome, not a failure. Any thread.
    virtual bool lastRunFoundNothingNew() const { return false; }
    // The recording a source made itself of a file it handed over (a copy off
    // the card comes with the card's time and title); live sources leave the
    // recording to the coordinator. Any thread.
    virtual std::optional<AudioRecordingSession> recordingOf(const std::filesystem::path& file) const {
        return std::nullopt;
    }

    // Main thread, after every change of `state`.
    Signal<AudioCaptureState> stateDidChange;
    // Main thread: a failure this source ended a run with (its sentence) no longer holds,
    // though nothing ran again (the card came to hold this computer's key).
    Signal<std::string> failureResolved;
};

} // namespace nembit
