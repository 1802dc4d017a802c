#pragma once

namespace nembit {

class LLMSummaryEngine;
class NoteGenerator;

// The note pipeline the app's recordings, imports and queue go through.
NoteGenerator& productionNotes();
// The summary engine of the pipeline, for re-summary with another template.
LLMSummaryEngine& productionSummaryEngine();

} // namespace nembit
