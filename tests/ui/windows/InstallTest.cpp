// The app installed into a prefix of its own, as a user installs it: the files the desktop reads pass
// the desktop's own validators, and the installed binary opens its window with its fonts and its icon.
#include "support/AppStart.h"
#include "support/QtTestApp.h"
#include "support/TempDir.h"
#include "ui/app/DesktopIdentity.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

namespace nembit {
namespace {

namespace fs = std::filesystem;

// A status of 0 means a normal exit with code 0; the -1 it starts with stays when the program ran
// out of time or crashed, so neither can pass for success.
struct Ran {
    int status = -1;
    std::string output;
};

Ran run(const QString& program, const QStringList& arguments) {
    QProcess process;
    // Error output is merged into standard output, so the one readAll below also returns what a
    // validator or the installer wrote as errors.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Ran ran;
    if (!process.waitForFinished(120000)) {
        process.kill();
        // Waits for the killed child to end, so that process is not destroyed while it still runs.
        process.waitForFinished();
        ran.output = "did not end within two minutes";
        return ran;
    }
    ran.output = process.readAll().toStdString();
    // exitCode means something only after a normal exit, so a crash is reported as -1.
    ran.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return ran;
}

// The installed prefix, made once for the program: installing copies the built files, nothing is built.
const fs::path& installedPrefix() {
    // Both statics are set up on the first call, prefix first because the install command takes
    // its path. Later calls reuse the same tree.
    static test::TempDir prefix;
    static const Ran installed = run(QStringLiteral(NEMBIT_CMAKE),
                                     {QStringLiteral("--install"), QStringLiteral(NEMBIT_TEST_BUILD_DIR),
                                      QStringLiteral("--prefix"), QString::fromStdString(prefix.path().string())});
    // Not part of the static set-up, so it is checked again on each call: a failed install fails
    // every test of the fixture, with the installer's output, and not just the first one.
    EXPECT_EQ(installed.status, 0) << installed.output;
    return prefix.path();
}

std::string id() { return DesktopIdentity::id; }

// The keys of a desktop entry's main group.
std::map<std::string, std::string> entryKeys(const fs::path& file) {
    // Group headers are not looked at. emplace keeps the first value of a repeated key, so the
    // main group wins as long as it comes first in the file. A line is split at its first equals
    // sign: "Exec=a=b" gives the key "Exec" and the value "a=b".
    std::map<std::string, std::string> keys;
    std::istringstream lines(test::readFile(file));
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) keys.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
    return keys;
}

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override { test::qtTestApp(); }
    // Initialised while the fixture is constructed, so the install has run before SetUp and the
    // test body.
    const fs::path& prefix = installedPrefix();
    fs::path entry() const { return prefix / "share/applications" / (id() + ".desktop"); }
    fs::path metainfo() const { return prefix / "share/metainfo" / (id() + ".metainfo.xml"); }
};

TEST_F(InstallTest, TheDesktopsValidatorsPassTheInstalledFiles) {
    const struct Validator {
        const char* program;
        QStringList arguments;
    } validators[] = {
        {"desktop-file-validate", {QString::fromStdString(entry().string())}},
        {"appstreamcli", {QStringLiteral("validate"), QStringLiteral("--no-net"), QString::fromStdString(metainfo().string())}},
        // The entry, the metainfo and the icon as one installed tree.
        {"appstreamcli", {QStringLiteral("validate-tree"), QStringLiteral("--no-net"), QString::fromStdString(prefix.string())}},
    };
    for (const Validator& v : validators) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(v.program));
        // A missing validator fails the test and ends it here, rather than being skipped.
        ASSERT_FALSE(program.isEmpty()) << v.program << " is not installed; scripts/setup.sh installs it";
        const Ran ran = run(program, v.arguments);
        // Printed on success too, so that remarks which do not change the exit status can still be
        // read.
        std::cout << "$ " << v.program << ' ' << v.arguments.join(QLatin1Char(' ')).toStdString() << '\n'
                  << ran.output << std::flush;
        EXPECT_EQ(ran.status, 0) << v.program << ": " << ran.output;
    }
}

