// Both chats against a local stand-in for the LLM that answers with good,
// outside-the-material and malformed citations over a fixture library.

#include "chat/Citations.h"
#include "chat/LibraryChat.h"
#include "chat/LibraryChatStore.h"
#include "chat/MeetingChatPrompt.h"
#include "chat/MeetingLibraryContext.h"

#include "ChatFixtures.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "support/AITestRig.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

using test::chatRecording;
using test::chatSegment;
using test::spokenRecording;
using Sender = ChatMessage::MessageSender;

// Wraps the text in the shape of an answer from the Messages API: an object whose content is an
// array with one text block.
std::string claudeReply(const std::string& text) {
    json::Json body;
    body["content"] = json::Json::array({{{"type", "text"}, {"text", text}}});
    return json::dump(body);
}

// Returns the pieces of the drawn text that carry a link, in order. Runs hold start and end
// offsets into the text, with the end not included.
std::vector<std::string> linkedTokens(const StyledText& drawn) {
    std::vector<std::string> out;
    for (const auto& run : drawn.runs)
        if (!run.link.empty()) out.push_back(drawn.text.substr(run.start, run.end - run.start));
    return out;
}

class ChatEndToEndTest : public ::testing::Test {
protected:
    test::AIEngineRig rig;
    // gtest builds a new fixture for each test, so consent for Claude is recorded again every
    // time, before a request can go out.
    ChatEndToEndTest() { rig.consent.record(AIDestination::claude, true); }

    // Both chats send through this one shape, so the tests differ only in the system prompt and
    // the history they pass.
    AIChatRequest request(std::string system, std::vector<AIMessage> history) {
        AIChatRequest r;
        r.provider = AIProvider::claude;
        r.apiKey = "k-test";
        r.system = std::move(system);
        r.messages = std::move(history);
        r.maxTokens = 4096;
        return r;
    }
};

TEST_F(ChatEndToEndTest, AQuestionAcrossTheLibrary) {
    auto budget = spokenRecording("Budget review", 1,
                                  {chatSegment("Ana", 5, "We cut the travel budget."),
                                   chatSegment("Ben", 65, "The budget review closes Friday.")});
    // This recording becomes R2 and is taken away again after the answer, to act out a deletion
    // while the question is under way.
    auto supplier = spokenRecording("Supplier call", 2, {chatSegment("Cy", 10, "Their budget is fixed.")});
    auto notes = chatRecording("Notes only", 3);
    // A plain transcript without timed segments: it can be searched and read, but there is no
    // moment in it for a citation to point at.
    notes.transcriptText = "We talked about the budget without timing.";
    std::vector<AudioRecordingSession> scope{budget, supplier, notes};

    test::TempDir dir;
    FakeClock clock{test::kChatDay};
    LibraryChatStore chats(dir / "ask_conversations_v1.json", clock);
    const Uuid chatId = Uuid::random();
    const std::string question = "What did we decide about the budget?";
    std::vector<ChatMessage> messages{{Uuid::random(), Sender::user, question, clock.now(), std::nullopt}};
    chats.upsert(chatId, std::nullopt, messages);

    const auto context = MeetingLibraryContext::build(scope, question);
    ASSERT_EQ(context.sources.size(), 3u); // R1 budget, R2 supplier, R3 notes
    const std::string system = LibraryChat::systemPrompt(context, "Claude Imported Memory Profile:\nAna is the CFO.");
    // The answer holds seven citations, one for each outcome tested below, and an ordinary web
    // link that must not become clickable. It has to be set before the request is made.
    rig.answer("/v1/messages", 200,
               claudeReply("**Decided:** cut travel [R1 @ 0:05], review closes Friday [R1 @ 1:05]. "
                           "Supplier: fixed [R2 @ 0:10]. Also [R1 @ 45:00], [R9 @ 0:01], [R3 @ 0:02], "
                           "[R1 @ soon]. Details: [the deck](https://evil.example/deck)."));
    const auto result = rig.chat(request(system, LibraryChat::history(messages, question)));
    // Compared with an empty string instead of a flag, so that a failure prints the error's own
    // sentence.
    ASSERT_EQ(test::sentenceOf(result.error), "");

    // The stand-in saw the material with its handles and the question.
    const auto sent = json::parse(rig.seen.last().body);
    EXPECT_EQ(sent["system"], system);
    EXPECT_NE(system.find("## [R1] Budget review"), std::string::npos);
    EXPECT_NE(system.find("[1:05] Ben: The budget review closes Friday."), std::string::npos);
    // The question is already the last stored message and is also passed on its own, but it must
    // be sent only once.
    EXPECT_EQ(sent["messages"], json::parse(R"([{"role":"user","content":"What did we decide about the budget?"}])"));

    // The supplier call was deleted while the question was out: its source is dropped.
    std::vector<Citations::Source> kept;
    for (const auto& s : context.sources)
        if (s.id != supplier.id) kept.push_back(s);
    // Sources keep the handles they were sent with. R2 is gone, but R3 still means the notes, as
    // its refusal for having no citable moments shows; numbering the rest anew would make
    // citations point at the wrong recording.
    const auto reading = Citations::resolve(result.reply, kept);
    EXPECT_EQ(reading.resolved, (std::vector<Citations::Resolved>{{"[R1 @ 0:05]", budget.id, 5},
                                                                   {"[R1 @ 1:05]", budget.id, 65}}));
    using R = Citations::Refusal;
    // Refusals come in the order of the answer. 45:00 is 2700 seconds, far past the end of the
    // budget review, while R9 was never handed out and R2 no longer exists; both count as unknown
    // handles.
    EXPECT_EQ(reading.refused, (std::vector<Citations::Refused>{{"[R2 @ 0:10]", R::unknownHandle},
                                                                 {"[R1 @ 45:00]", R::outsideRecording},
                                                                 {"[R9 @ 0:01]", R::unknownHandle},
                                                                 {"[R3 @ 0:02]", R::noCitableMoments},
                                                                 {"[R1 @ soon]", R::unreadableTime}}));
    // The footnote counts what was searched, so it still says three recordings after the deletion.
    // Five citations were refused for four different reasons, but only one reason is named.
    EXPECT_EQ(LibraryChat::footnote(context, reading.resolved, reading.refused),
              "Searched 3 recordings, reading the transcript of 3. 7 citations, 5 could not be checked (named a "
              "recording that was not in the material).");

    const StyledText drawn = Citations::displayText(result.reply, reading, true);
    EXPECT_EQ(linkedTokens(drawn), (std::vector<std::string>{"[R1 @ 0:05]", "[R1 @ 1:05]"}));
    // The last run is the 1:05 citation, and its link reads back as the recording's identifier and
    // 65 seconds, which is what a click needs to jump there.
    EXPECT_EQ(Citations::parseRecordingLink(drawn.runs.back().link), (std::pair{budget.id, 65.0}));

    messages.push_back({Uuid::random(), Sender::assistant, result.reply, clock.now(), std::nullopt});
    chats.upsert(chatId, std::nullopt, messages);
    // A second store on the same path shows that the conversation was written to disk and not just
    // held in memory.
    LibraryChatStore reopened(dir / "ask_conversations_v1.json", clock);
    ASSERT_EQ(reopened.conversations().size(), 1u);
    EXPECT_EQ(reopened.conversations()[0].title(), question);
    // The second upsert used the same identifier, so it replaced the messages of the one
    // conversation and did not add another.
    EXPECT_EQ(reopened.conversations()[0].messages.size(), 2u);
}

