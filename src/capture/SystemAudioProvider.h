#pragma once

#include "capture/AudioCaptureProvider.h"
#include "capture/SystemAudioSource.h"

#include <vector>

namespace nembit {

// The system-audio source as the coordinator, the capture screen and the
// menu-bar panel see it. Published fields are written on the main thread and
// may be read from any thread; `didChange` fires on the main thread after the
// source list, the selection or the microphone choice changes.
class SystemAudioProvider : public AudioCaptureProvider {
public:
    virtual std::vector<SystemAudioSource> availableSources() const = 0;
    // What the next start records.
    virtual SystemAudioSource selectedSource() const = 0;
    virtual void setSelectedSource(const SystemAudioSource& source) = 0;
    // Whether the next start also mixes in the microphone.
    virtual bool includeMicrophone() const = 0;
    virtual void setIncludeMicrophone(bool include) = 0;
    // Level of the last written chunk, 0...1.
    virtual float currentLevel() const = 0;

    // Lists the running meeting and browser applications off the main thread
    // and publishes the list on the main thread; returns at once. A failure
    // to list leaves "All system audio" only.
    virtual void refreshSources() = 0;

    Signal<> didChange;
    // Main thread, with each new `currentLevel`.
    Signal<float> currentLevelDidChange;
};

} // namespace nembit
