#include "wiring/ProductionNotes.h"

#include "app/AppSettings.h"
#include "base/Executor.h"
#include "transcription/OnDeviceSpeechEngine.h"
#include "wiring/OnDeviceTranscriptionNotes.h"

namespace nembit {

NoteGenerator& productionNotes() {
    static OnDeviceTranscriptionNotes notes(OnDeviceSpeechEngine::shared(), AppSettings::shared(), Executor::background());
    return notes;
}

} // namespace nembit
