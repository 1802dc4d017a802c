/*
 * Checks the exact words sent to the AI and shown around its answers, for a chat over the whole
 * library and for a chat about one meeting. Recordings from the fixtures go through the prompt
 * builders, and the results are compared with literal text, so a change of wording in the product
 * has to be made here too. The library prompt takes its coverage and material from a
 * MeetingLibraryContext, while the meeting prompt works straight from one recording. Both kinds of
 * chat are expected to cut a long conversation to the same window.
 */
#include "chat/LibraryChat.h"
#include "chat/MeetingChatPrompt.h"
#include "chat/MeetingLibraryContext.h"

#include "ChatFixtures.h"
#include "base/LocalDateText.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

using test::chatRecording;
using test::chatSegment;
using test::spokenRecording;
using Sender = ChatMessage::MessageSender;

// Alternates the senders, starting with the user, so even numbers are questions and odd ones are
// answers. A count of 25 runs from m0 to m24 and ends on a question.
std::vector<ChatMessage> conversation(int count) {
    std::vector<ChatMessage> messages;
    for (int i = 0; i < count; ++i)
        messages.push_back({Uuid::random(), i % 2 == 0 ? Sender::user : Sender::assistant, "m" + std::to_string(i),
                            test::kChatDay, std::nullopt});
    return messages;
}

TEST(LibraryChatTest, ThePromptHoldsRulesCoverageMaterialAndMemory) {
    const auto r = spokenRecording("Budget review", 0, {chatSegment("Ana", 5, "budget cut")});
    const auto context = MeetingLibraryContext::build(std::vector{r}, "budget");
    const std::string prompt = LibraryChat::systemPrompt(context, "");
    // 87 is the length of the expected opening sentence; both must change together.
    EXPECT_EQ(prompt.substr(0, 87),
              "You are nembit's notes assistant. You answer strictly from the recordings listed below.");
    const std::string tail = "COVERAGE: Searched 1 recording, reading the transcript of 1.\n\nRECORDINGS:\n" + context.text;
    // Has to stop the test here: with a prompt shorter than the tail, the unsigned subtraction
    // below would wrap round and substr would throw.
    ASSERT_GE(prompt.size(), tail.size());
    EXPECT_EQ(prompt.substr(prompt.size() - tail.size()), tail);
    EXPECT_NE(prompt.find("\n\nCITING A MOMENT. Every recording's header begins with a handle in square brackets, "
                          "like [R1].\n"),
              std::string::npos);

    // Two spaces still count as memory and are passed on untrimmed. Only an empty string leaves
    // the background section out, as in the prompt above.
    const std::string withMemory = LibraryChat::systemPrompt(context, "  ");
    EXPECT_EQ(withMemory, prompt + "\n\nBACKGROUND ON THE USER (imported memory, for names and terminology only):\n  ");
}

TEST(LibraryChatTest, HistorySendsTheLastTwentyOrTheQuestionAlone) {
    // Of 25 messages the last twenty stay, m5 to m24. The cut goes by count alone, so the window
    // may open with an assistant message, as it does here. The question argument is not used while
    // there are messages.
    const auto messages = conversation(25);
    const auto history = LibraryChat::history(messages, "ignored");
    ASSERT_EQ(history.size(), 20u);
    EXPECT_EQ(history.front().content, "m5");
    EXPECT_EQ(history.front().role, AIMessage::Role::assistant);
    EXPECT_EQ(history.back().content, "m24");
    EXPECT_EQ(history.back().role, AIMessage::Role::user);
    // With no messages yet, the question itself becomes the single user message.
    EXPECT_EQ(LibraryChat::history({}, "What now?"),
              (std::vector<AIMessage>{{AIMessage::Role::user, "What now?"}}));
    // The meeting chat keeps the same window but takes no question, so an empty conversation gives
    // an empty history.
    EXPECT_EQ(MeetingChatPrompt::history(messages), history);
    EXPECT_TRUE(MeetingChatPrompt::history({}).empty());
}

