/*
 * Sends tagged lines to an installed sink, or to standard output without one, under a mutex shared
 * with sink changes.
 */
#include "base/Log.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace nembit {

namespace {
std::mutex& logMutex() {
    static std::mutex m;
    return m;
}
LogSink& sink() {
    static LogSink s;
    return s;
}
} // namespace

void logLine(std::string_view tag, std::string_view sentence) {
    std::string line;
    line.reserve(tag.size() + sentence.size() + 3);
    line += '[';
    line += tag;
    line += "] ";
    line += sentence;
    std::lock_guard lock(logMutex());
    // The sink runs with the mutex held, so it must not call logLine or setLogSink itself.
    if (sink()) {
        sink()(line);
        return;
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

LogSink setLogSink(LogSink s) {
    std::lock_guard lock(logMutex());
    return std::exchange(sink(), std::move(s));
}

} // namespace nembit
