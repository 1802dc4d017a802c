#pragma once

#include <exception>
#include <functional>
#include <string>

namespace nembit {

struct AudioRecordingSession;
struct SummaryResult;
class LLMSummaryEngine;
class NoteGenerator;
class TranslationEngine;

// The note pipeline the app's recordings, imports and queue go through.
NoteGenerator& productionNotes();
// The summary engine of the pipeline, for re-summary with another template.
LLMSummaryEngine& productionSummaryEngine();
// Writes a recording's notes again with another template, with the app's settings, AI
// connections and summary engine; `done` runs on the main thread.
void productionResummary(const AudioRecordingSession& recording, const std::string& templateName,
                         std::function<void(SummaryResult, std::exception_ptr)> done);
// Transcript translation on the user's own key, for the transcript pane.
TranslationEngine& productionTranslation();

} // namespace nembit
