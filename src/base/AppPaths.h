#pragma once

#include <filesystem>
#include <functional>

namespace nembit {

// Where the app keeps its files. The macOS folders map to XDG ones:
// Documents -> $XDG_DATA_HOME/nembit/Documents, Application Support ->
// $XDG_DATA_HOME/nembit/Application Support, user defaults ->
// $XDG_CONFIG_HOME/nembit. Tests pass a temporary root.
class AppPaths {
public:
    AppPaths(std::filesystem::path dataRoot, std::filesystem::path configRoot);
    // Both roots under one folder: <root>/data and <root>/config.
    static AppPaths underRoot(const std::filesystem::path& root);
    // The user's folders from the XDG variables (set once; tests never touch it).
    // Throws nembit::Error when they cannot be told (see fromEnvironment).
    static AppPaths& shared();
    // The folders from the environment `variable` reads. With neither a home
    // folder nor the XDG variable for a root there is no safe place for the
    // user's notes: throws nembit::Error with kNoHomeSentence.
    static AppPaths fromEnvironment(const std::function<const char*(const char*)>& variable);
    static constexpr const char* kNoHomeSentence =
        "Nembit cannot tell where to keep your notes: neither HOME nor XDG_DATA_HOME is set. Set one and start "
        "Nembit again.";

    // The one step at start, before any store reads its file: makes both
    // roots private folders, takes the group's and others' rights from what
    // an older version left readable, and removes the temporary files of
    // saves that were cut short. `nowUnixSeconds` tells stale ones apart.
    void prepareAtStart(double nowUnixSeconds) const;

    const std::filesystem::path& dataRoot() const { return dataRoot_; }
    const std::filesystem::path& configRoot() const { return configRoot_; }
    std::filesystem::path documents() const { return dataRoot_ / "Documents"; }
    std::filesystem::path applicationSupport() const { return dataRoot_ / "Application Support"; }
    std::filesystem::path recordings() const { return documents() / "Recordings"; }
    std::filesystem::path dictations() const { return documents() / "Dictations"; }
    std::filesystem::path attachments() const { return documents() / "Attachments"; }
    std::filesystem::path userDefaultsFile() const { return configRoot_ / "user-defaults.json"; }
    // The app's own temporary folder, private and on the library's file
    // system, so a finished copy moves into the library by a rename.
    std::filesystem::path temporary() const;

private:
    std::filesystem::path dataRoot_;
    std::filesystem::path configRoot_;
};

} // namespace nembit
