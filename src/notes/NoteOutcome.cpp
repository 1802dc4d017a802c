/*
 * Merges what the note pipeline produced into a stored recording. The transcription step swaps in
 * the new text, word times and speaker turns, moving known names onto fresh labels; the notes step
 * then names speakers on those turns, files the recording and fills in the notes. Both steps ask
 * failedOver first, so a failed run leaves an earlier transcript alone. The transcription has to
 * go in before the notes, because the names the notes found belong to the labels of that
 * transcription.
 */
#include "notes/NoteOutcome.h"

#include "base/Graphemes.h"
#include "base/Text.h"
#include "library/AudioRecordingSession.h"
#include "library/SummaryPlaceholders.h"
#include "library/SummaryResult.h"
#include "notes/NotesText.h"
#include "notes/SpeakerNaming.h"
#include "notes/TemplateResummary.h"

#include <algorithm>
#include <map>
#include <sstream>

namespace nembit {

namespace {

// Order of first appearance, which the matching by position in carryingOverNames relies on.
std::vector<std::string> distinctNames(const std::vector<SpeakerSegment>& turns) {
    std::vector<std::string> out;
    for (const auto& t : turns)
        if (std::find(out.begin(), out.end(), t.speakerName) == out.end()) out.push_back(t.speakerName);
    return out;
}

} // namespace

// The digits are required: "Speaker 12" is generic, while "Speaker A" counts as a real name and is
// carried over or kept like one.
bool NoteOutcome::isGenericLabel(std::string_view name) {
    return notesText::matchesWhole(R"(^Speaker\s+\d+$)", text::trimmed(name), true);
}

// "Anna Maria Lopez" gives "AL" and "anna" gives "AN". Graphemes are cut instead of bytes, so an
// accented letter stays whole.
std::string NoteOutcome::initials(std::string_view name) {
    std::vector<std::string> pieces;
    std::istringstream in{std::string(name)};
    for (std::string p; std::getline(in, p, ' ');)
        if (!p.empty()) pieces.push_back(p);
    std::string out;
    if (pieces.size() >= 2) {
        out = text::graphemePrefix(pieces.front(), 1) + text::graphemePrefix(pieces.back(), 1);
    } else {
        out = text::graphemePrefix(name, 2);
    }
    return notesText::uppercased(out);
}

std::vector<SpeakerSegment> NoteOutcome::carryingOverNames(const std::optional<std::vector<SpeakerSegment>>& previous,
                                                           std::vector<SpeakerSegment> turns) {
    if (!previous || previous->empty() || turns.empty()) return turns;
    std::map<std::string, std::string> map;
    // A label is settled by its first turn that overlaps a named earlier turn. Turns without such
    // an overlap leave it open for the label's next turn.
    for (const auto& turn : turns) {
        if (!isGenericLabel(turn.speakerName) || map.count(turn.speakerName)) continue;
        const SpeakerSegment* winner = nullptr;
        double best = 0;
        for (const auto& old : *previous) {
            if (isGenericLabel(old.speakerName)) continue;
            // Negative for turns apart in time and zero for turns that touch, so neither beats the
            // starting best of 0. A turn from 10 to 20 against Anna at 5 to 12 and Ben at 12 to 30
            // scores 2 and 8, and Ben wins. A tie keeps the earlier turn.
            const double overlap = std::min(turn.endTime, old.endTime) - std::max(turn.startTime, old.startTime);
            if (overlap > best) {
                best = overlap;
                winner = &old;
            }
        }
        if (winner) map[turn.speakerName] = winner->speakerName;
    }
    // Labels without an overlap go by position. Generic old names keep their place in the count:
    // old Anna, Speaker 2, Ben against new Speaker 1, 2, 3 offers Ben to Speaker 3 and leaves
    // Speaker 2 as it is.
    const auto oldNames = distinctNames(*previous);
    const auto newLabels = distinctNames(turns);
    for (std::size_t i = 0; i < newLabels.size(); ++i) {
        const std::string& label = newLabels[i];
        if (!isGenericLabel(label) || map.count(label)) continue;
        if (i < oldNames.size() && !isGenericLabel(oldNames[i])) map[label] = oldNames[i];
    }
    if (map.empty()) return turns;
    for (auto& turn : turns) {
        const auto it = map.find(turn.speakerName);
        if (it == map.end()) continue;
        turn.speakerName = it->second;
        turn.speakerInitial = initials(it->second);
    }
    return turns;
}

namespace {

// A transcription that failed must not wipe out the transcript and notes it was meant to replace.
bool failedOver(const std::string& transcript, const std::vector<std::string>& problems,
                const AudioRecordingSession& recording) {
    // Blank text without problems counts as a recording with nothing said, not as a failure, and
    // does replace the old transcript.
    const bool failed = text::trimmed(transcript).empty() && !problems.empty();
    return failed && recording.transcriptText && !text::trimmed(*recording.transcriptText).empty();
}

} // namespace

bool NoteOutcome::keepsRecording(const NoteGenerator::Outcome& outcome, const AudioRecordingSession& recording) {
    return failedOver(outcome.transcript, outcome.problems, recording);
}

void NoteOutcome::applyTranscription(const NoteGenerator::Transcription& transcription,
                                     AudioRecordingSession& recording) {
    if (failedOver(transcription.transcript, transcription.problems, recording)) return;

    const auto previous = recording.speakerSegments;
    recording.transcriptText =
        transcription.transcript.empty() ? std::nullopt : std::optional<std::string>(transcription.transcript);
    recording.originalTranscript.reset();
    recording.wordTimestamps = transcription.timestamps;

    // Overlaps are measured on the turns as SpeakerNaming::within returns them for this
    // recording's duration.
    std::vector<SpeakerSegment> turns =
        carryingOverNames(previous, SpeakerNaming::within(transcription.speakers, recording.duration));
    recording.speakerSegments = turns.empty() ? std::nullopt : std::optional(std::move(turns));

    // Just the two placeholder texts are cleared. Real notes survive a new transcription until
    // applyNotes replaces them.
    if (!transcription.transcript.empty() && recording.summary &&
        (*recording.summary == summaryPlaceholderSaved() || *recording.summary == summaryPlaceholderTranscribed()))
        recording.summary.reset();
}

void NoteOutcome::applyNotes(const NoteGenerator::Outcome& outcome, AudioRecordingSession& recording) {
    if (!outcome.summary || keepsRecording(outcome, recording)) return;
    const SummaryResult& summary = *outcome.summary;
    // The notes name the labels of the transcription they were written from; a turn the user
    // renamed meanwhile, or whose earlier name was carried over, keeps its name.
    if (!summary.speakerNames.empty() && recording.speakerSegments)
        recording.speakerSegments = SpeakerNaming::apply(summary.speakerNames, *recording.speakerSegments);
    // A client already set on the recording wins over one heard in it.
    if (!recording.clientFolderId && outcome.detectedFolderId) recording.clientFolderId = outcome.detectedFolderId;
    // A template picked after these notes were asked for has a run of its own writing its notes.
    if (outcome.recordingTemplate && recording.category != *outcome.recordingTemplate) return;
    // Set before the notes go in, so TemplateResummary::applyNotes sees the recording under its
    // final template.
    if (outcome.detectedTemplate) recording.category = *outcome.detectedTemplate;
    TemplateResummary::applyNotes(recording, summary);
}

// When the transcription failed over, the first step changes nothing, so the second compares
// against the same old transcript and reaches the same answer.
void NoteOutcome::apply(const NoteGenerator::Outcome& outcome, AudioRecordingSession& recording) {
    NoteGenerator::Transcription transcription;
    transcription.transcript = outcome.transcript;
    transcription.timestamps = outcome.timestamps;
    transcription.speakers = outcome.speakers;
    transcription.problems = outcome.problems;
    applyTranscription(transcription, recording);
    applyNotes(outcome, recording);
}

} // namespace nembit
