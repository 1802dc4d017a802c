#pragma once

#include "base/SaveRetry.h"

#include <memory>

namespace nembit {

class Clock;
class Executor;
class UserDefaults;

// Writes the settings file again by itself while its writes fail, for the
// list of what is not saved. The file's writer tells it from its own thread,
// through `main`. Main thread only.
class SettingsFileRetry {
public:
    SettingsFileRetry(UserDefaults& defaults, Clock& clock, Executor& main);
    ~SettingsFileRetry();
    SettingsFileRetry(const SettingsFileRetry&) = delete;
    SettingsFileRetry& operator=(const SettingsFileRetry&) = delete;

    SaveRetry& saveRetry() { return retry_; }

private:
    UserDefaults& defaults_;
    SaveRetry retry_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace nembit
