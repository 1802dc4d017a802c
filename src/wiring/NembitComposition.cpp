#include "wiring/NembitComposition.h"

#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/Log.h"
#include "base/SaveProblems.h"
#include "base/SettingsFileRetry.h"
#include "base/UserDefaults.h"
#include "chat/LibraryChatStore.h"
#include "library/ClientFolderStore.h"
#include "library/RecordingStore.h"
#include "platform/system/ProcessHeap.h"
#include "sync/account/SyncLibraryOwner.h"
#include "sync/engine/SyncLibraryAdapter.h"
#include "pocket/link/DefaultsRememberedPocketCards.h"
#include "transcription/OnDeviceSpeechEngine.h"
#include "wiring/ProductionAccount.h"
#include "wiring/ProductionAI.h"
#include "wiring/ProductionArchive.h"
#include "wiring/ProductionCapture.h"
#include "wiring/ProductionChat.h"
#include "wiring/ProductionOutputs.h"
#include "wiring/ProductionQueue.h"
#include "wiring/ProductionSync.h"
#include "wiring/ProductionPocketLink.h"
#include "wiring/ProductionPocketTransfer.h"
#include "wiring/SimulatedPocketCard.h"
#include "wiring/ProductionTranscription.h"

namespace nembit {

namespace {

// Every save of the user's data that fails is said on the main window and tried again until it gets through.
void watchSaves() {
    SaveProblems& unsaved = SaveProblems::shared();
    unsaved.watch(RecordingStore::shared().saveRetry());
    unsaved.watch(ClientFolderStore::shared().saveRetry());
    unsaved.watch(LibraryChatStore::shared().saveRetry());
    unsaved.watch(productionSettingsSave());
    unsaved.watch(AppSettings::shared().secretRetry(), SaveProblems::LastTry::none);
    // Changes waiting to sync concern the user only once sync was set up with this library.
    unsaved.watch(productionSyncLibrary()->journalRetry(), SaveProblems::LastTry::atQuit,
                  [] { return SyncLibraryOwner::stored(UserDefaults::standard()).has_value(); });
}

} // namespace

void installProductionServices() {
    // Loads, folds and decodes fill every core at times; a key or a frame still gets one.
    Executor::letBackgroundYieldToMainThread();
    // The pool's threads then wait longer for a core, so the heap's steps, which every thread waits for, are few.
    if (!ProcessHeap::growInLargeSteps()) logLine("Nembit", "the heap kept its own growth steps");
    // Before the settings first load: they choose the quality from what this computer can run.
    AppSettings::installSupportedModels([] { return OnDeviceSpeechEngine::supportedModels(); });
    // Before any store opens: private folders, and no leftovers of cut-short saves.
    AppPaths::shared().prepareAtStart(Clock::system().now().unixSeconds());
    static DefaultsRememberedPocketCards rememberedCards(UserDefaults::standard(), KeychainStore::shared(),
                                                        Clock::system());
    AppSettings::shared().useRememberedCards(&rememberedCards);
    installProductionOutputs();
    installProductionArchive();
    installProductionTranscription();
    // Before the note pipeline first reaches the AI layer: the managed AI needs the account.
    installProductionAI();
    installProductionCapture();
    installProductionAccount(productionTeams());
    installProductionQueue();
    // The developer switch puts a simulated card where Bluetooth would be.
    if (SimulatedPocketCard::requested()) SimulatedPocketCard::install();
    installProductionPocketLink();
    installProductionPocketTransfer();
    installProductionChat();
    // After the sync layer, which opens the library's stores and its journal.
    installProductionSync();
    watchSaves();
}

void finishProductionServices() { SaveProblems::shared().retryAll(); }

SaveRetry& productionSettingsSave() {
    static SettingsFileRetry settingsFile(UserDefaults::standard(), Clock::system(), Executor::main());
    return settingsFile.saveRetry();
}

} // namespace nembit
