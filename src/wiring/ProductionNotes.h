#pragma once

namespace nembit {

class NoteGenerator;

// The note pipeline the app's recordings, imports and queue go through.
NoteGenerator& productionNotes();

} // namespace nembit
