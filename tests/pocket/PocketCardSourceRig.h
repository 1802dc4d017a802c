/*
 * Puts a PocketHardwareAudioProvider on top of the link rig, with a recording store, a queue fed
 * by scripted transcription and a simulated Wi-Fi port on loopback. A test calls makeSource before
 * card, because card hands over the port held at that moment, which is null until then. runEnded
 * then serves as the condition to pump on.
 */
#pragma once

#include "pocket/PocketLinkRig.h"
#include "base/AppPaths.h"
#include "library/DefaultsTranscriptionQueueLedger.h"
#include "library/RecordingStore.h"
#include "pocket/transfer/PocketHardwareAudioProvider.h"
#include "support/ScriptedTranscriptionWork.h"
#include "pocket/sim/SimulatedWiFiPort.h"
#include "transcription/TranscriptionQueue.h"

#include <map>
#include <mutex>

namespace nembit::test {

// Card audio of a given length, made once per length.
inline const std::string& cardAudio(double silentSeconds) {
    // References into a std::map survive later inserts, so the returned string stays valid after
    // the lock is released.
    static std::mutex mutex;
    static std::map<double, std::string> made;
    std::lock_guard lock(mutex);
    auto found = made.find(silentSeconds);
    if (found == made.end()) found = made.emplace(silentSeconds, cardAudioFixture("Notes from the card", silentSeconds)).first;
    return found->second;
}

class PocketCardSourceRig : public PocketLinkRig {
protected:
    AppPaths paths = AppPaths::underRoot(dir.path() / "library");
    DefaultsTranscriptionQueueLedger ledger{defaults};
    ScriptedTranscriptionWork script;
    TranscriptionQueue queue{ledger, script.work(), script.modelWait(), clock};
    std::unique_ptr<RecordingStore> store;
    std::shared_ptr<SimulatedWiFiPort> port;
    // Read through a callback at each use, so a test may change it after makeSource;
    // localNetworkAllowed is copied and must be set before.
    bool deleteAfterTransfer = true;
    std::unique_ptr<PocketHardwareAudioProvider> source;
    std::function<bool()> localNetworkAllowed;

    void SetUp() override {
        PocketLinkRig::SetUp();
        store = std::make_unique<RecordingStore>(paths, clock, defaults);
    }
    void TearDown() override {
        // Workers finish before the source goes, and the source goes before the base class
        // destroys the link it was given.
        pump([this] { return workers.busy() == 0; }, 120);
        source.reset();
        mainQueue.drain();
        PocketLinkRig::TearDown();
    }
    void makeSource(SimulatedWiFiPortOptions portOptions = {}) {
        port = std::make_shared<SimulatedWiFiPort>(portOptions);
        PocketWiFiEndpoint endpoint;
        endpoint.host = "127.0.0.1";
        endpoint.port = port->port();
        endpoint.localNetworkAllowed = localNetworkAllowed;
        source = std::make_unique<PocketHardwareAudioProvider>(PocketHardwareAudioProviderDeps{
            *link, mainQueue, workers, clock, defaults, *store, queue, paths.temporary(), paths.recordings(), reports(),
            endpoint, [this] { return deleteAfterTransfer; }, [] { return std::string("Meeting"); }});
        mainQueue.drain();
    }
    std::shared_ptr<SimulatedCard> card(SimulatedCardOptions options = {}) {
        auto c = pairedCard(options);
        c->wifiPort = port;
        return c;
    }
    // An idle source looks the same before and after a run, so the log line proves that one began.
    bool runEnded() {
        return workers.busy() == 0 && !source->isAutoSyncing() && log().find("starting sync") != std::string::npos;
    }
};

} // namespace nembit::test
