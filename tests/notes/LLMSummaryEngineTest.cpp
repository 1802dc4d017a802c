/*
 * Checks the summary engine from request to result: a request goes in, HTTP calls reach the rig's
 * local server, and the summary or the error comes back through a callback. The fixture turns that
 * callback into a return value, so a test stubs a reply, calls summarize, then reads the result
 * and the recorded request bodies. Stubs must be in place before the call. A short transcript
 * takes one call and a long one a digest per chunk plus a synthesis, while blank text or a request
 * without a writer takes none. Chunk splitting is also tested alone, with no server.
 */
#include "ai/AIProviderError.h"
#include "library/SummaryResult.h"
#include "notes/LLMSummaryEngine.h"

#include "support/AITestRig.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace nembit {
namespace {

using nlohmann::json;

// An Anthropic reply carrying `text`.
std::string anthropicReply(const std::string& text) {
    // The inner braces build one object inside an explicit array, giving
    // {"content":[{"type":"text","text":"..."}]}; dump() escapes any JSON held in the text, so
    // notes sent this way are parsed a second time by the engine.
    return json{{"content", json::array({{{"type", "text"}, {"text", text}}})}}.dump();
}

class LLMSummaryEngineTest : public ::testing::Test {
protected:
    LLMSummaryEngineTest() {
        // Consent is recorded up front for the four destinations these tests may reach, so a
        // missing answer cannot be what stops a request.
        for (auto d : {AIDestination::claude, AIDestination::openai, AIDestination::gemini, AIDestination::managed})
            rig.consent.record(d, true);
    }

    struct Result {
        SummaryResult summary;
        std::exception_ptr error;
    };
    Result summarize(LLMSummaryEngine::Request request) {
        std::optional<Result> result;
        engine.summarize(std::move(request), [&](SummaryResult s, std::exception_ptr e) { result = Result{s, e}; });
        // EXPECT rather than ASSERT, because ASSERT can only be used in functions returning void.
        // If the callback does not come, the caller gets a default Result, with an empty summary
        // and no error.
        EXPECT_TRUE(rig.main.drainUntil([&] { return result.has_value(); }));
        return result.value_or(Result{});
    }
    LLMSummaryEngine::Request request(std::string transcript) {
        LLMSummaryEngine::Request r;
        r.transcript = std::move(transcript);
        r.provider = AIProvider::claude;
        r.apiKey = "k-1";
        r.model = "claude-test";
        r.theme = "BANT Analysis";
        r.language = "English (Australia)";
        return r;
    }

