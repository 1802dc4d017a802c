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

struct Banners {
    bool screen = false;
    bool microphone = false;
};
// Which permission banners show: the screen one only for app audio, the
// microphone one whenever the recording would use the microphone.
Banners banners(CaptureMode mode, bool screenAllowed, bool includeMicrophone, MicrophoneAuthorisation microphone);

} // namespace CaptureScreenText

} // namespace nembit