TEST(LibraryChatTest, TheFootnoteIsTheCoverageLineAndTheCitationsNote) {
    // Filled by hand, because the footnote needs just the counts: five listed recordings, two of
    // them with their transcript read.
    MeetingLibraryContext context;
    context.listedIds = {Uuid::random(), Uuid::random(), Uuid::random(), Uuid::random(), Uuid::random()};
    context.excerptedIds = {context.listedIds[0], context.listedIds[1]};
    EXPECT_EQ(LibraryChat::footnote(context, {}, {}), "Searched 5 recordings, reading the transcript of 2.");
    const Citations::Resolved ok{"[R1 @ 0:01]", context.listedIds[0], 1};
    // Two resolved citations and one refused make the total of 3, and the reason in brackets
    // belongs to the refused one.
    EXPECT_EQ(LibraryChat::footnote(context, {ok, ok}, {{"[R2 @ 99:00]", Citations::Refusal::outsideRecording}}),
              "Searched 5 recordings, reading the transcript of 2. 3 citations, 1 could not be checked (points past "
              "the end of its recording).");
    // A recording left out adds its own sentence after the coverage line, in the singular for one.
    context.omittedCount = 1;
    EXPECT_EQ(LibraryChat::footnote(context, {}, {}),
              "Searched 5 recordings, reading the transcript of 2. 1 older recording was left out, to stay within "
              "what the AI can read at once.");
}

TEST(MeetingChatPromptTest, MaterialOfATranscribedMeeting) {
    // Ana speaks twice but is listed once among the participants, in order of first appearance.
    // The start of 3725 seconds is 1 hour, 2 minutes and 5 seconds, written 1:02:05, while times
    // under an hour have no hour part.
    auto r = spokenRecording("Kickoff", 0,
                             {chatSegment("Ana", 5, "We start Monday."), chatSegment("Ben", 3725, "Agreed."),
                              chatSegment("Ana", 3800, "Good.")});
    r.summary = "Project starts.";
    r.keyDecisions = std::vector<std::string>{"Start Monday", "Weekly check-ins"};
    // The first two items have no owner and read as unassigned; the first also has no due date,
    // which drops the due part altogether.
    r.actionItems = {{Uuid::random(), "Book room", std::nullopt, std::nullopt, false, {}, {}, {}},
                     {Uuid::random(), "Send plan", std::nullopt, "Friday", false, {}, {}, {}},
                     {Uuid::random(), "Call client", "Ben", "", false, {}, {}, {}}};
    const std::string material = MeetingChatPrompt::material(r, "Claude Imported Memory Profile:\nLikes lists");
    // The date goes through the same local formatter as the product, so the comparison holds in
    // whatever time zone the test runs.
    EXPECT_EQ(material, "MEETING: Kickoff\nDATE: " + localLongDateTimeText(r.createdAt) +
                            "\nPARTICIPANTS: Ana, Ben\n"
                            "\nSUMMARY:\nProject starts.\n"
                            "\nDECISIONS:\n- Start Monday\n- Weekly check-ins\n"
                            "\nACTION ITEMS:\n- Book room (owner: unassigned)\n- Send plan (owner: unassigned, due "
                            "Friday)\n- Call client (owner: Ben, due )\n"
                            "\nTRANSCRIPT:\n[0:05] Ana: We start Monday.\n[1:02:05] Ben: Agreed.\n[1:03:20] Ana: Good.\n"
                            "\nBACKGROUND ON THE USER (imported memory, use for names and terminology):\n"
                            "Claude Imported Memory Profile:\nLikes lists\n");
    const std::string prompt = MeetingChatPrompt::systemPrompt(r, "");
    // Pins the length of the fixed rules before the material at 750 bytes without quoting them. An
    // edit to that wording has to update this number.
    EXPECT_EQ(prompt.size() - MeetingChatPrompt::material(r, "").size(), 750u);
    EXPECT_EQ(prompt.substr(prompt.size() - MeetingChatPrompt::material(r, "").size()), MeetingChatPrompt::material(r, ""));
    EXPECT_EQ(MeetingChatPrompt::statusLine(r), "Transcript ready");
    // Three segments still count as 2 speakers, since names are counted once.
    EXPECT_EQ(MeetingChatPrompt::coverageLine(r),
              "Answers come only from a transcript with 2 speakers, the summary, 2 decisions and 3 to-dos for this "
              "recording, and say so when the answer is not there.");
    // Ana speaks both first and most often here, and the question about commitments names her.
    // With a transcript there are five suggestions.
    EXPECT_EQ(MeetingChatPrompt::suggestedQuestions(r),
              (std::vector<std::string>{"Draft a follow-up email to the attendees",
                                        "Summarise the commitments and deadlines", "What did Ana commit to?",
                                        "Extract the risks and blockers", "Turn this into a project plan"}));
    // A single meeting gets the handle R1 and its length of 1800 seconds. The final flag is true
    // because the transcript has timed segments.
    EXPECT_EQ(MeetingChatPrompt::citationSource(r), (Citations::Source{r.id, "R1", 1800, true}));
}

