#include "wiring/ProductionAccount.h"

#include "account/AccountManager.h"
#include "account/CalendarManager.h"
#include "account/ConnectionsManager.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "platform/calendar/VdirCalendarStore.h"

namespace nembit {

void installProductionAccount(TeamsWebhookDispatcher& teams) {
    ConnectionsManager::installTeamsDispatcher(&teams);
    CalendarManager::installShared([] {
        static VdirCalendarStore store(
            UserDefaults::standard().string("calendar.folder").value_or(VdirCalendarStore::defaultRoot().string()));
        return CalendarManager::Dependencies{store,
                                             [] { return ConnectionsManager::shared().connectedCalendars(); },
                                             Clock::system(), Executor::background(), ""};
    });
    // A session kept from the last run is checked with the service; a refused one ends here.
    AccountManager::shared().refreshProfile();
}

} // namespace nembit
