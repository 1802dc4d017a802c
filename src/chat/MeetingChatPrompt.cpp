/*
 * Builds the texts for a chat about one recording: the system prompt with its material, the turns
 * to send, and the status, coverage, greeting and suggestion lines. Each function works only from
 * its arguments and keeps no state. The timed units from MeetingLibraryContext decide both whether
 * the prompt's transcript carries stamps and whether citationSource() marks the recording as
 * timed, so the model is asked for moments only where they can be matched to a time.
 */
#include "chat/MeetingChatPrompt.h"

#include "app/PlatformWording.h"
#include "base/LocalDateText.h"
#include "chat/LibraryChat.h"
#include "chat/MeetingLibraryContext.h"
#include "library/AudioRecordingSession.h"
#include "notes/SpeakerNaming.h"

namespace nembit {

namespace {

constexpr std::string_view kRules =
    "You are nembit's meeting assistant. You answer strictly from the meeting material given below.\n"
    "If the material does not contain the answer, say so plainly rather than guessing or inventing names, dates or "
    "commitments.\n"
    "Use Australian spelling. Format with markdown when drafting documents, emails or task lists.\n"
    "\n"
    "CITING A MOMENT. When you say something that was said at a particular moment, cite it as [@ 12:04]: the time "
    "as mm:ss, or h:mm:ss past an hour.\n"
    "Take the time from the [0:12] stamps in the transcript below. Never work one out, and do not cite a moment if "
    "the transcript below carries no stamps.\n"
    "Do not write links or URLs of any kind. The app makes each citation a link, and anything else you write as a "
    "link will be shown as plain text.\n"
    "\n";

bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

// Gives an empty list when there are no speaker segments, so callers need to test only for
// emptiness.
std::vector<std::string> labels(const AudioRecordingSession& r) {
    return r.speakerSegments ? SpeakerNaming::labels(*r.speakerSegments) : std::vector<std::string>{};
}

// Adds a plain "s" for any count but one: "1 speaker", "3 speakers", "0 speakers". It suits only
// nouns with that plural.
std::string counted(std::size_t n, std::string_view one) {
    return std::to_string(n) + " " + std::string(one) + (n == 1 ? "" : "s");
}

} // namespace

std::string MeetingChatPrompt::systemPrompt(const AudioRecordingSession& recording, std::string_view memory) {
    return std::string(kRules) + material(recording, memory);
}

// Parts the recording lacks are left out with their headings, except the transcript, whose absence
// is stated. The memory comes last, under a heading that limits it to names and terminology.
std::string MeetingChatPrompt::material(const AudioRecordingSession& r, std::string_view memory) {
    std::string m = "MEETING: " + r.title + "\nDATE: " + localLongDateTimeText(r.createdAt) + "\n";
    if (const auto names = labels(r); !names.empty()) {
        m += "PARTICIPANTS: ";
        for (std::size_t i = 0; i < names.size(); ++i) m += (i > 0 ? ", " : "") + names[i];
        m += "\n";
    }
    if (present(r.summary)) m += "\nSUMMARY:\n" + *r.summary + "\n";
    if (r.keyDecisions && !r.keyDecisions->empty()) {
        m += "\nDECISIONS:\n";
        for (const auto& decision : *r.keyDecisions) m += "- " + decision + "\n";
    }
    if (r.actionItems && !r.actionItems->empty()) {
        m += "\nACTION ITEMS:\n";
        for (const ActionItem& item : *r.actionItems) {
            // With an assignee and a due date the line reads "- Send quote (owner: Sam, due
            // Friday)"; with neither it reads "- Send quote (owner: unassigned)".
            m += "- " + item.task + " (owner: " + item.assignee.value_or("unassigned");
            if (item.dueDate) m += ", due " + *item.dueDate;
            m += ")\n";
        }
    }
    // Stamped lines are preferred because the rules let the model take times only from stamps.
    // Plain text is the fallback, and its heading tells the model not to cite a moment. With
    // neither, the note tells the model that nothing said is on record.
    if (const auto units = MeetingLibraryContext::timedUnits(r); !units.empty()) {
        m += "\nTRANSCRIPT:\n" + MeetingLibraryContext::stampedLines(units) + "\n";
    } else if (present(r.transcriptText)) {
        m += "\nTRANSCRIPT (no timing information, so do not cite a moment):\n" + *r.transcriptText + "\n";
    } else {
        m += "\nNOTE: This recording has not been transcribed, so there is no record of what was said.\n";
    }
    if (!memory.empty())
        m += "\nBACKGROUND ON THE USER (imported memory, use for names and terminology):\n" + std::string(memory) +
             "\n";
    return m;
}

std::vector<AIMessage> MeetingChatPrompt::history(const std::vector<ChatMessage>& messages) {
    // Without this check LibraryChat::history() would return one user turn with empty text, since
    // no question is passed on.
    if (messages.empty()) return {};
    return LibraryChat::history(messages, {});
}

std::string MeetingChatPrompt::statusLine(const AudioRecordingSession& r) {
    // Either form of transcript is enough: plain text, or at least one speaker segment.
    return present(r.transcriptText) || (r.speakerSegments && !r.speakerSegments->empty()) ? "Transcript ready"
                                                                                           : "Not transcribed yet";
}

std::string MeetingChatPrompt::coverageLine(const AudioRecordingSession& r) {
    std::vector<std::string> parts;
    // The segments are tested first because they allow the speakers to be counted; plain text is
    // mentioned only when there are none.
    if (r.speakerSegments && !r.speakerSegments->empty())
        parts.push_back("a transcript with " + counted(labels(r).size(), "speaker"));
    else if (present(r.transcriptText))
        parts.push_back("a transcript");
    if (present(r.summary)) parts.push_back("the summary");
    if (r.keyDecisions && !r.keyDecisions->empty()) parts.push_back(counted(r.keyDecisions->size(), "decision"));
    if (r.actionItems && !r.actionItems->empty()) parts.push_back(counted(r.actionItems->size(), "to-do"));
    // This return also guards parts.front() below, which needs at least one part.
    if (parts.empty())
        return "This recording has not been transcribed, so only its title and date are known. Answers will be "
               "limited until it is transcribed.";
    std::string joined = parts.front();
    // The last part is joined with "and", those before it with commas: "a transcript with 2
    // speakers, the summary and 3 decisions". Two parts give just "a transcript and the summary".
    for (std::size_t i = 1; i < parts.size(); ++i) joined += (i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return "Answers come only from " + joined + " for this recording, and say so when the answer is not there.";
}

std::vector<std::string> MeetingChatPrompt::suggestedQuestions(const AudioRecordingSession& r) {
    std::vector<std::string> questions{"Draft a follow-up email to the attendees",
                                       "Summarise the commitments and deadlines", "Extract the risks and blockers",
                                       "Turn this into a project plan"};
    // The question about the first speaker goes in third place, after the two general ones, making
    // five in all. The offset of 2 relies on the list above having at least two entries.
    if (const auto names = labels(r); !names.empty())
        questions.insert(questions.begin() + 2, "What did " + names.front() + " commit to?");
    return questions;
}

std::string MeetingChatPrompt::greeting(std::string_view title, std::optional<AIProvider> provider) {
    // Without a provider the title is not used: the text explains where to add a key. Otherwise it
    // names the provider that will answer.
    if (!provider)
        return "No AI is connected yet, so questions about this meeting cannot be answered.\n\n"
               "Add your own Claude, Gemini or OpenAI key under **" +
               std::string(PlatformWording::aiModelsPath) + "**. The key stays in this " +
               std::string(PlatformWording::deviceName) + "'s " + std::string(PlatformWording::keyring) +
               " and is sent only to that company.";
    return "Questions about **" + std::string(title) + "** are answered by " +
           std::string(aiProvider::displayName(*provider)) +
           ", on your own key. Ask about what was said, or ask for a draft based on it.";
}

Citations::Source MeetingChatPrompt::citationSource(const AudioRecordingSession& r) {
    // The chat covers a single recording, so it takes the first handle. The last value says
    // whether there are timed units, the same test that picks the stamped transcript in
    // material().
    return {r.id, Citations::handle(0), r.duration, !MeetingLibraryContext::timedUnits(r).empty()};
}

std::optional<std::string> MeetingChatPrompt::refusalSummary(const std::vector<Citations::Refused>& refused) {
    if (refused.empty()) return std::nullopt;
    // The count covers all refused citations, but the reason given is that of the first one only.
    return counted(refused.size(), "citation") + " could not be checked: " +
           std::string(Citations::explanation(refused.front().reason));
}

} // namespace nembit
