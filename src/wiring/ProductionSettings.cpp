/*
 * Builds the state behind the settings pages, a new model at each call and owned by the caller,
 * from the app's shared objects. The models that are given executors get both the background and
 * the main one. Only the recording page can be built with a part absent: its capture coordinator
 * may be null.
 */
#include "wiring/ProductionSettings.h"

#include "account/AccountManager.h"
#include "account/ConnectionsManager.h"
#include "ai/AIConnectionsManager.h"
#include "ai/AIConsent.h"
#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/Executor.h"
#include "base/Log.h"
#include "capture/CaptureCoordinator.h"
#include "settings/AIModelsModel.h"
#include "notes/CustomSummaryTemplateStore.h"
#include "settings/MemoryImportModel.h"
#include "settings/NotesSettingsModel.h"
#include "settings/RecordingSettingsModel.h"
#include "transcription/CloudSTTEngine.h"
#include "transcription/OnDeviceSpeechEngine.h"

#include <stdexcept>

namespace nembit {

std::unique_ptr<RecordingSettingsModel> ProductionSettings::recording() {
    CaptureCoordinator* coordinator = nullptr;
    // CaptureCoordinator::shared() says that no coordinator is wired in by throwing
    // std::logic_error. Catching it here leaves the pointer null, so the page still opens; an
    // exception of another type goes on to the caller.
    try {
        coordinator = &CaptureCoordinator::shared();
    } catch (const std::logic_error&) {
        logLine("nembit", "the Recording settings show no microphone: capture is not wired into this build");
    }
    // The three lambdas look up the account and the keys when they are called, not when the model
    // is built, so a later sign-in or a newly entered key counts without a new model.
    return std::make_unique<RecordingSettingsModel>(RecordingSettingsModel::Dependencies{
        AppSettings::shared(), OnDeviceSpeechEngine::shared(), Executor::background(), Executor::main(),
        AIConsent::shared(), coordinator, [] { return AccountManager::shared().isSignedIn(); },
        [] { return AIConnectionsManager::shared().hasKey(AIProvider::openai); },
        [] { return !CloudSTTEngine::shared().elevenLabsKey().empty(); }});
}

std::unique_ptr<AIModelsModel> ProductionSettings::aiModels() {
    return std::make_unique<AIModelsModel>(AIModelsModel::Dependencies{
        AIConnectionsManager::shared(), CloudSTTEngine::shared(), KeychainStore::shared(), Executor::background(),
        Executor::main()});
}

std::unique_ptr<MemoryImportModel> ProductionSettings::memoryImport() {
    return std::make_unique<MemoryImportModel>(
        MemoryImportModel::Dependencies{ConnectionsManager::shared(), Executor::background(), Executor::main()});
}

std::unique_ptr<NotesSettingsModel> ProductionSettings::notes() {
    return std::make_unique<NotesSettingsModel>(AppSettings::shared(), CustomSummaryTemplateStore::shared());
}

} // namespace nembit
