#pragma once

#include "app/Toast.h"

#include <optional>
#include <string>
#include <vector>

namespace nembit {

// What a run of audio-file imports came to, file by file, and the toast that
// tells it on whichever screen the user is.
struct ImportOutcome {
    struct File {
        std::string name;
        // The stored recording's title; none when the file was not imported.
        std::optional<std::string> title;
        // Why the file was not imported, or what went wrong after it was.
        std::optional<std::string> problem;
        // Imported, but held in memory only: the library could not be written.
        bool unsaved = false;
    };

    // How many of a run's problems its toast names; the rest it counts.
    static constexpr std::size_t namedProblems = 3;

    std::vector<File> files;

    // A success when every file came in without a problem; a warning that names the first problems when every
    // file came in and was saved; else a failure that names the first problems.
    Toast toast() const;
};

} // namespace nembit
