#pragma once

#include "account/CalendarManager.h"
#include "account/ConnectionsManager.h"
#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "platform/calendar/VdirCalendarStore.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/FakeCaptureServices.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include <memory>

namespace nembit::test {

// A connections manager over in-memory settings, a Teams fake and a calendar
// folder in a temporary directory, answering on a manual main executor.
struct ConnectionsRig {
    ManualMain main;
    TempDir dir;
    FakeClock clock;
    UserDefaults defaults{""};
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), nullptr};
    AppSettings settings{defaults, keychain, {}, clock};
    FakeTeams teams;
    VdirCalendarStore store{dir.path()};
    CalendarManager calendar{{store, {}, clock, main.executor(), "UTC"}};
    ConnectionsManager connections{{settings, defaults, teams, calendar}};
};

} // namespace nembit::test
