/*
 * Adds the microphone's own state to the general fake: the inputs, the selection, the sound server
 * flag and the reason for a system stop. This class has its own mutex, released before any call
 * into the base class or the publisher. Selecting an input and a system stop announce `didChange`
 * through the publisher; setInputs and setSoundServerUnreachable change their values silently.
 */
#include "support/FakeMicrophoneProvider.h"

namespace nembit::test {

FakeMicrophoneProvider::FakeMicrophoneProvider()
    : FakeCaptureProvider(std::string(captureProviderId::microphone), "Built-in microphone") {}

void FakeMicrophoneProvider::endForSystemStop(std::string reason) {
    {
        // The reason is stored before the run is stopped, so whoever hears of the end can already
        // read it.
        std::lock_guard lock(mutex_);
        endedUnexpectedly_ = std::move(reason);
    }
    publisher().onMain([this] { didChange.emit(); });
    stop();
}

void FakeMicrophoneProvider::setInputs(std::vector<MicInput> inputs) {
    std::lock_guard lock(mutex_);
    inputs_ = std::move(inputs);
}

// Reads this class's field, so a reason passed to the base's endOnItsOwn does not show here.
std::optional<std::string> FakeMicrophoneProvider::endedUnexpectedly() const {
    std::lock_guard lock(mutex_);
    return endedUnexpectedly_;
}

std::vector<MicInput> FakeMicrophoneProvider::inputs() const {
    std::lock_guard lock(mutex_);
    return inputs_;
}

bool FakeMicrophoneProvider::soundServerUnreachable() const {
    std::lock_guard lock(mutex_);
    return unreachable_;
}

void FakeMicrophoneProvider::setSoundServerUnreachable(bool unreachable) {
    std::lock_guard lock(mutex_);
    unreachable_ = unreachable;
}

std::optional<std::string> FakeMicrophoneProvider::selectedInputID() const {
    std::lock_guard lock(mutex_);
    return selected_;
}

void FakeMicrophoneProvider::selectInput(const MicInput& input) {
    {
        std::lock_guard lock(mutex_);
        selected_ = input.id;
    }
    // activeInputName returns the device name, so it follows the selection.
    setDeviceName(input.name);
    publisher().onMain([this] { didChange.emit(); });
}

void FakeMicrophoneProvider::useDefaultInput() {
    {
        std::lock_guard lock(mutex_);
        selected_.reset();
    }
    publisher().onMain([this] { didChange.emit(); });
}

std::shared_ptr<AudioCaptureEventStream> FakeMicrophoneProvider::start() {
    {
        std::lock_guard lock(mutex_);
        // Cleared before the base start, so an old reason is gone even if that start throws.
        endedUnexpectedly_.reset();
    }
    return FakeCaptureProvider::start();
}

} // namespace nembit::test
