#include "support/TestEnvironment.h"

#include <thread>

namespace nembit::test {

ManualMain::ManualMain() : ManualMain(own_) {}

ManualMain::ManualMain(ManualExecutor& executor) : executor_(executor) {
    Executor::setMain(&executor_);
    Executor::setMainThread(std::this_thread::get_id());
}

// What is still queued goes unrun, as when the app's main loop has stopped: by now
// the objects a late answer would use may be gone.
ManualMain::~ManualMain() { Executor::setMain(nullptr); }

LogCapture::LogCapture() {
    previous_ = setLogSink([this](const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    });
}

LogCapture::~LogCapture() { setLogSink(std::move(previous_)); }

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool LogCapture::contains(const std::string& fragment) const {
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_)
        if (l.find(fragment) != std::string::npos) return true;
    return false;
}

} // namespace nembit::test
