#include "wiring/ProductionNotes.h"

#include "account/AccountManager.h"
#include "account/ConnectionsManager.h"
#include "ai/AIChatEngine.h"
#include "ai/AIConnectionsManager.h"
#include "ai/AIConsent.h"
#include "app/AppSettings.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "library/ClientFolderStore.h"
#include "library/RecordingStore.h"
#include "notes/CustomSummaryTemplateStore.h"
#include "notes/LLMSummaryEngine.h"
#include "notes/NotePipeline.h"
#include "notes/TranslationEngine.h"
#include "transcription/OnDeviceSpeechEngine.h"

namespace nembit {

LLMSummaryEngine& productionSummaryEngine() {
    static LLMSummaryEngine engine({AIChatEngine::shared(), [] { return AccountManager::shared().isSignedIn(); },
                                    [] { return CustomSummaryTemplateStore::loadAllAsTemplates(UserDefaults::standard()); }});
    return engine;
}

TranslationEngine& productionTranslation() {
    static TranslationEngine engine(AIChatEngine::shared(), AIConnectionsManager::shared());
    return engine;
}

NoteGenerator& productionNotes() {
    static NotePipeline notes({
        AppSettings::shared(),
        ClientFolderStore::shared(),
        AIConsent::shared(),
        AIConnectionsManager::shared(),
        productionSummaryEngine(),
        Executor::background(),
        [](const std::filesystem::path& audio, const std::vector<std::string>& vocabulary, const std::string& locale,
           const SpokenLanguage& language, bool diarise, TranscriptionQuality quality,
           const std::function<void(double)>& onDownload) {
            return OnDeviceSpeechEngine::shared().transcribeWithSpeakers(audio, vocabulary, locale, language, diarise,
                                                                          quality, onDownload);
        },
        // The cloud speech engines join here once they are in this build; until then every cloud
        // mode counts as unavailable and recordings are transcribed on this computer.
        nullptr,
        [] { return AccountManager::shared().isSignedIn(); },
        [] { return ConnectionsManager::shared().importedMemoryProfile(); },
        [](const std::filesystem::path& audio) -> std::optional<std::string> {
            for (const auto& r : RecordingStore::shared().recordings())
                if (r.localAudioURL == audio) return r.title;
            return std::nullopt;
        },
    });
    return notes;
}

} // namespace nembit
