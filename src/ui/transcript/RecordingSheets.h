#pragma once

namespace nembit {

class RecordingDetailView;

// Fills the recording screen's template and speaker sheets with the template
// picker and speaker management, for the services the screen was given, and
// gives its transcript pane the speaker name sheet.
void installRecordingSheets(RecordingDetailView& screen);

} // namespace nembit
