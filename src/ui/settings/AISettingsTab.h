/*
 * Declares the settings page that puts the AI key section, the consent list and the memory import
 * together. The constructor takes ownership of the two models and only borrows the other services.
 * The accessors hand out the sections it built.
 */
#pragma once

#include "ui/settings/SettingsPage.h"

#include <memory>

namespace nembit {

class AIConnectionsManager;
class AIConsent;
class AIConsentList;
class AIModelsModel;
class AIModelsSection;
class AIServiceAccount;
class MemoryImportModel;
class MemoryImportSection;
class SettingsSection;

// The AI models tab: the user's own keys, the answer remembered for each
// outside destination, and the imported assistant memory, always all three.
class AISettingsTab : public SettingsPage {
    Q_OBJECT
public:
    // The text is UTF-8 and is decoded with fromUtf8() where the section is made.
    static constexpr const char* permissionsFooter =
        "nembit asks before anything is sent to each of these for the first time. With all of them off, recordings "
        "are transcribed and summarised on this computer, and nothing is sent to an AI company.";

    AISettingsTab(std::unique_ptr<AIModelsModel> models, AIConnectionsManager& ai, AIServiceAccount* account,
                  AIConsent& consent, std::unique_ptr<MemoryImportModel> memory, QWidget* parent = nullptr);

    AIModelsSection* modelsSection() const { return models_; }
    SettingsSection* permissionsSection() const { return permissions_; }
    AIConsentList* consentList() const { return list_; }
    MemoryImportSection* memorySection() const { return memory_; }

private:
    // These pointers are set once in the constructor and don't own anything; the widgets are
    // deleted with the page through Qt's parent tree.
    AIModelsSection* models_;
    SettingsSection* permissions_;
    AIConsentList* list_;
    MemoryImportSection* memory_;
};

} // namespace nembit
