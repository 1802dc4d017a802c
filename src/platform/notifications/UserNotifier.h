#pragma once

#include <string>

namespace nembit {

// Notices to the user from the desktop's notification service. A notice with
// the identifier of an earlier one replaces it.
class UserNotifier {
public:
    virtual ~UserNotifier() = default;
    // Linux asks nothing before a notice; kept for the callers that would.
    virtual void requestAuthorization() {}
    virtual void post(const std::string& identifier, const std::string& title, const std::string& body) = 0;
};

// The app's notifier, installed by the entry; none until then.
void installProductionUserNotifier(UserNotifier* notifier);
UserNotifier* productionUserNotifier();

} // namespace nembit
