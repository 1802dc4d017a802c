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
    // The platform said it could not reach the display it was given.
    bool displayUnreachable = false;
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

// How the X11 and Wayland platforms say that the display they were given is not there.
bool tellsOfAnUnreachableDisplay(const QString& message) {
    return message.contains(QLatin1String("could not connect to display"), Qt::CaseInsensitive) ||
           message.contains(QLatin1String("Failed to create wl_display"), Qt::CaseInsensitive);
}

void duringStart(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    StartGuard& state = guard();
    if (type == QtFatalMsg) {
        if (state.displayUnreachable) {
            const char* display = std::getenv("DISPLAY");
            if (!isSet(display)) display = std::getenv("WAYLAND_DISPLAY");
            say(DesktopSession::noDisplayLine(isSet(display) ? std::optional<std::string>(display) : std::nullopt));
            std::_Exit(DesktopSession::noDisplayStatus);
        }
        // Any other failure to start (a platform plugin or a library it needs that cannot be loaded) is told in
        // Qt's own words, after what the platform said before them.
        for (const QString& text : std::exchange(state.held, {})) std::fprintf(stderr, "%s\n", qPrintable(text));
        passOn(state.previous, type, context, message);
        return;
    }
    // The platform's own words about the connection are held until it is known whether it was made.
    if (context.category && std::string_view(context.category).starts_with("qt.qpa")) {
        state.displayUnreachable = state.displayUnreachable || tellsOfAnUnreachableDisplay(message);
        state.held.push_back(qFormatLogMessage(type, context, message));
        return;
    }
    passOn(state.previous, type, context, message);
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
