#pragma once

#include "base/Uuid.h"
#include "library/SpeakerSegment.h"
#include "library/WordTimestamp.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nembit {

struct AudioRecordingSession;
struct SummaryResult;

// The note pipeline after a recording: transcribes the audio, then writes the
// notes (or skips them when asked to).
class NoteGenerator {
public:
    struct Request {
        std::filesystem::path audioFile;
        std::optional<Uuid> clientFolderId;
        // The summary template's name.
        std::string templateName;
        // Calendar attendees, for naming speakers.
        std::vector<std::string> attendees;
        // Off: transcribe only.
        bool writeNotes = true;
    };

    // What the pipeline made. It never fails: problems are sentences here.
    struct Outcome {
        std::string transcript;
        std::optional<std::vector<WordTimestamp>> timestamps;
        std::vector<SpeakerSegment> speakers;
        // The written notes; none when they were not asked for.
        std::shared_ptr<const SummaryResult> summary;
        std::optional<std::string> detectedTemplate;
        std::optional<Uuid> detectedFolderId;
        std::vector<std::string> problems;
        bool summarySkipped = false;
    };

    // Stage texts for the screen, on the main thread.
    using Progress = std::function<void(const std::string& stage)>;

    virtual ~NoteGenerator() = default;
    // `done` runs on the main thread.
    virtual void generate(Request request, Progress report, std::function<void(Outcome)> done) = 0;
    // Writes the outcome into the recording: transcript, word times, speakers,
    // notes, the detected folder when it has none, and the suggested title
    // when its title counts as automatic.
    virtual void apply(const Outcome& outcome, AudioRecordingSession& recording) const = 0;
};

} // namespace nembit
