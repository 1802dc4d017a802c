#pragma once

#include <memory>

namespace nembit {

class AIModelsModel;
class MemoryImportModel;
class NotesSettingsModel;
class RecordingSettingsModel;

// The settings pages' state over the app's shared objects, made when a page
// is first shown.
struct ProductionSettings {
    static std::unique_ptr<RecordingSettingsModel> recording();
    static std::unique_ptr<AIModelsModel> aiModels();
    static std::unique_ptr<MemoryImportModel> memoryImport();
    static std::unique_ptr<NotesSettingsModel> notes();
};

} // namespace nembit
