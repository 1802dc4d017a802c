/*
 * Builds the card's audio source and, when there is a location source, the tracker for where the
 * card was last seen. The audio source is owned by the link wiring, which stops its work at exit;
 * only its address is registered as shared. Both steps use whatever PocketLink::shared() is at
 * that moment, so the link has to be installed first.
 */
#include "wiring/ProductionPocketTransfer.h"

#include "app/AppSettings.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "library/RecordingStore.h"
#include "pocket/link/PocketLink.h"
#include "platform/location/LocationProvider.h"
#include "platform/location/NoReverseGeocoder.h"
#include "platform/notifications/UserNotifier.h"
#include "pocket/transfer/PocketHardwareAudioProvider.h"
#include "pocket/transfer/PocketLocationTracker.h"
#include "transcription/TranscriptionQueue.h"
#include "wiring/ProductionPocketLink.h"
#include "wiring/SimulatedPocketCard.h"

namespace nembit {

// The paths are fixed when this is called, while auto-delete and the default theme are read on
// each use. A simulated card's endpoint, when there is one, takes the place of the card's own.
PocketHardwareAudioProviderDeps productionPocketTransferDeps() {
    const AppPaths& paths = AppPaths::shared();
    return PocketHardwareAudioProviderDeps{
        PocketLink::shared(),
        Executor::main(),
        pocketCardWorkers(),
        Clock::system(),
        UserDefaults::standard(),
        RecordingStore::shared(),
        TranscriptionQueue::shared(),
        paths.temporary(),
        paths.recordings(),
        paths.documents() / "PocketReports",
        SimulatedPocketCard::endpoint().value_or(PocketWiFiEndpoint::card()),
        [] { return AppSettings::shared().pocketAutoDeleteAfterTransfer(); },
        [] { return AppSettings::shared().defaultTheme(); },
    };
}

namespace {
// Returned by reference so that the install can fill it; empty until then.
std::shared_ptr<PocketLocationTracker>& installedTracker() {
    static std::shared_ptr<PocketLocationTracker> tracker;
    return tracker;
}
} // namespace

PocketLocationTracker* productionPocketLocationTracker() { return installedTracker().get(); }

void installProductionPocketTransfer() {
    // Ownership is handed over first, and the address registered is that of the kept object.
    PocketHardwareAudioProvider::installShared(
        &keepPocketCardSource(std::make_unique<PocketHardwareAudioProvider>(productionPocketTransferDeps())));
    // Where the card was last seen, when the entry installed a location source.
    if (auto* location = productionLocationProvider()) {
        // Static, so it is still there for the tracker after this function returns.
        static NoReverseGeocoder geocoder;
        installedTracker() = std::make_shared<PocketLocationTracker>(
            *location, geocoder, productionUserNotifier(), UserDefaults::standard(), Clock::system(), Executor::main());
        PocketLink::shared().useLocationSink(installedTracker());
    }
}

} // namespace nembit
