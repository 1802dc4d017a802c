/*
 * Builds the texts around the library chat: the system prompt, the turns sent with it and the
 * footnote to an answer. It keeps no state; the material arrives ready-made in the context. The
 * same coverage line goes into the prompt and the footnote, so the model and the reader are told
 * the same thing about what was covered.
 */
#include "chat/LibraryChat.h"

#include "chat/MeetingLibraryContext.h"

#include <algorithm>

namespace nembit {

namespace {

constexpr std::string_view kRules =
    "You are nembit's notes assistant. You answer strictly from the recordings listed below.\n"
    "Each recording appears as a header; some also carry a transcript excerpt.\n"
    "Never invent names, dates, numbers or commitments that are not in the material.\n"
    "When the material does not contain the answer, say so plainly and name which recording you would need the "
    "transcript of.\n"
    "Always say which recordings an answer came from, by title.\n"
    "Use Australian spelling. Use markdown for lists and drafts.\n"
    "\n"
    "CITING A MOMENT. Every recording's header begins with a handle in square brackets, like [R1].\n"
    "When you say something that was said at a particular moment, cite it as [R3 @ 12:04]: the handle, then the "
    "time as mm:ss, or h:mm:ss past an hour.\n"
    "Take the time from the [0:12] stamps in the transcript excerpts. Never work one out, and never cite a moment "
    "for a recording whose header says it has no timing information.\n"
    "Do not write links or URLs of any kind. The app makes each citation a link, and anything else you write as a "
    "link will be shown as plain text.\n"
    "\n"
    "COVERAGE: ";

} // namespace

std::string LibraryChat::systemPrompt(const MeetingLibraryContext& context, std::string_view memory) {
    // The rules end in "COVERAGE: ", so the coverage line has to be the next thing appended.
    std::string prompt(kRules);
    prompt += context.coverageLine();
    prompt += "\n\nRECORDINGS:\n";
    prompt += context.text;
    if (!memory.empty()) {
        prompt += "\n\nBACKGROUND ON THE USER (imported memory, for names and terminology only):\n";
        prompt += memory;
    }
    return prompt;
}

std::vector<AIMessage> LibraryChat::history(const std::vector<ChatMessage>& messages, std::string_view question) {
    // The question is used only here. Once there are messages it is ignored, so a caller must
    // already have added it as the last message.
    if (messages.empty()) return {AIMessage{AIMessage::Role::user, std::string(question)}};
    std::vector<AIMessage> turns;
    // With 25 messages this starts at index 5 and sends the last 20; with 20 or fewer it starts at
    // 0. The comparison comes first because the unsigned subtraction would wrap round on a shorter
    // list.
    const std::size_t first = messages.size() > historyLimit ? messages.size() - historyLimit : 0;
    for (std::size_t i = first; i < messages.size(); ++i)
        turns.push_back({messages[i].sender == ChatMessage::MessageSender::user ? AIMessage::Role::user
                                                                                 : AIMessage::Role::assistant,
                         messages[i].text});
    return turns;
}

std::string LibraryChat::footnote(const MeetingLibraryContext& context,
                                  const std::vector<Citations::Resolved>& resolved,
                                  const std::vector<Citations::Refused>& refused) {
    std::string line = context.coverageLine();
    if (const auto note = Citations::uncheckedNote(resolved, refused)) line += " " + *note;
    return line;
}

} // namespace nembit
