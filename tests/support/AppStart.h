#pragma once

// The app's own program (NEMBIT_APP, defined by the test programs that start it, or one given),
// started as a user starts it over private data folders.
#include "base/AppPaths.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <utility>

#include <signal.h>

namespace nembit::test {

// The app's folders as a start over `home` sees them.
inline AppPaths appPathsUnder(const std::filesystem::path& home) {
    return AppPaths(home / "data" / "nembit", home / "config" / "nembit");
}

// One start of the app over the data folders under `home`. Nothing it might send leaves this computer:
// every request goes to a closed port on 127.0.0.1. Whatever is still running at the end is asked to
// quit, then killed.
class AppStart {
public:
    // `changes` are set in its environment over those above; `inChild` runs in the child process before the app
    // starts in it (QProcess::setChildProcessModifier).
#ifdef NEMBIT_APP
    explicit AppStart(const std::filesystem::path& home, const QProcessEnvironment& changes = {},
                      std::function<void()> inChild = {})
        : AppStart(home, QStringLiteral(NEMBIT_APP), changes, std::move(inChild)) {}
#endif
    AppStart(const std::filesystem::path& home, const QString& program, const QProcessEnvironment& changes = {},
             std::function<void()> inChild = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto& [variable, folder] : {std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CONFIG_HOME", "config"},
                                              std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"XDG_STATE_HOME", "state"}})
            environment.insert(QString::fromUtf8(variable), QString::fromStdString((home / folder).string()));
        for (const QString& variable : changes.keys()) environment.insert(variable, changes.value(variable));
        if (inChild) process_.setChildProcessModifier(std::move(inChild));
        for (const char* proxy : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"})
            environment.insert(QString::fromUtf8(proxy), QStringLiteral("http://127.0.0.1:9"));
        environment.remove(QStringLiteral("no_proxy"));
        environment.remove(QStringLiteral("NO_PROXY"));
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(program, {});
    }
    ~AppStart() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(30000)) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    AppStart(const AppStart&) = delete;
    AppStart& operator=(const AppStart&) = delete;

    // Whether the app has written `text`, waiting for it at most `bound`.
    bool says(const QString& text, std::chrono::milliseconds bound = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            output_ += QString::fromUtf8(process_.readAll());
            if (output_.contains(text)) return true;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= std::chrono::milliseconds(0) || process_.state() == QProcess::NotRunning) return false;
            process_.waitForReadyRead(int(left.count()));
        }
    }
    // Its window is up; it has the data folders from before that.
    bool isUp() { return says(QStringLiteral("[nembit] build ")); }
    // Whether it has ended, waiting for it at most `bound`; what it wrote meanwhile is kept.
    bool ends(std::chrono::milliseconds bound = std::chrono::seconds(60)) {
        const bool ended = process_.state() == QProcess::NotRunning || process_.waitForFinished(int(bound.count()));
        output_ += QString::fromUtf8(process_.readAll());
        return ended;
    }
    bool isRunning() const { return process_.state() == QProcess::Running; }
    qint64 pid() const { return process_.processId(); }
    int exitCode() const { return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1; }
    // As a logout or Ctrl+C asks it to.
    void quit() { process_.terminate(); }
    void killHard() { ::kill(pid_t(process_.processId()), SIGKILL); }
    const QString& output() const { return output_; }

private:
    QProcess process_;
    QString output_;
};

} // namespace nembit::test
