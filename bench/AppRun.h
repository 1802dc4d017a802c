#pragma once

// The app as its entry point builds it, in a child process of a bench: its
// own wiring (installProductionServices, NembitApp::production()) over a
// home of the bench's own, on the offscreen platform. What it costs the main
// thread is read off the event loop: each event delivery that no other
// encloses is a task the window could not repaint or take a key during.

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

namespace nembit::bench {

using Clocked = std::chrono::steady_clock;

// Points the app's folders at `home` and every request it might make at a closed port on 127.0.0.1. Before
// anything reads a path or a setting.
inline void useHome(const std::filesystem::path& home) {
    for (const auto& [variable, folder] : {std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CONFIG_HOME", "config"},
                                          std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"XDG_STATE_HOME", "state"}})
        setenv(variable, (home / folder).c_str(), 1);
    for (const char* proxy : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"})
        setenv(proxy, "http://127.0.0.1:9", 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
}

// Where the app of useHome(home) finds its data ($XDG_DATA_HOME/nembit) and its settings.
inline std::filesystem::path dataFolder(const std::filesystem::path& home) { return home / "data" / "nembit"; }
inline std::filesystem::path configFolder(const std::filesystem::path& home) { return home / "config" / "nembit"; }

// The figures a child prints on a line of their own after this mark; the app logs on the same output.
inline constexpr const char* kFiguresMark = "figures:";

// The main thread's event deliveries, timed. On a busy machine a task's time counts the turns it waited for
// a core too; its CPU time does not.
class TimedApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool timing = false;
    double longestMs = 0, longestCpuMs = 0;
    // Tasks over a frame's time, 16 ms, while timing.
    int overAFrame = 0;
    // Run after each task that painted, as its frame is out.
    std::function<void()> afterFrame;
    // The older benches' key watch: a key released on `keyTarget`, and the end of the task that painted after it.
    QObject* keyTarget = nullptr;
    std::optional<Clocked::time_point> keyDone, frameDone;

    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_ == 0) painted_ = false;
        if (event->type() == QEvent::Paint) painted_ = true;
        const bool key = receiver == keyTarget && event->type() == QEvent::KeyRelease;
        const auto start = Clocked::now();
        const double cpu = depth_ == 0 ? threadCpuMs() : 0;
        ++depth_;
        const bool result = QApplication::notify(receiver, event);
        --depth_;
        if (key && !keyDone) keyDone = Clocked::now();
        if (depth_ > 0) return result;
        const auto end = Clocked::now();
        if (timing) {
            const double wall = std::chrono::duration<double, std::milli>(end - start).count();
            longestMs = std::max(longestMs, wall);
            longestCpuMs = std::max(longestCpuMs, threadCpuMs() - cpu);
            overAFrame += wall > 16;
        }
        if (painted_) {
            if (keyDone && !frameDone) frameDone = end;
            if (afterFrame) afterFrame();
        }
        return result;
    }

    static double threadCpuMs() {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }

private:
    int depth_ = 0;
    bool painted_ = false;
};

inline TimedApplication& timedApp() { return *static_cast<TimedApplication*>(qApp); }

// Runs the loop until `done` holds or the deadline passes, waking for events as the app does.
template <typename Done>
bool runLoopUntil(Done done, Clocked::time_point deadline) {
    QTimer wake;
    wake.start(20);
    auto* dispatcher = QAbstractEventDispatcher::instance();
    while (!done()) {
        if (Clocked::now() > deadline) return false;
        dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// This bench's own program run with `arguments`, and what it printed; nothing when it failed.
inline std::optional<std::string> childOutput(const std::string& arguments) {
    FILE* out = ::popen((std::filesystem::read_symlink("/proc/self/exe").string() + " " + arguments).c_str(), "r");
    if (!out) return std::nullopt;
    std::string text;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, out)) text.append(buffer, n);
    if (::pclose(out) != 0) return std::nullopt;
    return text;
}

// The figures the child run with `arguments` printed after kFiguresMark, to be read in turn; nothing when it
// failed or printed none.
inline std::optional<std::istringstream> childFigures(const std::string& arguments) {
    const auto out = childOutput(arguments);
    const auto at = out ? out->find(kFiguresMark) : std::string::npos;
    if (at == std::string::npos) return std::nullopt;
    return std::istringstream(out->substr(at + std::char_traits<char>::length(kFiguresMark)));
}

// Five runs of one iteration each, timed by hand, with the least and the most beside the mean.
inline void fiveRuns(benchmark::internal::Benchmark* b) {
    b->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(5)
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

} // namespace nembit::bench
