/*
 * Keeps one process-wide notifier pointer, atomic for use across threads; nothing here deletes it,
 * so its lifetime is the installer's concern.
 */
#include "platform/notifications/UserNotifier.h"

#include <atomic>

namespace nembit {

namespace {
std::atomic<UserNotifier*> installed{nullptr};
}

void installProductionUserNotifier(UserNotifier* notifier) { installed = notifier; }
UserNotifier* productionUserNotifier() { return installed.load(); }

} // namespace nembit
