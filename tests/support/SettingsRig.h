#pragma once

#include "account/AccountManager.h"
#include "account/CalendarManager.h"
#include "account/ConnectionsManager.h"
#include "ai/AIConnectionsManager.h"
#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/Clock.h"
#include "notes/CustomSummaryTemplateStore.h"
#include "platform/calendar/VdirCalendarStore.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "settings/AIModelsModel.h"
#include "settings/MemoryImportModel.h"
#include "settings/NotesSettingsModel.h"
#include "settings/RecordingSettingsModel.h"
#include "support/AITestRig.h"
#include "support/FakeCaptureServices.h"
#include "support/FakeTranscriptionAccess.h"
#include "support/TempDir.h"
#include "transcription/CloudSTTEngine.h"
#include "transcription/OnDeviceSpeechEngine.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace nembit::test {

// The objects the settings pages work on, over the AI stand-ins on 127.0.0.1,
// a keyring of the test's choosing, a temporary Documents folder and a manual
// main queue: what the settings window's tests and bench build their pages from.
struct SettingsRig {
    static inline const std::string accurate{transcriptionQuality::accurateModelName};

    explicit SettingsRig(std::shared_ptr<SecretBackend> secrets = std::make_shared<MemorySecretBackend>())
        : keychain(std::move(secrets), nullptr) {}

    AIEngineRig ai;
    TempDir dir;
    KeychainStore keychain;
    FakeClock clock;
    // How often the recogniser was asked which models this computer runs.
    int modelListAsks = 0;
    AppSettings settings{ai.defaults, keychain, [this] {
                             ++modelListAsks;
                             return std::vector<std::string>{accurate};
                         },
                         clock};
    AIConnectionsManager connectionsAI{keychain, ai.defaults, ai.engine, &ai.account};
    HttpClient http{ai.peer.clientOptions()};
    FakeTranscriptionAccess access;
    CloudSTTEngine stt{{http, keychain, ai.defaults, access, nullptr, {ai.peer.baseUrl(), ai.peer.baseUrl()}}};
    OnDeviceSpeechEngine engine{{dir / "Documents", "http://127.0.0.1:9", {}, {}, nullptr}};
    FakeTeams teams;
    VdirCalendarStore calendars{dir / "calendars"};
    CalendarManager calendar{{calendars, {}, clock, ai.main, "UTC"}};
    ConnectionsManager connections{{settings, ai.defaults, teams, calendar}};
    AccountManager account{settings};
    ThreadPoolExecutor work{1};
    CustomSummaryTemplateStore templates{ai.defaults, clock};

    std::unique_ptr<RecordingSettingsModel> recording() {
        return std::make_unique<RecordingSettingsModel>(RecordingSettingsModel::Dependencies{
            settings, engine, work, ai.main, ai.consent, nullptr, [] { return false; },
            [this] { return connectionsAI.hasKey(AIProvider::openai); }, [this] { return !stt.elevenLabsKey().empty(); }});
    }
    std::unique_ptr<AIModelsModel> aiModels() {
        return std::make_unique<AIModelsModel>(
            AIModelsModel::Dependencies{connectionsAI, stt, keychain, ai.background, ai.main});
    }
    std::unique_ptr<MemoryImportModel> memoryImport() {
        return std::make_unique<MemoryImportModel>(MemoryImportModel::Dependencies{connections, ai.background, ai.main});
    }
    std::unique_ptr<NotesSettingsModel> notes() { return std::make_unique<NotesSettingsModel>(settings, templates); }
    // The accurate model on disk as a sparse file of its real size; gives its folder.
    std::filesystem::path placeAccurateModel() {
        const auto folder = *engine.modelFolderURL(accurate);
        std::filesystem::create_directories(folder);
        const auto file = folder / OnDeviceSpeechEngine::hubFiles(accurate).front();
        writeFile(file, "w");
        std::filesystem::resize_file(file, 632'000'000);
        return folder;
    }
    // A key for every provider and for ElevenLabs.
    void storeFourKeys() {
        for (AIProvider provider : aiProvider::allCases)
            connectionsAI.setKey("key-" + std::string(aiProvider::rawValue(provider)), provider);
        stt.setElevenLabsKey("el-1");
    }
};

} // namespace nembit::test
