/*
 * Chooses the calendar folder and hands the account side what it needs. The folder is worked out
 * from the user defaults whenever it is asked for, while the one calendar store keeps the root it
 * was last given. A change therefore writes the setting first and moves the store second.
 */
#include "wiring/ProductionAccount.h"

#include "account/AccountManager.h"
#include "account/CalendarManager.h"
#include "account/ConnectionsManager.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "platform/calendar/VdirCalendarStore.h"

#include <filesystem>

namespace nembit {

namespace {

constexpr const char* kFolderKey = "calendar.folder";

VdirCalendarStore& calendarStore() {
    static VdirCalendarStore store(productionCalendarFolder());
    return store;
}

} // namespace

std::string productionCalendarFolder() {
    // A missing key alone brings in the default root; a saved path is not checked again here.
    return UserDefaults::standard().string(kFolderKey).value_or(VdirCalendarStore::defaultRoot().string());
}

std::optional<std::string> useCalendarFolder(const std::string& folder) {
    if (folder.empty()) {
        UserDefaults::standard().remove(kFolderKey);
    } else {
        // With an error code, a path that cannot be examined counts as no folder instead of
        // throwing.
        std::error_code ec;
        const std::filesystem::path path(folder);
        if (!path.is_absolute() || !std::filesystem::is_directory(path, ec))
            return "That is not a folder on this computer.";
        UserDefaults::standard().setString(kFolderKey, folder);
    }
    // Read back through the setting, so a key removed above gives the default root here.
    calendarStore().setRoot(productionCalendarFolder());
    return std::nullopt;
}

void installProductionAccount(TeamsWebhookDispatcher& teams) {
    ConnectionsManager::installTeamsDispatcher(&teams);
    CalendarManager::installShared([] {
        return CalendarManager::Dependencies{calendarStore(),
                                             [] { return ConnectionsManager::shared().connectedCalendars(); },
                                             Clock::system(), Executor::background(), ""};
    });
    // A session kept from the last run is checked with the service; a refused one ends here.
    AccountManager::shared().refreshProfile();
}

} // namespace nembit
