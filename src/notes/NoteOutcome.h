#pragma once

#include "library/NoteGenerator.h"

namespace nembit {

struct AudioRecordingSession;

// Writing the note pipeline's result into its recording, in two steps that are saved apart, so a
// transcript outlives notes that never come. A failed transcription (no text, with problems)
// leaves a transcribed recording as it was, in both steps.
struct NoteOutcome {
    // Replaces the transcript and word times, and the speaker turns keeping the names the user
    // gave. A summary that only stood in for notes not yet made goes once there is text to write
    // them from, so the recording offers to write them until they come.
    static void applyTranscription(const NoteGenerator::Transcription& transcription,
                                   AudioRecordingSession& recording);
    // Then, with notes: names the speakers the notes name, fills the notes (to-dos already ticked
    // off stay ticked off), files the recording under the template and client named aloud and
    // replaces an automatic title. A template the user picked after the notes were asked for stays,
    // with the notes written for it: only the speakers' names and the client are taken then.
    static void applyNotes(const NoteGenerator::Outcome& outcome, AudioRecordingSession& recording);
    // Both in turn.
    static void apply(const NoteGenerator::Outcome& outcome, AudioRecordingSession& recording);
    // Whether applying leaves `recording` as it was because its transcription failed.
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
