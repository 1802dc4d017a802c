#include "ui/app/DesktopSession.h"

#include <QGuiApplication>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace nembit {

namespace {

bool isSet(const char* value) { return value && *value; }

// The platforms Qt is asked for: "-platform name" wins over QT_QPA_PLATFORM; several may be listed with ";".
std::vector<std::string> askedPlatforms(int argc, const char* const* argv,
                                        const std::function<const char*(const char*)>& variable) {
    std::string asked;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) asked = argv[i + 1];
    if (asked.empty())
        if (const char* fromEnvironment = variable("QT_QPA_PLATFORM")) asked = fromEnvironment;
    std::vector<std::string> names;
    std::string_view rest = asked;
    while (!rest.empty()) {
        const auto end = rest.find(';');
        std::string_view entry = rest.substr(0, end);
        // "offscreen:configfile=..." names "offscreen".
        names.emplace_back(entry.substr(0, entry.find(':')));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return names;
}

// The X11 and Wayland platforms draw on the desktop's display; the others (offscreen, vnc, eglfs...) need none.
bool needsDisplay(const std::string& platform) {
    return platform.empty() || platform.starts_with("xcb") || platform.starts_with("wayland");
}

struct StartGuard {
    QtMessageHandler previous = nullptr;
    std::vector<QString> held;
    bool active = false;
    // The display a platform said it could not reach, by name (none: no name was set).
    std::optional<std::optional<std::string>> unreachable;
    bool waylandAsked = false;
};

StartGuard& guard() {
    static StartGuard state;
    return state;
}

void say(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void passOn(QtMessageHandler to, QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (to) to(type, context, message);
    else std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

std::optional<std::string> variableNamed(const char* name) {
    const char* value = std::getenv(name);
    return isSet(value) ? std::optional<std::string>(value) : std::nullopt;
}

// The compositor's socket, where the Wayland client library looks for it.
std::string waylandSocket() {
    const std::string name = variableNamed("WAYLAND_DISPLAY").value_or("wayland-0");
    if (name.starts_with('/')) return name;
    return variableNamed("XDG_RUNTIME_DIR").value_or("") + "/" + name;
}

bool waylandAnswers() {
    if (isSet(std::getenv("WAYLAND_SOCKET"))) return true;
    const std::string path = waylandSocket();
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;
    const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answered;
}

// The display named in how the X11 and Wayland platforms say that the one they were given is not there; the
// Wayland one logs it with no category. None when the message says nothing of it.
std::optional<std::optional<std::string>> unreachableDisplayIn(const QString& message) {
    if (message.contains(QLatin1String("could not connect to display"), Qt::CaseInsensitive))
        return variableNamed("DISPLAY");
    if (message.contains(QLatin1String("Failed to create wl_display"), Qt::CaseInsensitive))
        return variableNamed("WAYLAND_DISPLAY").value_or("wayland-0");
    return std::nullopt;
}

void duringStart(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    StartGuard& state = guard();
    if (type == QtFatalMsg) {
        // Without its platform plugin (qt6-wayland not installed), Wayland is not even tried: its socket tells.
        if (!state.unreachable && state.waylandAsked && !waylandAnswers())
            state.unreachable = variableNamed("WAYLAND_DISPLAY").value_or("wayland-0");
        if (state.unreachable) {
            say(DesktopSession::noDisplayLine(*state.unreachable));
            std::_Exit(DesktopSession::noDisplayStatus);
        }
        // Any other failure to start (a platform plugin or a library it needs that cannot be loaded) is told in
        // Qt's own words, after what the platform said before them.
        for (const QString& text : std::exchange(state.held, {})) std::fprintf(stderr, "%s\n", qPrintable(text));
        passOn(state.previous, type, context, message);
        return;
    }
    // What is said while Qt starts is held until it is known whether the display was reached: only the
    // platforms speak then, and not all of them under their own category.
    if (!state.unreachable) state.unreachable = unreachableDisplayIn(message);
    state.held.push_back(qFormatLogMessage(type, context, message));
}

} // namespace

std::string DesktopSession::noDisplayLine(const std::optional<std::string>& display) {
    const std::string why = display ? "the display \"" + *display + "\" could not be reached"
                                    : "no display is set (DISPLAY and WAYLAND_DISPLAY are empty)";
    return "nembit needs a desktop session to show its windows, and " + why +
           ". Start it from a terminal inside the desktop.";
}

std::optional<std::string> DesktopSession::missing(int argc, const char* const* argv,
                                                   const std::function<const char*(const char*)>& variable) {
    const auto platforms = askedPlatforms(argc, argv, variable);
    for (const std::string& platform : platforms)
        if (!needsDisplay(platform)) return std::nullopt;
    if (isSet(variable("DISPLAY")) || isSet(variable("WAYLAND_DISPLAY"))) return std::nullopt;
    return noDisplayLine();
}

void DesktopSession::beforeQtStarts(int argc, const char* const* argv) {
    if (const auto line = missing(argc, argv, [](const char* name) { return std::getenv(name); })) {
        say(*line);
        std::exit(noDisplayStatus);
    }
    StartGuard& state = guard();
    state.active = true;
    for (const std::string& platform : askedPlatforms(argc, argv, [](const char* name) { return std::getenv(name); }))
        state.waylandAsked = state.waylandAsked || platform.starts_with("wayland");
    state.previous = qInstallMessageHandler(duringStart);
}

void DesktopSession::afterQtStarted() {
    StartGuard& state = guard();
    if (!state.active) return;
    state.active = false;
    qInstallMessageHandler(state.previous);
    for (const QString& text : std::exchange(state.held, {})) std::fprintf(stderr, "%s\n", qPrintable(text));
}

bool DesktopSession::canAskTheUser() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace nembit
