/*
 * Chooses the sentences around the archive switch from the destination, the library key and the
 * transcription engine. The caption for the on state falls back to a sync notice when the key is
 * missing. The notice for the off state embeds the clause from audioRoute, so that clause has to
 * read well in mid-sentence.
 */
#include "outputs/AudioDestinationWording.h"

#include "app/PlatformWording.h"
#include "outputs/OwnArchiveWording.h"

namespace nembit {

// Built on first use and kept, so the returned reference stays valid between calls.
const std::string& AudioDestinationWording::archiveNeedsSync() {
    static const std::string sentence =
        "Archiving to nembit needs sync on this " + std::string(PlatformWording::deviceName) +
        ", because the audio is encrypted with your sync key before it leaves. Turn it on under "
        "Settings \u203A Account \u203A Sync.";
    return sentence;
}

std::string AudioDestinationWording::archiveCaption(ArchiveDestination destination, bool hasLibraryKey) {
    // An unconfigured destination gets the same wording as the service route.
    const bool own = destination == ArchiveDestination::direct;
    if (hasLibraryKey)
        return own ? "Each new recording's audio is compressed, encrypted and copied to your own R2 bucket."
                   : "Each new recording's audio is compressed, encrypted and copied to your nembit account.";
    return own ? std::string(OwnArchiveWording::needsSyncNotice) : archiveNeedsSync();
}

std::optional<std::string> AudioDestinationWording::audioRoute(TranscriptionEngineMode mode) {
    switch (mode) {
    case TranscriptionEngineMode::openAI: return "the audio is sent to " + std::string("OpenAI") + " to transcribe";
    case TranscriptionEngineMode::elevenLabs:
        return "the audio is sent to " + std::string("ElevenLabs") + " to transcribe";
    case TranscriptionEngineMode::planElevenLabs:
        return "the audio is sent through nembit to ElevenLabs to transcribe, if you say yes to it";
    // Leaves the switch for the empty result, which archiveOffNotice takes to mean that the audio
    // stays here.
    case TranscriptionEngineMode::onDeviceWhisper: break;
    }
    return std::nullopt;
}

std::string AudioDestinationWording::archiveOffNotice(TranscriptionEngineMode mode) {
    // For openAI the notice ends "When a recording stops, the audio is sent to OpenAI to
    // transcribe."
    if (const auto route = audioRoute(mode))
        return "Off. Audio is backed up only when you back up a recording yourself. When a recording stops, " + *route +
               ".";
    return "Off. Audio stays on this " + std::string(PlatformWording::deviceName) +
           " unless you back up a recording yourself.";
}

} // namespace nembit
