#include "base/AppPaths.h"

#include <cstdlib>

namespace nembit {

namespace fs = std::filesystem;

namespace {
fs::path fromEnv(const char* var, const char* fallbackUnderHome) {
    if (const char* v = std::getenv(var); v && *v && fs::path(v).is_absolute()) return v;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / fallbackUnderHome;
}
} // namespace

AppPaths::AppPaths(fs::path dataRoot, fs::path configRoot)
    : dataRoot_(std::move(dataRoot)), configRoot_(std::move(configRoot)) {}

AppPaths AppPaths::underRoot(const fs::path& root) { return AppPaths(root / "data", root / "config"); }

AppPaths& AppPaths::shared() {
    static AppPaths paths(fromEnv("XDG_DATA_HOME", ".local/share") / "nembit",
                          fromEnv("XDG_CONFIG_HOME", ".config") / "nembit");
    return paths;
}

fs::path AppPaths::temporary() const {
    std::error_code ec;
    auto t = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : t;
}

} // namespace nembit
