#pragma once

#include "ai/AIMessage.h"
#include "chat/Citations.h"
#include "library/ChatMessage.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

struct MeetingLibraryContext;

// What the chat across the library sends to the AI and shows around its answers.
struct LibraryChat {
    static constexpr std::size_t historyLimit = 20;
    static constexpr std::array<std::string_view, 4> suggestions{
        "What did we decide this week?", "What am I supposed to do, and by when?",
        "Which decisions are still open?", "Summarise everything about this client"};
    static constexpr std::string_view deletedRecordingMessage =
        "That recording has been deleted, so there is nothing to open.";

    // The rules, the coverage line, the material and, when not empty, the imported memory.
    static std::string systemPrompt(const MeetingLibraryContext& context, std::string_view memory);
    // The last 20 messages; the question alone when there are none.
    static std::vector<AIMessage> history(const std::vector<ChatMessage>& messages, std::string_view question);
    // The coverage line, then the citations note when there is one.
    static std::string footnote(const MeetingLibraryContext& context, const std::vector<Citations::Resolved>& resolved,
                                const std::vector<Citations::Refused>& refused);
};

} // namespace nembit
