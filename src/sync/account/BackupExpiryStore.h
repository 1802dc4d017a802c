#pragma once

#include <string_view>

namespace nembit {

class Uuid;
class UserDefaults;

// The recordings whose archived audio the service has expired, by lower-case
// id, stored as one sorted list without repeats. A value that is no list of
// strings reads as an empty list.
class BackupExpiryStore {
public:
    static constexpr std::string_view defaultsKey = "nembit.backup.expiredAudio.v1";

    static bool contains(const UserDefaults& defaults, const Uuid& recordingId);
    // Writes the list back even when the id was there already.
    static void markExpired(UserDefaults& defaults, const Uuid& recordingId);
    // Takes the id off the list and writes the rest back; writes nothing when it is not there.
    static void forget(UserDefaults& defaults, const Uuid& recordingId);
};

} // namespace nembit
