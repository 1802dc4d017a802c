#pragma once

#include "library/NoteGenerator.h"

namespace nembit {

struct AudioRecordingSession;

// Writing the note pipeline's outcome into its recording.
struct NoteOutcome {
    // Replaces the transcript, keeps the speaker names the user gave, and with notes fills the notes,
    // files the recording under the template and client named aloud and replaces an automatic title.
    // A failed transcription (no text, with problems) leaves a transcribed recording as it was, and
    // to-dos already ticked off stay ticked off.
    static void apply(const NoteGenerator::Outcome& outcome, AudioRecordingSession& recording);
    // Whether apply leaves `recording` as it was because its transcription failed.
    static bool keepsRecording(const NoteGenerator::Outcome& outcome, const AudioRecordingSession& recording);
    // Names of earlier turns carried to new generic labels, by overlap and then by position.
    static std::vector<SpeakerSegment> carryingOverNames(const std::optional<std::vector<SpeakerSegment>>& previous,
                                                         std::vector<SpeakerSegment> turns);
    // "Speaker 3", any case, blanks around it.
    static bool isGenericLabel(std::string_view name);
    // The first characters of the first and last words, else the first two characters; upper case.
    static std::string initials(std::string_view name);
};

} // namespace nembit
