#pragma once

#include "capture/SystemAudioProvider.h"
#include "support/FakeCaptureProvider.h"

namespace nembit::test {

// The system-audio source without audio; see FakeCaptureProvider. Its
// deviceName follows the selected source, as the real one's does.
class FakeSystemAudioProvider final : public FakeCaptureProvider<SystemAudioProvider> {
public:
    FakeSystemAudioProvider();

    // What the next refreshSources publishes after "All system audio".
    void setRunningApplications(std::vector<SystemAudioSource> applications);
    // Publishes a level as the real source does for each written chunk.
    void publishLevel(float level);
    int refreshCount() const { return refreshCount_; }

    std::vector<SystemAudioSource> availableSources() const override;
    SystemAudioSource selectedSource() const override;
    void setSelectedSource(const SystemAudioSource& source) override;
    bool includeMicrophone() const override;
    void setIncludeMicrophone(bool include) override;
    float currentLevel() const override;
    void refreshSources() override;

private:
    mutable std::mutex mutex_;
    std::vector<SystemAudioSource> running_;
    std::vector<SystemAudioSource> available_{SystemAudioSource::allSystemAudio()};
    SystemAudioSource selected_ = SystemAudioSource::allSystemAudio();
    bool includeMicrophone_ = true;
    float level_ = 0;
    std::atomic<int> refreshCount_{0};
};

} // namespace nembit::test
