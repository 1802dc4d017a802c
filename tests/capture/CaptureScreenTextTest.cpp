/*
 * Checks the wording and the permission banners of the capture screen as pure functions of mode,
 * settings and permissions. The tables pin down what is shown when a stored choice is unknown or a
 * chosen device has gone.
 */
#include "capture/CaptureScreenText.h"
#include "capture/CaptureCoordinator.h"
#include "capture/MicrophoneProvider.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

using Mode = CaptureMode;
using Mic = MicrophoneAuthorisation;

TEST(CaptureScreenTextTest, SentenceNamesTheRouteThatRuns) {
    const std::pair<TranscriptionEngineMode, const char*> cases[] = {
        {TranscriptionEngineMode::onDeviceWhisper, "transcribes it on this computer"},
        {TranscriptionEngineMode::openAI, "sends the audio to OpenAI to transcribe it"},
        {TranscriptionEngineMode::elevenLabs, "sends the audio to ElevenLabs to transcribe it"},
        {TranscriptionEngineMode::planElevenLabs, "sends the audio through nembit to ElevenLabs to transcribe it"},
    };
    for (const auto& [mode, route] : cases) {
        // Only the route differs between modes; the rest of the sentence is fixed, so a change in
        // the wording around it has to be made here too.
        EXPECT_EQ(CaptureScreenText::transcriptionSentence(mode),
                  std::string("Records Zoom, Microsoft Teams or Google Meet with your microphone and ") + route +
                      ". You can also drop an audio file here.");
    }
    EXPECT_EQ(CaptureScreenText::chosenMode("ElevenLabs Scribe"), TranscriptionEngineMode::elevenLabs);
    // An unrecognised name falls back to transcription on the device, so a bad setting does not
    // start sending audio to a service.
    EXPECT_EQ(CaptureScreenText::chosenMode("whatever"), TranscriptionEngineMode::onDeviceWhisper);
}

TEST(CaptureScreenTextTest, MicrophoneLabelFallsBackToTheDefaultInput) {
    // Two inputs share one id on purpose: the first in the list gives the label. An id that is not
    // listed, no id at all and an empty list all lead to the default text.
    const std::vector<MicInput> inputs = {{"usb-1", "USB microphone"}, {"usb-1", "Shadowed twin"}, {"hdmi", "Display"}};
    EXPECT_EQ(CaptureScreenText::microphoneMenuLabel(inputs, "usb-1"), "USB microphone");
    EXPECT_EQ(CaptureScreenText::microphoneMenuLabel(inputs, "gone"), "This computer's default input");
    EXPECT_EQ(CaptureScreenText::microphoneMenuLabel(inputs, std::nullopt), "This computer's default input");
    EXPECT_EQ(CaptureScreenText::microphoneMenuLabel({}, "usb-1"), "This computer's default input");
}

TEST(CaptureScreenTextTest, BannersShowOnlyForPermissionsTheRecordingNeeds) {
    struct Case {
        Mode mode;
        bool screenAllowed, includeMicrophone;
        Mic microphone;
        bool screen, micBanner;
    };
    // The screen banner needs system audio mode and no screen permission. The microphone banner
    // needs a mode that uses the microphone and any state but authorised, so notDetermined counts
    // as not allowed. In microphone-only mode the includeMicrophone switch has no say: the fourth
    // row has it off and still expects the banner.
    const Case cases[] = {
        {Mode::systemAudio, true, false, Mic::denied, false, false},
        {Mode::systemAudio, false, false, Mic::authorised, true, false},
        {Mode::systemAudio, false, true, Mic::restricted, true, true},
        {Mode::microphoneOnly, false, false, Mic::notDetermined, false, true},
        {Mode::microphoneOnly, false, false, Mic::authorised, false, false},
        // The card copies a recording: no screen, no microphone, whatever the app-audio switch says.
        {Mode::pocketCard, false, true, Mic::denied, false, false},
    };
    for (const auto& c : cases) {
        const auto b = CaptureScreenText::banners(c.mode, c.screenAllowed, c.includeMicrophone, c.microphone);
        EXPECT_EQ(b.screen, c.screen);
        EXPECT_EQ(b.microphone, c.micBanner);
    }
}

} // namespace
} // namespace nembit