TEST(MeetingChatPromptTest, WhatTheAnswersDrawOnWhenLittleIsKnown) {
    // A fixture without segments has no transcript, summary or to-dos, so the coverage line falls
    // back to title and date.
    auto never = chatRecording("Idea", 0);
    EXPECT_EQ(MeetingChatPrompt::statusLine(never), "Not transcribed yet");
    EXPECT_EQ(MeetingChatPrompt::coverageLine(never),
              "This recording has not been transcribed, so only its title and date are known. Answers will be "
              "limited until it is transcribed.");
    const std::string material = MeetingChatPrompt::material(never, "");
    // 88 is the length of the expected note including both line breaks, so this also proves that
    // the note closes the material.
    EXPECT_EQ(material.substr(material.size() - 88),
              "\nNOTE: This recording has not been transcribed, so there is no record of what was said.\n");
    EXPECT_EQ(MeetingChatPrompt::suggestedQuestions(never).size(), 4u);

    // A summary and a to-do without a transcript: the coverage line names just the parts that
    // exist, and one to-do is written in the singular.
    auto notes = chatRecording("Notes only", 0);
    notes.summary = "Short.";
    notes.actionItems = {{Uuid::random(), "Do it", std::nullopt, std::nullopt, false, {}, {}, {}}};
    EXPECT_EQ(MeetingChatPrompt::coverageLine(notes),
              "Answers come only from the summary and 1 to-do for this recording, and say so when the answer is not "
              "there.");

    // Plain transcript text without speaker segments counts as transcribed, yet it has no speaker
    // count and no moments to cite. The material says so in its heading, which keeps the AI from
    // making up times.
    auto text = chatRecording("Plain", 0);
    text.transcriptText = "Words without times.";
    EXPECT_EQ(MeetingChatPrompt::statusLine(text), "Transcript ready");
    EXPECT_EQ(MeetingChatPrompt::coverageLine(text),
              "Answers come only from a transcript for this recording, and say so when the answer is not there.");
    EXPECT_NE(MeetingChatPrompt::material(text, "").find(
                  "\nTRANSCRIPT (no timing information, so do not cite a moment):\nWords without times.\n"),
              std::string::npos);
    EXPECT_FALSE(MeetingChatPrompt::citationSource(text).hasCitableMoments);
}

TEST(MeetingChatPromptTest, GreetingAndRefusalLine) {
    EXPECT_EQ(MeetingChatPrompt::greeting("Kickoff", AIProvider::gemini),
              "Questions about **Kickoff** are answered by Gemini, on your own key. Ask about what was said, or ask "
              "for a draft based on it.");
    // Without a provider the greeting explains how to add a key and does not mention the meeting's
    // title.
    EXPECT_EQ(MeetingChatPrompt::greeting("Kickoff", std::nullopt),
              "No AI is connected yet, so questions about this meeting cannot be answered.\n\nAdd your own Claude, "
              "Gemini or OpenAI key under **Settings \u203A AI models**. The key stays in this computer's keyring and "
              "is sent only to that company.");
    using R = Citations::Refusal;
    EXPECT_EQ(MeetingChatPrompt::refusalSummary({}), std::nullopt);
    // Counts refusals alone, unlike the library footnote, which counts resolved citations as well.
    EXPECT_EQ(MeetingChatPrompt::refusalSummary({{"[@ 99:00]", R::outsideRecording}}),
              "1 citation could not be checked: points past the end of its recording");
    // Three refusals for three different reasons: the total covers all of them, but the reason
    // given is that of the first.
    EXPECT_EQ(MeetingChatPrompt::refusalSummary(
                  {{"a", R::outsideRecording}, {"b", R::unknownHandle}, {"c", R::unreadableTime}}),
              "3 citations could not be checked: points past the end of its recording");
}

} // namespace
} // namespace nembit
