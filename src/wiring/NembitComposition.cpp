#include "wiring/NembitComposition.h"

#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "pocket/link/DefaultsRememberedPocketCards.h"
#include "transcription/OnDeviceSpeechEngine.h"
#include "wiring/ProductionAccount.h"
#include "wiring/ProductionCapture.h"
#include "wiring/ProductionQueue.h"

namespace nembit {

void installProductionServices() {
    // Before the settings first load: they choose the quality from what this computer can run.
    AppSettings::installSupportedModels([] { return OnDeviceSpeechEngine::supportedModels(); });
    // Before any store opens: private folders, and no leftovers of cut-short saves.
    AppPaths::shared().prepareAtStart(Clock::system().now().unixSeconds());
    static DefaultsRememberedPocketCards rememberedCards(UserDefaults::standard(), KeychainStore::shared(),
                                                        Clock::system());
    AppSettings::shared().useRememberedCards(&rememberedCards);
    installProductionCapture();
    installProductionAccount(productionTeams());
    installProductionQueue();
}

} // namespace nembit
