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
#include "pocket/transfer/PocketHardwareAudioProvider.h"

namespace nembit {

namespace {

// The card's link and source with the threads their waiting calls run on.
// Quitting ends every wait on those threads, so the join at exit is short.
struct PocketCard {
    // Card workers block while the card answers, so they get threads of their own.
    std::unique_ptr<ThreadPoolExecutor> workers = std::make_unique<ThreadPoolExecutor>(3, "pocket.worker");
    std::unique_ptr<PocketLink> link;
    std::unique_ptr<PocketHardwareAudioProvider> source;

    ~PocketCard() {
        if (source) source->stopCardWork();
        if (link) link->stopTransfer();
        workers.reset();
        source.reset();
        if (link) PocketLink::installShared(nullptr);
        link.reset();
    }
};

PocketCard& pocketCard() {
    static PocketCard card;
    return card;
}

} // namespace

Executor& pocketCardWorkers() { return *pocketCard().workers; }

PocketHardwareAudioProvider& keepPocketCardSource(std::unique_ptr<PocketHardwareAudioProvider> source) {
    pocketCard().source = std::move(source);
    return *pocketCard().source;
}

void installProductionPocketLink() {
    const auto host = productionBleCentral();
    if (!host.central || !host.queue) return; // the link then reports Bluetooth as unsupported
    PocketCardMemory& memory = PocketCardMemory::shared();
    auto& card = pocketCard();
    card.link = std::make_unique<PocketLink>(*host.central, *host.queue, Executor::main(), *card.workers,
                                             Executor::background(), Clock::system(), memory,
                                             AppPaths::shared().documents() / "PocketReports");
    PocketLink& link = *card.link;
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
