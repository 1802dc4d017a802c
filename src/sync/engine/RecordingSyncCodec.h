#pragma once

#include "base/Uuid.h"
#include "library/AudioRecordingSession.h"
#include "library/sync/JSONValue.h"

#include <filesystem>
#include <optional>
#include <string>

namespace nembit {

// A recording's synced value and back. Where its audio lies, how large it is
// and which attachments it has belong to this computer: they never travel,
// only the audio file's name does.
class RecordingSyncCodec {
public:
    // The record's JSON with sync dates, less the local keys, plus "audioFileName".
    // Encoding errors pass on.
    static JSONValue::Object object(const AudioRecordingSession& recording);
    // A pulled value as a record under `id`. The local keys come from `held`
    // (the copy on this computer) or, without one, a fresh place inside
    // `recordingsFolder` and size 0. Decoding errors pass on.
    static AudioRecordingSession record(JSONValue::Object object, const Uuid& id, const AudioRecordingSession* held,
                                        const std::filesystem::path& recordingsFolder);
    // `suggested` when it is a plain file name, else the id's ".wav" name.
    static std::string audioFileName(const std::optional<std::string>& suggested, const Uuid& id);
    // The bundled sample recordings stay on this computer.
    static bool staysLocal(const AudioRecordingSession& recording);
};

} // namespace nembit
