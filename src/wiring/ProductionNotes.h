#pragma once

namespace nembit {

class LLMSummaryEngine;
class NoteGenerator;
class TranslationEngine;

// The note pipeline the app's recordings, imports and queue go through.
NoteGenerator& productionNotes();
// The summary engine of the pipeline, for re-summary with another template.
LLMSummaryEngine& productionSummaryEngine();
// Transcript translation on the user's own key, for the transcript pane.
TranslationEngine& productionTranslation();

} // namespace nembit