TEST_F(ChatEndToEndTest, AQuestionAboutOneMeeting) {
    auto meeting = spokenRecording("Kickoff", 0,
                                   {chatSegment("Ana", 5, "We start Monday."), chatSegment("Ben", 30, "Agreed.")});
    // Sets the end that citations are checked against: 0:30 lies inside the minute, 2:00 does not.
    meeting.duration = 60;
    std::vector<ChatMessage> chat;
    // Even turns are the user's and odd ones the assistant's. With the question added below, the
    // chat has 25 messages, more than are sent.
    for (int i = 0; i < 24; ++i)
        chat.push_back({Uuid::random(), i % 2 ? Sender::assistant : Sender::user, "turn " + std::to_string(i),
                        test::kChatDay, std::nullopt});
    chat.push_back({Uuid::random(), Sender::user, "When do we start?", test::kChatDay, std::nullopt});

    // In a chat about one meeting, a citation without a handle and one with R1 both mean that
    // meeting. R2 names nothing here.
    rig.answer("/v1/messages", 200,
               claudeReply("Monday [@ 0:05], agreed by Ben [R1 @ 0:30]. Not [@ 2:00] nor [R2 @ 0:05]."));
    const auto result = rig.chat(request(MeetingChatPrompt::systemPrompt(meeting, ""), MeetingChatPrompt::history(chat)));
    ASSERT_EQ(test::sentenceOf(result.error), "");
    const auto sent = json::parse(rig.seen.last().body);
    ASSERT_EQ(sent["messages"].size(), 20u);
    // Only the last 20 of the 25 messages are sent, so turns 0 to 4 drop out and the first one
    // left is turn 5, an assistant's turn.
    EXPECT_EQ(sent["messages"][0]["content"], "turn 5");
    EXPECT_EQ(sent["messages"][19]["content"], "When do we start?");

    const auto reading = Citations::resolve(result.reply, {MeetingChatPrompt::citationSource(meeting)});
    EXPECT_EQ(reading.resolved.size(), 2u);
    // The two refusals have different causes, a time past the end and an unknown handle; the
    // warning counts both but names only the first.
    EXPECT_EQ(MeetingChatPrompt::citationWarning(reading.refused),
              "2 citations could not be checked: points past the end of its recording");
    // Tokens are linked exactly as the answer wrote them, so the short form is not expanded to
    // include R1.
    EXPECT_EQ(linkedTokens(Citations::displayText(result.reply, reading, true)),
              (std::vector<std::string>{"[@ 0:05]", "[R1 @ 0:30]"}));
}

} // namespace
} // namespace nembit