    // The rig comes before the engine, which is built from rig.engine; members are constructed in
    // this order and destroyed in reverse. The closure reads signedIn at call time, so a test can
    // change it afterwards.
    test::AIEngineRig rig;
    bool signedIn = false;
    LLMSummaryEngine engine{{rig.engine, [this] { return signedIn; }, {}}};
};

TEST_F(LLMSummaryEngineTest, OneRequestCarriesTheNotesPromptAndTheReplyIsStamped) {
    // The reply opens with "Sure! " before the object, so the engine has to find the JSON within
    // surrounding prose.
    rig.answer("/v1/messages", 200,
               anthropicReply("Sure! {\"executiveSummary\": \"Lead qualified.\", \"suggestedTitle\": \"Lead call\"}"));
    auto r = request("Speaker 1: We have budget.");
    r.memoryContext = "Background words";
    r.priorityExcerpts = {"Anna (00:05): Budget"};
    const auto result = summarize(r);
    ASSERT_FALSE(result.error) << sentenceOf(result.error);
    EXPECT_EQ(result.summary.executiveSummary, "Lead qualified.");
    // The reply names no writer; the value comes from the provider in the request.
    EXPECT_EQ(result.summary.writtenBy, "claude");

    const json body = json::parse(rig.seen.last().body);
    EXPECT_EQ(body["model"], "claude-test");
    EXPECT_EQ(body["max_tokens"], 16384);
    EXPECT_EQ(body["messages"][0]["content"], "Transcript:\nSpeaker 1: We have budget.");
    const std::string system = body["system"];
    // rfind(text, 0) == 0 is a prefix test, since the search may match at position 0 only. The
    // theme "BANT Analysis" appears in the prompt as "Qualifying a lead".
    EXPECT_EQ(system.rfind("You write meeting notes for nembit. This is a Qualifying a lead recording.\n", 0), 0u);
    EXPECT_NE(system.find("Write in English (Australia), using that variety's spelling.\n\nSummary quality rules:\n"),
              std::string::npos);
    EXPECT_NE(system.find("\nRespond with nothing but a JSON object of exactly this shape:\n{"), std::string::npos);
    EXPECT_NE(system.find("\"title\": \"Budget and pricing\""), std::string::npos);
    EXPECT_NE(system.find("\n\nBackground on the user, for names and terminology only:\nBackground words"),
              std::string::npos);
    EXPECT_NE(system.find("Never omit them:\n- Anna (00:05): Budget"), std::string::npos);
    // Speaker names are not asked for here: the request has no speakerLabels, although the
    // transcript text itself mentions "Speaker 1".
    EXPECT_EQ(system.find("speakerNames"), std::string::npos);
}

TEST_F(LLMSummaryEngineTest, BlankTranscriptsAndMissingWritersNeedNoRequest) {
    const auto blank = summarize(request(" \n "));
    EXPECT_EQ(blank.summary.executiveSummary, "No speech was transcribed for this recording.");
    EXPECT_FALSE(blank.summary.writtenBy);

    auto noKey = request("We will send the deck tomorrow morning.");
    noKey.apiKey = "";
    EXPECT_EQ(summarize(noKey).summary.writtenBy, "extract");
    auto noProvider = request("We will send the deck tomorrow morning.");
    noProvider.provider.reset();
    EXPECT_EQ(summarize(noProvider).summary.writtenBy, "extract");
    // The count is taken after three summaries, so it covers the blank transcript, the empty key
    // and the absent provider together.
    EXPECT_EQ(rig.seen.count(), 0u);
}

TEST_F(LLMSummaryEngineTest, SignedInWithoutAKeyTheManagedAIWrites) {
    // Two flags are needed: this one answers the engine's own question, while rig.account supplies
    // the sign-in and the token to the chat side.
    signedIn = true;
    rig.account.signedIn = true;
    rig.account.token = "tok";
    // The notes are a JSON object inside the string field "reply", so two levels of parsing lie
    // between this body and the summary.
    rig.answer("/chat", 200, R"({"reply":"{\"executiveSummary\": \"Managed.\"}"})");
    auto r = request("Short talk.");
    r.apiKey = "";
    r.model = "";
    const auto result = summarize(r);
    ASSERT_FALSE(result.error) << sentenceOf(result.error);
    // The request's provider still travels in the body, yet the summary is stamped "managed",
    // after the service that wrote it.
    EXPECT_EQ(json::parse(rig.seen.last().body)["provider"], "claude");
    EXPECT_EQ(result.summary.writtenBy, "managed");
}

TEST_F(LLMSummaryEngineTest, LongTranscriptsAreDigestedChunkByChunkThenSynthesised) {
    std::vector<std::string> systems;
    int calls = 0;
    rig.peer.server().Post("/v1/messages", [&](const httplib::Request& in, httplib::Response& out) {
        rig.seen.add(in);
        ++calls;
        const json body = json::parse(in.body);
        const std::string message = body["messages"][0]["content"];
        // In "Segment 1 of 3:" the prefix takes 8 characters and the next 6 are "1 of 3", so the
        // digest reads "digest 1 of 3" and shows later which chunk it came from.
        out.set_content(anthropicReply(message.rfind("Segment ", 0) == 0 ? "digest " + message.substr(8, 6)
                                                                          : "{\"executiveSummary\": \"All.\"}"),
                        "application/json");
    });
    std::string transcript;
    for (int i = 0; i < 900; ++i) transcript += (i ? "\n" : "") + std::string(100, 'a' + i % 26);
    const auto result = summarize(request(transcript));
    ASSERT_FALSE(result.error) << sentenceOf(result.error);
    EXPECT_EQ(result.summary.executiveSummary, "All.");
    const auto seen = rig.seen.all();
    // Three digests and one synthesis. The text is 900 * 100 + 899 = 90899 characters, which the
    // engine splits into three chunks.
    ASSERT_EQ(seen.size(), 4u);
    const json first = json::parse(seen[0].body);
    EXPECT_EQ(first["max_tokens"], 4096);
    EXPECT_EQ(std::string(first["messages"][0]["content"]).rfind("Segment 1 of 3:\n", 0), 0u);
    EXPECT_EQ(std::string(first["system"]).rfind("You write meeting notes for nembit. Extract a thorough", 0), 0u);
    const json last = json::parse(seen[3].body);
    EXPECT_EQ(last["messages"][0]["content"],
              "Synthesise all segment digests from this long recording into the required JSON summary:\n\n"
              "=== Segment 1 ===\ndigest 1 of 3\n\n=== Segment 2 ===\ndigest 2 of 3\n\n=== Segment 3 ===\ndigest 3 of 3");
    EXPECT_EQ(std::string(last["system"]).rfind("You write meeting notes for nembit. This is a", 0), 0u);
}

TEST_F(LLMSummaryEngineTest, AFailingDigestEndsTheSummaryWithItsError) {
    int calls = 0;
    rig.peer.server().Post("/v1/messages", [&](const httplib::Request&, httplib::Response& out) {
        ++calls;
        if (calls == 2) {
            out.status = 500;
            out.set_content(R"({"error":{"message":"overloaded"}})", "application/json");
            return;
        }
        out.set_content(anthropicReply("digest"), "application/json");
    });
    // Lines of 36000 characters leave no room for a neighbour under a limit of 36000, so the text
    // makes three chunks and the failing second one still has a successor.
    const auto result = summarize(request(std::string(36000, 'x') + "\n" + std::string(36000, 'y') + "\n" +
                                          std::string(100, 'z')));
    ASSERT_TRUE(test::errorAs<AIProviderError>(result.error));
    // Exactly two calls: the failed digest is not tried again, the third is not sent, and no
    // synthesis follows.
    EXPECT_EQ(calls, 2);
}

TEST_F(LLMSummaryEngineTest, ChunksFollowLinesAndCutLongLinesAtSentencesOrSpaces) {
    std::string lines;
    for (int i = 0; i < 900; ++i) lines += (i ? "\n" : "") + std::string(100, 'a');
    const auto three = LLMSummaryEngine::chunks(lines, 36000);
    ASSERT_EQ(three.size(), 3u);
    // A chunk of n lines has n * 101 - 1 characters, counting the breaks between them. 356 lines
    // make 35955, and one more would make 36056, over the limit. The last chunk gets the remaining
    // 900 - 712 = 188.
    EXPECT_EQ(three[0].size(), 35955u);
    EXPECT_EQ(three[1].size(), 35955u);
    EXPECT_EQ(three[2].size(), 188u * 101 - 1);

    // A text of exactly the limit stays whole, even with no break to cut at.
    EXPECT_EQ(LLMSummaryEngine::chunks(std::string(40000, 'x'), 40000).size(), 1u);

    // One line of sentences: cut after a sentence end, never past the limit.
    std::string sentences;
    while (sentences.size() < 50000) sentences += "We talked about the budget again. ";
    // The sentence with its space is 34 characters long, so 1471 copies make 50014. The last full
    // stop within the limit is character 1058 * 34 - 1 = 35971.
    const auto cut = LLMSummaryEngine::chunks(sentences, 36000);
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_LE(cut[0].size(), 36000u);
    EXPECT_EQ(cut[0].back(), '.');
    // Words without sentence ends are cut at a space.
    std::string words;
    while (words.size() < 50000) words += "word ";
    const auto spaced = LLMSummaryEngine::chunks(words, 36000);
    ASSERT_EQ(spaced.size(), 2u);
    EXPECT_EQ(spaced[0].back(), 'd');
    // The space at the cut belongs to neither piece: the first ends in "word" and the second
    // starts with "word".
    EXPECT_EQ(spaced[1].front(), 'w');
}

TEST_F(LLMSummaryEngineTest, SpeakerNamesAreAskedForWithEnoughTranscript) {
    rig.answer("/v1/messages", 200,
               anthropicReply(R"({"executiveSummary": "x", "speakerNames": {"Speaker 1": "Ben", "Speaker 2": "Zoe"}})"));
    // The transcript is 323 characters long and contains "Ben" but not "Zoe".
    auto r = request("Speaker 1: Thanks Ben. " + std::string(300, 'a'));
    r.speakerLabels = {"Speaker 1", "Speaker 2"};
    r.attendees = {"Anna Kovacs"};
    const auto result = summarize(r);
    // "Zoe" is dropped because the name is neither in the transcript nor among the attendees; a
    // name the reply merely claims is not enough.
    EXPECT_EQ(result.summary.speakerNames, (std::map<std::string, std::string>{{"Speaker 1", "Ben"}}));
    const std::string system = json::parse(rig.seen.last().body)["system"];
    EXPECT_NE(system.find("\nThe transcript is labelled by speaker."), std::string::npos);
    EXPECT_NE(system.find("lists: Anna Kovacs."), std::string::npos);
}

} // namespace
} // namespace nembit
