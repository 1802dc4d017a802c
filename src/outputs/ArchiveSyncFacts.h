#pragma once

#include "platform/crypto/SecretBytes.h"

#include <optional>
#include <set>
#include <string>

namespace nembit {

class Uuid;

// What the archive needs to know from sync, which lives above it: the library
// key that seals the audio, whether the user has still to say whose library
// this is, the recordings sync keeps out, and the list of archived audio the
// service expired. The sync account provides it and the app's wiring installs
// it; until then nothing is known (no key, no question, nothing kept out).
// Main thread.
class ArchiveSyncFacts {
public:
    virtual ~ArchiveSyncFacts() = default;

    // The signed-in user's 32-byte library key, or nothing.
    virtual std::optional<SecretBytes> storedLibraryKey() const = 0;
    // While true, nothing is archived.
    virtual bool libraryQuestionOpen() const = 0;
    // Ids, canonical and lower-case, of the recordings sync keeps out.
    virtual std::set<std::string> excludedIds() const = 0;
    // Takes a recording off the list of archived audio the service expired,
    // after a confirmed upload.
    virtual void clearExpired(const Uuid& recordingId) = 0;

    static ArchiveSyncFacts& installed();
    // Null puts back the facts that know nothing.
    static void install(ArchiveSyncFacts* facts);
};

} // namespace nembit
