#pragma once

#include <functional>
#include <optional>
#include <string>

namespace nembit {

// Whether the app's windows have a desktop to show on. Without one, Qt ends
// the process with an abort and advice to reinstall the application; the app
// says what is missing in one line and ends with its own status instead.
class DesktopSession {
public:
    // The exit status of a start without a desktop session (EX_UNAVAILABLE).
    static constexpr int noDisplayStatus = 69;

    // The line said when no display is there, or when `display` (its name) could not be reached.
    static std::string noDisplayLine(const std::optional<std::string>& display = std::nullopt);

    // What is missing before Qt starts: none when a display is named, or the
    // platform asked for (by "-platform" or QT_QPA_PLATFORM) needs none.
    // `variable` reads the environment.
    static std::optional<std::string> missing(int argc, const char* const* argv,
                                              const std::function<const char*(const char*)>& variable);

    // For the start of Qt's application object. Before: when `missing` finds
    // no display, says so and ends the process with `noDisplayStatus`;
    // otherwise should Qt fail to reach the display while it starts, the
    // same, with the display's name, in place of Qt's own abort. After: Qt's
    // messages go where they went before, those held meanwhile with them.
    static void beforeQtStarts(int argc, const char* const* argv);
    static void afterQtStarted();

    // Whether a window shown now has someone to answer it: not on a platform that draws nowhere
    // (offscreen, minimal), where a window waiting for an answer would wait for good.
    static bool canAskTheUser();
};

} // namespace nembit
