#pragma once

#include "capture/MicrophoneProvider.h"
#include "support/FakeCaptureProvider.h"

namespace nembit::test {

// The microphone source without audio; see FakeCaptureProvider.
class FakeMicrophoneProvider final : public FakeCaptureProvider<MicrophoneProvider> {
public:
    FakeMicrophoneProvider();

    // The audio system ended the run with this reason in endedUnexpectedly.
    void endForSystemStop(std::string reason);
    void setInputs(std::vector<MicInput> inputs);

    std::optional<std::string> endedUnexpectedly() const override;
    std::string activeInputName() const override { return deviceName(); }
    std::vector<MicInput> inputs() const override;
    bool soundServerUnreachable() const override;
    // The next listing finds no sound server.
    void setSoundServerUnreachable(bool unreachable);
    std::optional<std::string> selectedInputID() const override;
    std::optional<std::string> inputSelectionProblem() const override { return std::nullopt; }
    void refreshInputs() override {}
    void selectInput(const MicInput& input) override;
    void useDefaultInput() override;
    std::shared_ptr<AudioCaptureEventStream> start() override;

private:
    mutable std::mutex mutex_;
    std::optional<std::string> endedUnexpectedly_;
    std::vector<MicInput> inputs_;
    bool unreachable_ = false;
    std::optional<std::string> selected_;
};

} // namespace nembit::test
