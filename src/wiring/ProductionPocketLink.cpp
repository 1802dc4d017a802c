#include "wiring/ProductionPocketLink.h"

#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "platform/ble/BleCentral.h"
#include "pocket/link/PocketCardMemory.h"
#include "pocket/link/PocketLink.h"

namespace nembit {

Executor& pocketCardWorkers() {
    // Card workers block while the card answers, so they get threads of their own.
    static ThreadPoolExecutor cardWorkers(3, "pocket.worker");
    return cardWorkers;
}

void installProductionPocketLink() {
    const auto host = productionBleCentral();
    if (!host.central || !host.queue) return; // the link then reports Bluetooth as unsupported
    PocketCardMemory& memory = PocketCardMemory::shared();
    static PocketLink link(*host.central, *host.queue, Executor::main(), pocketCardWorkers(), Executor::background(),
                           Clock::system(), memory, AppPaths::shared().documents() / "PocketReports");
    link.useSettings(PocketLinkSettings{
        [](const std::string& key) {
            if (AppSettings::shared().pocketPairingKey() != key) AppSettings::shared().setPocketPairingKey(key);
        },
        [] {
            if (!AppSettings::shared().pocketPairingKey().empty()) AppSettings::shared().setPocketPairingKey("");
        },
        [] {
            if (!AppSettings::shared().pocketDeviceNickname().empty()) AppSettings::shared().setPocketDeviceNickname("");
        },
        [] { AppSettings::shared().adoptCurrentPocketCard(); },
    });
    PocketLink::installShared(&link);
}

} // namespace nembit
