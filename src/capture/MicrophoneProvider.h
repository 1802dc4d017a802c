#pragma once

#include "capture/AudioCaptureProvider.h"

#include <optional>
#include <string>
#include <vector>

namespace nembit {

// One of the computer's microphones, identified by the device's stable id.
struct MicInput {
    std::string id;
    std::string name;
    bool isBuiltIn = false;
    friend bool operator==(const MicInput&, const MicInput&) = default;
};

// The microphone source as the coordinator, the capture screen and the
// settings see it. Published fields are written on the main thread and may be
// read from any thread; `didChange` fires on the main thread after any of them
// (other than `state`) changes.
class MicrophoneProvider : public AudioCaptureProvider {
public:
    // Why the audio system ended the last recording; cleared at each start.
    virtual std::optional<std::string> endedUnexpectedly() const = 0;
    // The name of the input in use; this is the source's deviceName.
    virtual std::string activeInputName() const = 0;
    virtual std::vector<MicInput> inputs() const = 0;
    // Whether the last listing could not reach the sound server, so that `inputs` says nothing of what is plugged in.
    virtual bool soundServerUnreachable() const = 0;
    // The microphone the user chose; nothing means the default input.
    virtual std::optional<std::string> selectedInputID() const = 0;
    // Why the chosen microphone is not the one in use.
    virtual std::optional<std::string> inputSelectionProblem() const = 0;

    // Lists the microphones afresh (on the calling thread) and publishes them.
    virtual void refreshInputs() = 0;
    // The choice takes effect at the next start.
    virtual void selectInput(const MicInput& input) = 0;
    virtual void useDefaultInput() = 0;

    Signal<> didChange;
};

} // namespace nembit
