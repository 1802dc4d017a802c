#pragma once

#include "base/Date.h"
#include "base/Uuid.h"

#include <optional>
#include <string>
#include <vector>

namespace nembit {

struct AudioRecordingSession;

// The versioned JSON export of one recording: metadata, written notes and the
// transcript with word times and speaker turns. Pure: the same recording
// always gives the same bytes.
struct JSONExport {
    struct Action {
        std::string task;
        std::optional<std::string> assignee;
        std::optional<std::string> dueDate;
        bool isCompleted = false;
        friend bool operator==(const Action&, const Action&) = default;
    };
    struct Section {
        std::string title;
        std::vector<std::string> points;
        friend bool operator==(const Section&, const Section&) = default;
    };
    struct Word {
        std::string word;
        double start = 0;
        double end = 0;
        friend bool operator==(const Word&, const Word&) = default;
    };
    struct Speaker {
        std::string name;
        double start = 0;
        double end = 0;
        std::string text;
        friend bool operator==(const Speaker&, const Speaker&) = default;
    };
    struct Transcript {
        std::optional<std::string> text;
        std::optional<std::vector<Word>> words;
        std::optional<std::vector<Speaker>> speakers;
        friend bool operator==(const Transcript&, const Transcript&) = default;
    };
    struct Document {
        int formatVersion = 1;
        std::string generator = "nembit";
        Uuid id;
        std::string title;
        Date createdAt;
        double durationSeconds = 0;
        std::string source;
        std::string sourceDeviceName;
        std::string category;
        std::optional<std::string> calendarEventTitle;
        std::optional<std::vector<std::string>> calendarAttendees;
        bool isStarred = false;
        std::optional<std::string> summary;
        std::optional<std::vector<std::string>> keyDecisions;
        std::optional<std::vector<std::string>> keyPoints;
        std::optional<std::vector<Action>> actionItems;
        std::optional<std::vector<Section>> sections;
        Transcript transcript;

        Document() = default;
        explicit Document(const AudioRecordingSession& recording);
        friend bool operator==(const Document&, const Document&) = default;
    };

    // Pretty printed (two spaces), keys sorted, "/" unescaped, ISO 8601 dates
    // in whole seconds, upper-case UUIDs, no nulls and no final line break.
    // Throws json::EncodeError when a time is not a finite number.
    static std::string encode(const Document& document);
};

} // namespace nembit
