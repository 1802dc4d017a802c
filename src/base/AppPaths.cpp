/*
 * Works out the data and configuration roots and readies them at start. Each root is settled
 * separately, so one may come from its XDG variable and the other from HOME.
 */
#include "base/AppPaths.h"

#include "base/AtomicFile.h"
#include "base/Error.h"
#include "base/Log.h"

#include <cstdlib>

namespace nembit {

namespace fs = std::filesystem;

namespace {

// A temporary file younger than this may belong to a save still running in
// another copy of the app.
constexpr int kStaleSaveMinutes = 10;

fs::path root(const std::function<const char*(const char*)>& variable, const char* name,
              const char* fallbackUnderHome) {
    // An empty or relative value is passed over as if unset. With HOME=/home/u and
    // XDG_DATA_HOME=data, the data root becomes /home/u/.local/share, to which the caller adds
    // "nembit".
    if (const char* v = variable(name); v && *v && fs::path(v).is_absolute()) return v;
    const char* home = variable("HOME");
    if (!home || !*home) throw Error(AppPaths::kNoHomeSentence);
    return fs::path(home) / fallbackUnderHome;
}

} // namespace

AppPaths::AppPaths(fs::path dataRoot, fs::path configRoot)
    : dataRoot_(std::move(dataRoot)), configRoot_(std::move(configRoot)) {}

AppPaths AppPaths::underRoot(const fs::path& root) { return AppPaths(root / "data", root / "config"); }

AppPaths AppPaths::fromEnvironment(const std::function<const char*(const char*)>& variable) {
    return AppPaths(root(variable, "XDG_DATA_HOME", ".local/share") / "nembit",
                    root(variable, "XDG_CONFIG_HOME", ".config") / "nembit");
}

AppPaths& AppPaths::shared() {
    // If this throws, the static stays unset and the next call tries again.
    static AppPaths paths = fromEnvironment([](const char* name) { return std::getenv(name); });
    return paths;
}

void AppPaths::prepareAtStart(double nowUnixSeconds) const {
    for (const fs::path& folder : {dataRoot_, configRoot_}) {
        try {
            // A failure here is only logged, so the other root is still prepared.
            createPrivateFolders(folder);
        } catch (const Error& e) {
            logLine("AppPaths", e.what());
        }
        makeTreePrivate(folder);
        // Runs after the rights are tightened and logs only when something was removed.
        if (const int removed = removeStaleSaveTemporaries(folder, nowUnixSeconds, kStaleSaveMinutes))
            logLine("AppPaths", "removed " + std::to_string(removed) + " temporary files of saves cut short in " +
                                    folder.string());
    }
}

fs::path AppPaths::temporary() const { return dataRoot_ / "Temporary"; }

} // namespace nembit
