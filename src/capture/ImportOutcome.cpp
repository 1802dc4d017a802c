/*
 * Boils a run's files down to one toast: a severity taken from the worst outcome, then a message
 * worded differently for one file and for several.
 */
#include "capture/ImportOutcome.h"

#include <algorithm>

namespace nembit {

Toast ImportOutcome::toast() const {
    const auto imported = static_cast<std::size_t>(
        std::count_if(files.begin(), files.end(), [](const File& f) { return f.title.has_value(); }));
    const bool troubled = std::any_of(files.begin(), files.end(), [](const File& f) { return f.problem.has_value(); });
    const bool failed = std::any_of(files.begin(), files.end(), [](const File& f) { return !f.title || f.unsaved; });
    // Failure outranks warning, so one unsaved file makes the whole toast a failure even when the
    // others came in.
    const Toast::Kind kind = failed ? Toast::Kind::failure : troubled ? Toast::Kind::warning : Toast::Kind::success;
    if (files.size() == 1) {
        const File& file = files.front();
        if (!file.title) return {"Could not import " + file.name + ". " + file.problem.value_or(""), kind};
        return {"Imported " + *file.title + "." + (file.problem ? " " + *file.problem : ""), kind};
    }
    std::string message = "Imported " + std::to_string(imported) +
                          (imported == files.size() ? "" : " of " + std::to_string(files.size())) + " files.";
    // A few by name and how many more, so the toast stays short enough to read whole.
    std::size_t troubles = 0;
    // The count goes on past the limit: with five problems, three are named and the ending says
    // "and 2 more."
    for (const File& file : files)
        if (file.problem && ++troubles <= namedProblems) message += " " + file.name + ": " + *file.problem;
    if (troubles > namedProblems) message += " … and " + std::to_string(troubles - namedProblems) + " more.";
    return {message, kind};
}

} // namespace nembit
