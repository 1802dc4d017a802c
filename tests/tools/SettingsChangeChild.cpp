// One change of a setting, then the process is killed at once, as a crash right after the change would end it.
// Usage:
//   nembit_settings_change_child <settings file> audioRetention|transcriptionEngine|pocketAutoDeleteAfterTransfer <value>
// A Boolean is "true" or "false". Nothing here flushes the settings: what survives is what the change made durable.

#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "platform/secrets/MemorySecretBackend.h"

#include <csignal>
#include <memory>
#include <string>
#include <vector>

using namespace nembit;

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    UserDefaults defaults{std::filesystem::path(argv[1])};
    KeychainStore keychain(std::make_shared<MemorySecretBackend>(), nullptr);
    AppSettings settings(defaults, keychain, [] { return std::vector<std::string>{}; }, Clock::system());
    const std::string setting = argv[2], value = argv[3];
    if (setting == "audioRetention") settings.setAudioRetention(value);
    else if (setting == "transcriptionEngine") settings.setTranscriptionEngine(value);
    else if (setting == "pocketAutoDeleteAfterTransfer") settings.setPocketAutoDeleteAfterTransfer(value == "true");
    else return 2;
    std::raise(SIGKILL);
    return 3;
}
