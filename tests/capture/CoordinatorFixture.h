#pragma once

#include "support/CaptureCoordinatorRig.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace nembit::test {

// Lets a test play a capture that dies: the stream ends without a file.
class DyingMicrophoneProvider final : public FakeCaptureProvider<MicrophoneProvider> {
public:
    DyingMicrophoneProvider() : FakeCaptureProvider(std::string(captureProviderId::microphone), "USB microphone") {}
    void die(const std::string& error) { publisher().failStream(error); }

    std::optional<std::string> endedUnexpectedly() const override { return std::nullopt; }
    std::string activeInputName() const override { return deviceName(); }
    std::vector<MicInput> inputs() const override { return {}; }
    bool soundServerUnreachable() const override { return false; }
    std::optional<std::string> selectedInputID() const override { return std::nullopt; }
    std::optional<std::string> inputSelectionProblem() const override { return std::nullopt; }
    void refreshInputs() override {}
    void selectInput(const MicInput&) override {}
    void useDefaultInput() override {}
};

struct ManualMainHolder {
    ManualMain main;
};

// The rig with a manual main executor that also runs the sources' start and stop.
class CoordinatorFixture : public ::testing::Test, protected ManualMainHolder, public CaptureCoordinatorRig {
protected:
    CoordinatorFixture() : CaptureCoordinatorRig(main.executor()) {}

    // Starts a recording in `mode` with the consent already given, and has
    // its source deliver its first audio at once.
    void record(CaptureMode mode) {
        coordinator().setCaptureMode(mode);
        coordinator().startRecording();
        drain();
        ASSERT_TRUE(coordinator().isRecording()) << coordinator().statusMessage();
        if (mode == CaptureMode::microphoneOnly) {
            if (auto* source = dynamic_cast<FakeCaptureProvider<MicrophoneProvider>*>(&coordinator().micProvider()))
                source->emitLevel(0.1f);
        } else if (mode == CaptureMode::systemAudio) {
            system.emitLevel(0.1f);
        }
        drain();
    }
    void drain() { main.drain(); }
    // Drains until `done` holds (work that background threads post back).
    void drainUntil(const std::function<bool()>& done) { ASSERT_TRUE(main.executor().drainUntil(done)); }
};

} // namespace nembit::test
