/*
 * Builds one full and one minimal recording with fixed ids, dates and texts, so that exports of
 * them can be compared with expected output. The ids of the speaker turns are the exception: they
 * are random on each call. Both recordings carry the same id, so they would clash in a store keyed
 * by it.
 */
#pragma once

#include "library/AudioRecordingSession.h"

namespace nembit::test {

// A recording with every part the exports read: facts, notes, to-dos, speaker
// turns and timed words.
inline AudioRecordingSession exportFixture() {
    AudioRecordingSession r;
    r.id = *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    // The slash cannot stand in a file name, nor the colon on Windows, so a name made from this
    // title has to change.
    r.title = "Q3 Planning: Budget/Review";
    r.createdAt = Date::fromUnixSeconds(1772616600.75); // 2026-03-04T09:30:00.750Z
    // Just under an hour: cut to whole seconds it is 59:59, rounded it is 1:00:00.
    r.duration = 3599.6;
    r.source = AudioCaptureType::hardwareDump;
    r.sourceDeviceName = "Pocket card";
    r.localAudioURL = "/nonexistent/nembit/fixture.wav";
    r.category = "Team meeting";
    r.calendarEventTitle = "Quarterly planning";
    r.calendarAttendees = std::vector<std::string>{"Dana", "Lee"};
    r.summary = "We agreed the budget.\nHiring waits for Q4.";
    r.keyDecisions = std::vector<std::string>{"Budget approved"};
    r.keyPoints = std::vector<std::string>{"Costs flat"};
    ActionItem open;
    open.task = "Send the deck";
    open.assignee = "Dana";
    open.dueDate = "Friday";
    // Has no assignee or due date, unlike the open item, so both shapes are covered.
    ActionItem done;
    done.task = "Book the room";
    done.isCompleted = true;
    r.actionItems = std::vector<ActionItem>{open, done};
    TemplateSection section;
    section.title = "Risks";
    section.points = {"Vendor delay"};
    r.templateSections = std::vector<TemplateSection>{section};
    // The second turn starts at 3725 seconds, 1:02:05, which needs an hours part and lies beyond
    // the recording's duration.
    r.speakerSegments = std::vector<SpeakerSegment>{
        SpeakerSegment::make(Uuid::random(), "Dana", std::nullopt, 0, 4.5, "Let us start with the budget."),
        SpeakerSegment::make(Uuid::random(), "Lee", std::nullopt, 3725, 3730, "Agreed.")};
    r.transcriptText = "Let us start with the budget. Agreed.";
    // Only the first two words are timed, fewer than the transcript holds.
    r.wordTimestamps = std::vector<WordTimestamp>{{"Let", 0.0, 0.2, 0.9f}, {"us", 0.2, 0.4, 0.9f}};
    r.highlights = std::vector<HighlightMoment>{};
    r.userNotes = "private notes";
    return r;
}

// Only the required fields.
inline AudioRecordingSession bareRecording() {
    AudioRecordingSession r;
    r.id = *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    r.title = "Standup";
    r.createdAt = Date::fromUnixSeconds(1772616600);
    // 2:05 when cut to whole seconds, 2:06 when rounded.
    r.duration = 125.7;
    r.sourceDeviceName = "Microphone";
    r.localAudioURL = "/nonexistent/nembit/bare.wav";
    r.category = "";
    return r;
}

} // namespace nembit::test
