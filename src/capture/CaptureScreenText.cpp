/*
 * Turns plain values into the sentences, labels and banner flags of the recording screen. The
 * functions keep no state and can be called in any order. Wording about the computer takes its
 * noun from PlatformWording, and wording about the card goes through cardPhrase(). Facts such as
 * the selected microphone or whether everything is copied are settled by the caller and only put
 * into words here.
 */
#include "capture/CaptureScreenText.h"

#include "app/PlatformWording.h"
#include "capture/CaptureCoordinator.h"
#include "capture/MicrophoneProvider.h"

namespace nembit {

namespace {

// Each phrase follows "with your microphone and " in transcriptionSentence(), so it starts with a
// lower-case verb and leaves the full stop to the caller.
std::string route(TranscriptionEngineMode mode) {
    switch (mode) {
    case TranscriptionEngineMode::onDeviceWhisper:
        return "transcribes it on this " + std::string(PlatformWording::deviceName);
    case TranscriptionEngineMode::openAI: return "sends the audio to OpenAI to transcribe it";
    case TranscriptionEngineMode::elevenLabs: return "sends the audio to ElevenLabs to transcribe it";
    case TranscriptionEngineMode::planElevenLabs: return "sends the audio through nembit to ElevenLabs to transcribe it";
    }
    // Reached only by a value outside the listed cases. The call goes one level deep, since
    // onDeviceWhisper returns inside the switch.
    return route(TranscriptionEngineMode::onDeviceWhisper);
}

} // namespace

std::string CaptureScreenText::transcriptionSentence(TranscriptionEngineMode effective) {
    return "Records Zoom, Microsoft Teams or Google Meet with your microphone and " + route(effective) +
           ". You can also drop an audio file here.";
}

TranscriptionEngineMode CaptureScreenText::chosenMode(const std::string& storedEngine) {
    return transcriptionEngineMode::fromRawValue(storedEngine).value_or(TranscriptionEngineMode::onDeviceWhisper);
}

std::string CaptureScreenText::defaultInputLabel() {
    return "This " + std::string(PlatformWording::deviceName) + "'s default input";
}

std::string CaptureScreenText::useDefaultInputItem() {
    return "Use this " + std::string(PlatformWording::deviceName) + "'s default input";
}

// An ID that matches no listed input, such as one that has been unplugged, falls through to the
// default label. The selection itself is not changed.
std::string CaptureScreenText::microphoneMenuLabel(const std::vector<MicInput>& inputs,
                                                   const std::optional<std::string>& selectedID) {
    if (selectedID) {
        for (const auto& input : inputs) {
            if (input.id == *selectedID) return input.name;
        }
    }
    return defaultInputLabel();
}

std::string CaptureScreenText::noMicrophonesLine(bool soundServerUnreachable) {
    // This desktop has no microphone permission: what stands between the app and a microphone is the sound server.
    if (soundServerUnreachable)
        return "The sound server is not reachable, so no microphones can be listed. Once it runs, choose Look for "
               "microphones again.";
    return "No microphones reported. Plug one in, then choose Look for microphones again.";
}

CaptureScreenText::Banners CaptureScreenText::banners(CaptureMode mode, bool screenAllowed, bool includeMicrophone,
                                                      MicrophoneAuthorisation microphone) {
    Banners b;
    b.screen = mode == CaptureMode::systemAudio && !screenAllowed;
    // includeMicrophone counts only for systemAudio; microphoneOnly uses the microphone whatever
    // it says. With systemAudio, no screen permission and includeMicrophone false, only the screen
    // banner shows.
    const bool usesMicrophone =
        mode == CaptureMode::microphoneOnly || (mode == CaptureMode::systemAudio && includeMicrophone);
    b.microphone = usesMicrophone && microphone != MicrophoneAuthorisation::authorised;
    return b;
}

// The default name gets the article just as an empty one does. The comparison is exact, so a
// different spelling or case counts as the card's own name.
std::string CaptureScreenText::cardPhrase(const std::string& cardName) {
    return cardName.empty() || cardName == defaultCardName ? "the " + std::string(defaultCardName) : cardName;
}

std::string CaptureScreenText::cardLine(const std::string& cardName, bool everythingCopied) {
    if (everythingCopied)
        return "Every recording on " + cardPhrase(cardName) + " is already in the library, so there is nothing to copy.";
    return "Copies the first recording on " + cardPhrase(cardName) + " into the library, where its notes are written.";
}

// Speaks of the first recording alone, so it stays true while later ones on the card are not yet
// copied.
std::string CaptureScreenText::nothingNewOnCard(const std::string& cardName) {
    return "The first recording on " + cardPhrase(cardName) + " is already in the library, so it was not copied again.";
}

} // namespace nembit
