/*
 * Links the settings store to a SaveRetry: outcomes reported by the store are posted to the main
 * executor and passed on there, and a due retry calls the store's saveAgain(). The store must
 * outlive this object, which uses it until its destructor ends.
 */
#include "base/SettingsFileRetry.h"

#include "base/Executor.h"
#include "base/UserDefaults.h"

namespace nembit {

SettingsFileRetry::SettingsFileRetry(UserDefaults& defaults, Clock& clock, Executor& main)
    : defaults_(defaults),
      retry_(clock, {"Your settings", "your settings and templates are kept", "them"}, "UserDefaults",
             [this] { defaults_.saveAgain(); }) {
    defaults_.observeSaves([&main, alive = std::weak_ptr<bool>(alive_), this](const std::optional<SaveFailure>& failure) {
        main.post([alive, this, failure] {
            // The posted task may run after this object is gone, so `this` is touched only while
            // `alive_` still exists.
            if (!alive.lock()) return;
            if (failure) retry_.failed(*failure);
            else retry_.succeeded();
        });
    });
    // A write that failed before anyone listened is tried again too.
    if (auto failure = defaults_.lastSaveFailure()) retry_.failed(std::move(*failure));
}

SettingsFileRetry::~SettingsFileRetry() { defaults_.observeSaves({}); }

} // namespace nembit
