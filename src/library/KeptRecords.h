#pragma once

#include "library/AudioRecordingSession.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace nembit {

class AppPaths;

// Records the library's index could not take before the app ended, kept in
// small files where the next start finds them: beside the record's audio
// (".<audio name>.unsaved.json", hidden, so the Recordings folder's listing
// passes it by), or, when that cannot be written, in the app's settings
// folder ("Unsaved recordings/<id>.json"). Each holds the record as the
// index writes it. Blocking; any thread.
class KeptRecords {
public:
    struct Kept {
        AudioRecordingSession record;
        // Every file found for it, the one it was read from first.
        std::vector<std::filesystem::path> files;
    };

    // Writes `bytes`, the record's index encoding, to the first place that takes it; that file, or nothing
    // when none did.
    static std::optional<std::filesystem::path> keep(const AppPaths& paths, const AudioRecordingSession& record,
                                                     std::string_view bytes);
    // Every record kept, read from its newest file; a file that does not read is left as it is.
    static std::vector<Kept> read(const AppPaths& paths);
    // Where keep() may write the record, in the order it tries them.
    static std::vector<std::filesystem::path> places(const AppPaths& paths, const AudioRecordingSession& record);
};

} // namespace nembit
