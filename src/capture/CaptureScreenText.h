#pragma once

#include "platform/audio/CapturePermissions.h"
#include "app/TranscriptionEngineMode.h"

#include <optional>
#include <string>
#include <vector>

namespace nembit {

enum class CaptureMode;
struct MicInput;

// What the "Record a meeting" screen says, worked out without a window.
namespace CaptureScreenText {

// The heading's sentence for the engine that will really transcribe.
std::string transcriptionSentence(TranscriptionEngineMode effective);
// The engine setting's mode; a stored value that names none is on-device.
TranscriptionEngineMode chosenMode(const std::string& storedEngine);

// The microphone menu's label: the chosen input's name, else the default.
std::string microphoneMenuLabel(const std::vector<MicInput>& inputs, const std::optional<std::string>& selectedID);
std::string defaultInputLabel();
std::string useDefaultInputItem();
// The line under the microphone menu when it lists none: why, and what to do.
std::string noMicrophonesLine(bool soundServerUnreachable);

struct Banners {
    bool screen = false;
    bool microphone = false;
};
// Which permission banners show: the screen one only for app audio, the
// microphone one whenever the recording would use the microphone.
Banners banners(CaptureMode mode, bool screenAllowed, bool includeMicrophone, MicrophoneAuthorisation microphone);

// The card's name when it has none of its own.
inline constexpr const char* defaultCardName = "Pocket card";
// How a sentence names the card: "the Pocket card", or its own name ("Office card").
std::string cardPhrase(const std::string& cardName);
// What "Copy from card" will do: copy the card's first recording, or, once
// every recording listed on the card is in the library, nothing.
std::string cardLine(const std::string& cardName, bool everythingCopied);
// What a copy did when the card's first recording was in the library already.
std::string nothingNewOnCard(const std::string& cardName);

} // namespace CaptureScreenText

} // namespace nembit
