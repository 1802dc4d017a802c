#pragma once

#include "ai/AIMessage.h"
#include "ai/AIProvider.h"
#include "chat/Citations.h"
#include "library/ChatMessage.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

struct AudioRecordingSession;

// Every text of the chat about one meeting. Pure functions; any thread.
struct MeetingChatPrompt {
    static constexpr std::size_t historyLimit = 20;

    // The fixed rules followed at once by the material.
    static std::string systemPrompt(const AudioRecordingSession& recording, std::string_view memory);
    // Title, date, participants, notes, the stamped transcript and the memory.
    static std::string material(const AudioRecordingSession& recording, std::string_view memory);
    // The last 20 messages, roles following the senders.
    static std::vector<AIMessage> history(const std::vector<ChatMessage>& messages);
    // "Transcript ready" or "Not transcribed yet".
    static std::string statusLine(const AudioRecordingSession& recording);
    // What the answers draw on: "Answers come only from ... for this recording, ...".
    static std::string coverageLine(const AudioRecordingSession& recording);
    static std::string scopeLine(const AudioRecordingSession& recording) { return coverageLine(recording); }
    static std::vector<std::string> suggestedQuestions(const AudioRecordingSession& recording);
    // The opening message, for the provider that will answer or none.
    static std::string greeting(std::string_view title, std::optional<AIProvider> provider);
    // The meeting's only citation source, handle "R1".
    static Citations::Source citationSource(const AudioRecordingSession& recording);
    static Citations::Source source(const AudioRecordingSession& recording) { return citationSource(recording); }
    // "1 citation could not be checked: points past the end of its recording"; nothing when none were refused.
    static std::optional<std::string> refusalSummary(const std::vector<Citations::Refused>& refused);
    static std::optional<std::string> citationWarning(const std::vector<Citations::Refused>& refused) {
        return refusalSummary(refused);
    }
};

} // namespace nembit
