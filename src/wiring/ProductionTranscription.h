#pragma once

#include "app/TranscriptionEngineMode.h"

#include <filesystem>

namespace nembit {

class CloudTranscriptionAccess;

// Installs the cloud engines' shared factory: the ElevenLabs and OpenAI
// routes, the service route and what they read of consent, keys and the account.
void installProductionTranscription();
CloudTranscriptionAccess& productionTranscriptionAccess();
// The private folder for converted audio and upload bodies:
// $XDG_RUNTIME_DIR/nembit/transcription, else under Application Support.
std::filesystem::path transcriptionTemporaryFolder();
// Removes what an earlier run, cut short mid-upload, left in `folder`.
void removeLeftoverTranscriptionFiles(const std::filesystem::path& folder, double nowUnixSeconds);

} // namespace nembit
