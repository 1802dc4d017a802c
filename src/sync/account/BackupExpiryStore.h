#pragma once

#include <string_view>

namespace nembit {

class Uuid;
class UserDefaults;

// The recordings whose archived audio the service has expired, by lower-case id.
class BackupExpiryStore {
public:
    static constexpr std::string_view defaultsKey = "nembit.backup.expiredAudio.v1";

    // Takes the id off the list and writes the rest back sorted; writes nothing when it is not there.
    static void clearExpired(UserDefaults& defaults, const Uuid& recordingId);
};

} // namespace nembit