TEST_F(InstallTest, OneIdNamesTheEntryTheMetainfoTheIconAndTheAppsWindows) {
    const auto keys = entryKeys(entry());
    // The count check makes a missing key compare as an empty string, where at alone would throw.
    // The value must be the bare absolute path, with no arguments after it.
    EXPECT_EQ(keys.count("Exec") ? keys.at("Exec") : "", (prefix / "bin/nembit").string()) << "starts what was installed";
    EXPECT_EQ(keys.count("Icon") ? keys.at("Icon") : "", id());
    EXPECT_TRUE(fs::exists(prefix / "share/icons/hicolor/scalable/apps" / (id() + ".svg")));
    for (const char* tray : {"-tray.svg", "-tray-recording.svg"})
        EXPECT_TRUE(fs::exists(prefix / "share/icons/hicolor/scalable/status" / (id() + tray))) << tray;
    const std::string xml = test::readFile(metainfo());
    EXPECT_NE(xml.find("<id>" + id() + "</id>"), std::string::npos);
    EXPECT_NE(xml.find("<launchable type=\"desktop-id\">" + id() + ".desktop</launchable>"), std::string::npos);
    // A Wayland compositor finds the launcher by the name the app gives.
    DesktopIdentity::apply();
    EXPECT_EQ(QGuiApplication::desktopFileName().toStdString() + ".desktop", entry().filename().string());
    // So does the notification server, and it shows the app's icon with each notice.
    const FreedesktopNotifier::Sender sender = DesktopIdentity::notificationSender();
    EXPECT_EQ(sender.desktopEntry.toStdString() + ".desktop", entry().filename().string());
    // Either form will do: an icon name for the server to look up, or an image with a width above
    // zero.
    EXPECT_TRUE(!sender.iconName.isEmpty() || sender.icon.width > 0) << "a notice without the app's icon";
}

// The 0 asks the server to create an unknown name, so XCB_NONE comes back only when the request
// itself fails. The caller of xcb owns each reply, hence the free.
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_NONE);
    std::free(reply);
    return found;
}

// A window property's bytes; none when it is not set.
std::optional<std::string> property(xcb_connection_t* connection, xcb_window_t window, const char* name) {
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, window, atom(connection, name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    std::optional<std::string> value;
    // A property that is set but empty gives an empty string, which differs from the nullopt of
    // one that is not set.
    if (reply && reply->type != XCB_NONE) {
        const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply));
        value.emplace(bytes, std::size_t(xcb_get_property_value_length(reply)));
    }
    std::free(reply);
    return value;
}

// The window on screen that process `pid` shows, if any.
std::optional<xcb_window_t> shownWindowOf(xcb_connection_t* connection, qint64 pid) {
    // Only the direct children of the first screen's root are searched; a window that a window
    // manager has put inside a frame of its own is not reached.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr);
    if (!tree) return std::nullopt;
    std::optional<xcb_window_t> found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        const auto owner = property(connection, children[i], "_NET_WM_PID");
        // The process id is one 32-bit value. The size is tested before the bytes are read as a
        // number, so the order of these conditions matters.
        if (!owner || owner->size() != 4 || *reinterpret_cast<const std::uint32_t*>(owner->data()) != pid) continue;
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]), nullptr);
        // A window can carry the process id before it is mapped; only a viewable one counts as
        // shown.
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) found = children[i];
        std::free(attributes);
    }
    // children points into this reply, so it is freed only after the loop; found holds a copy of
    // the window's id.
    std::free(tree);
    return found;
}

TEST_F(InstallTest, TheInstalledAppOpensItsWindowWithItsFontsAndItsIcon) {
    // The interface is null unless Qt runs on its X11 platform.
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr) << "run the tests under scripts/with-services.sh, which gives them a display";
    xcb_connection_t* connection = x11->connection();
    // Declared before app, so it is destroyed after it and the directory object outlives the
    // running program.
    const test::TempDir home;
    test::AppStart app(home.path(), QString::fromStdString((prefix / "bin/nembit").string()));
    ASSERT_TRUE(app.isUp()) << app.output().toStdString();
    std::optional<xcb_window_t> window;
    // The condition stores what it finds, so window holds a value for the rest of the test once
    // this passes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (window = shownWindowOf(connection, app.pid())).has_value(); }, 30000))
        << "no window of the installed app came up";
    EXPECT_FALSE(app.output().contains(QStringLiteral("serif could not be loaded"))) << app.output().toStdString();
    // The taskbar and the window's title bar show the app's own icon, not the window manager's.
    const auto icon = property(connection, *window, "_NET_WM_ICON");
    ASSERT_TRUE(icon.has_value()) << "the window has no icon";
    // The icon data starts with its width and height, 4 bytes each, so only more than 8 bytes
    // means there are pixels.
    EXPECT_GT(icon->size(), 8u);
    // On X11 the launcher is tied to the window by its class.
    const auto windowClass = property(connection, *window, "WM_CLASS");
    ASSERT_TRUE(windowClass.has_value());
    // WM_CLASS holds two strings, each ended by a zero byte: the instance, then the class. From
    // "a\0B\0" this takes "B\0", and c_str below drops the last zero byte, leaving "B" to compare.
    const std::string className = windowClass->substr(windowClass->find('\0') + 1);
    EXPECT_EQ(className.c_str(), entryKeys(entry()).at("StartupWMClass"));
}

} // namespace
} // namespace nembit
