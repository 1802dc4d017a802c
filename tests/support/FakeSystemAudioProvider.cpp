/*
 * Keeps the source list, the selection, the microphone choice and the level behind one mutex.
 * Applications given to setRunningApplications stay out of availableSources until refreshSources
 * rebuilds the list. Changes are made in a short locked scope and announced after it, so a
 * listener that reads back through a getter finds the mutex free.
 */
#include "support/FakeSystemAudioProvider.h"

#include <algorithm>

namespace nembit::test {

FakeSystemAudioProvider::FakeSystemAudioProvider()
    : FakeCaptureProvider(std::string(captureProviderId::systemAudio), SystemAudioSource::allSystemAudio().name) {}

void FakeSystemAudioProvider::setRunningApplications(std::vector<SystemAudioSource> applications) {
    std::lock_guard lock(mutex_);
    running_ = std::move(applications);
}

void FakeSystemAudioProvider::publishLevel(float level) {
    {
        std::lock_guard lock(mutex_);
        level_ = level;
    }
    emitLevel(level);
    publisher().onMain([this, level] { currentLevelDidChange.emit(level); });
}

std::vector<SystemAudioSource> FakeSystemAudioProvider::availableSources() const {
    std::lock_guard lock(mutex_);
    return available_;
}

SystemAudioSource FakeSystemAudioProvider::selectedSource() const {
    std::lock_guard lock(mutex_);
    return selected_;
}

void FakeSystemAudioProvider::setSelectedSource(const SystemAudioSource& source) {
    {
        std::lock_guard lock(mutex_);
        selected_ = source;
    }
    setDeviceName(source.name);
    publisher().onMain([this] { didChange.emit(); });
}

bool FakeSystemAudioProvider::includeMicrophone() const {
    std::lock_guard lock(mutex_);
    return includeMicrophone_;
}

void FakeSystemAudioProvider::setIncludeMicrophone(bool include) {
    {
        std::lock_guard lock(mutex_);
        includeMicrophone_ = include;
    }
    publisher().onMain([this] { didChange.emit(); });
}

float FakeSystemAudioProvider::currentLevel() const {
    std::lock_guard lock(mutex_);
    return level_;
}

void FakeSystemAudioProvider::refreshSources() {
    ++refreshCount_;
    {
        std::lock_guard lock(mutex_);
        available_ = {SystemAudioSource::allSystemAudio()};
        available_.insert(available_.end(), running_.begin(), running_.end());
        // A selection that is no longer listed falls back: with B selected and only A running, the
        // list is all system audio and A, so B gives way to all system audio.
        if (std::find(available_.begin(), available_.end(), selected_) == available_.end())
            selected_ = SystemAudioSource::allSystemAudio();
    }
    // selectedSource() takes the mutex itself, and std::mutex is not recursive, so this has to
    // wait until the scope above has released it.
    setDeviceName(selectedSource().name);
    publisher().onMain([this] { didChange.emit(); });
}

} // namespace nembit::test
