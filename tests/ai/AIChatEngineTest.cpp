/*
 * Drives the chat engine and its model listing against local HTTP servers, checking the requests
 * sent, the replies read and the sentences given on failure. A test registers canned answers by
 * path on a rig, runs a chat, then compares the text or error handed back and the last request the
 * server recorded. Chats finish through a callback that arrives while the main queue is drained,
 * whereas model listing returns or throws directly. Consent, account state and recorded requests
 * live in the rig, so scenarios that need a clean start build a rig of their own.
 */
#include "ai/AIChatEngine.h"
#include "ai/AIConsentQuestion.h"
#include "ai/AIProviderError.h"
#include "platform/http/HttpCancelToken.h"
#include "support/TestCertificates.h"

#include "support/AITestRig.h"

#include <nlohmann/json.hpp>

namespace nembit {
namespace {

using nlohmann::json;
using test::AIEngineRig;
using test::errorAs;
using test::sentenceOf;

// Leaves the model unset, so the engine's default for the provider applies. The three turns
// alternate roles so that role mapping shows up in the bodies, and 321 is unusual enough to prove
// that the caller's limit is passed on.
AIChatRequest request(AIProvider provider, std::string key = "k-123") {
    AIChatRequest r;
    r.provider = provider;
    r.apiKey = std::move(key);
    r.system = "Be brief.";
    r.messages = {{AIMessage::Role::user, "Hello"}, {AIMessage::Role::assistant, "Hi"}, {AIMessage::Role::user, "Sum up"}};
    r.maxTokens = 321;
    return r;
}

// Two text blocks around a tool_use block: the reader must skip the middle one, join the texts
// without a separator and trim the outer whitespace, giving "The answer goes on."
const char* kAnthropicReply = R"({"content":[{"type":"text","text":"  The answer"},{"type":"tool_use","id":"x"},{"type":"text","text":" goes on.\n"}]})";
// The second choice must be ignored; the first is trimmed to "Open answer".
const char* kOpenAIReply = R"({"choices":[{"message":{"role":"assistant","content":"\n Open answer "}},{"message":{"content":"second"}}]})";
// Parts are joined within a candidate but not across candidates, so "Gem " and "answer" become
// "Gem answer" and the second candidate's text must not appear.
const char* kGeminiReply = R"({"candidates":[{"content":{"parts":[{"text":"Gem "},{"text":"answer"}]}},{"content":{"parts":[{"text":"never"}]}}]})";

// GoogleTest builds a new fixture for every test, so routes, consent and account changes made on
// the rig do not leak from one test to the next.
class AIChatEngineTest : public ::testing::Test {
protected:
    // Grants consent for all four destinations up front, so that tests about requests and errors
    // are not stopped by the consent check. Tests about consent overwrite an entry or use a
    // separate rig.
    AIChatEngineTest() {
        for (auto d : {AIDestination::claude, AIDestination::openai, AIDestination::gemini, AIDestination::managed})
            rig.consent.record(d, true);
    }
    AIEngineRig rig;
};

TEST_F(AIChatEngineTest, EachVendorGetsItsOwnRequestAndItsReplyIsRead) {
    rig.answer("/v1/messages", 200, kAnthropicReply);
    rig.answer("/v1/chat/completions", 200, kOpenAIReply);
    rig.answer(R"(/v1beta/models/gemini-x:generateContent)", 200, kGeminiReply);

    // The key is padded with spaces and a newline; the header expected below carries it trimmed.
    auto claude = rig.chat(request(AIProvider::claude, "  k-claude \n"));
    EXPECT_EQ(sentenceOf(claude.error), "");
    EXPECT_EQ(claude.reply, "The answer goes on.");
    auto seen = rig.seen.last();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.header("x-api-key"), "k-claude");
    EXPECT_EQ(seen.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(seen.header("Content-Type"), "application/json");
    // Parsed values are compared, so key order and spacing do not matter, but an extra or missing
    // field fails the test.
    EXPECT_EQ(json::parse(seen.body),
              json::parse(R"({"model":"claude-sonnet-5-5","max_tokens":321,"system":"Be brief.","messages":[
                  {"role":"user","content":"Hello"},{"role":"assistant","content":"Hi"},{"role":"user","content":"Sum up"}]})"));

    auto openaiRequest = request(AIProvider::openai);
    openaiRequest.model = " gpt-x ";
    openaiRequest.jsonMode = true;
    auto openai = rig.chat(openaiRequest);
    EXPECT_EQ(openai.reply, "Open answer");
    seen = rig.seen.last();
    // In contrast to Claude's top-level system field, the system text is expected as the first
    // message here, and the limit goes under max_completion_tokens.
    EXPECT_EQ(seen.header("Authorization"), "Bearer k-123");
    // The model goes as given, spaces and all; JSON mode changes nothing here.
    EXPECT_EQ(json::parse(seen.body),
              json::parse(R"({"model":" gpt-x ","max_completion_tokens":321,"messages":[
                  {"role":"system","content":"Be brief."},{"role":"user","content":"Hello"},
                  {"role":"assistant","content":"Hi"},{"role":"user","content":"Sum up"}]})"));

    for (bool jsonMode : {false, true}) {
        auto geminiRequest = request(AIProvider::gemini);
        // The surrounding slashes must be stripped, because the route registered above answers to
        // gemini-x alone.
        geminiRequest.model = "/gemini-x/";
        geminiRequest.jsonMode = jsonMode;
        auto gemini = rig.chat(geminiRequest);
        EXPECT_EQ(gemini.reply, "Gem answer");
        seen = rig.seen.last();
        EXPECT_EQ(seen.header("x-goog-api-key"), "k-123");
        // The MIME type is added to the expected config for JSON mode alone; with the mode off the
        // field must be absent, not empty.
        json config = {{"maxOutputTokens", 321}};
        if (jsonMode) config["responseMimeType"] = "application/json";
        // nlohmann reads a brace list of string-led pairs as an object, so the additional brace
        // level around each text pair is what makes "parts" an array holding one object. The
        // assistant turn is expected under the role "model".
        EXPECT_EQ(json::parse(seen.body),
                  (json{{"systemInstruction", {{"parts", {{{"text", "Be brief."}}}}}},
                        {"contents",
                         {{{"role", "user"}, {"parts", {{{"text", "Hello"}}}}},
                          {{"role", "model"}, {"parts", {{{"text", "Hi"}}}}},
                          {{"role", "user"}, {"parts", {{{"text", "Sum up"}}}}}}},
                        {"generationConfig", config}}));
    }
}

// Uses the engine's default endpoints rather than the rig's, with a certificate issued for the
// three vendor host names. The client options come from the loopback server, so the requests land
// there.
TEST_F(AIChatEngineTest, ProductionAddressesReachTheVendorsOverVerifiedTls) {
    test::TestCertificates certificates({"api.anthropic.com", "api.openai.com", "generativelanguage.googleapis.com"});
    test::LoopbackServer vendor(certificates);
    vendor.server().Post("/v1/messages", [](const httplib::Request& in, httplib::Response& out) {
        // Any other Host value gets "{}", which cannot be read as an answer, so a wrong host name
        // turns into a failed comparison below.
        out.set_content(in.get_header_value("Host") == "api.anthropic.com" ? kAnthropicReply : "{}", "application/json");
    });
    vendor.server().Post("/v1/chat/completions", [](const httplib::Request&, httplib::Response& out) {
        out.set_content(kOpenAIReply, "application/json");
    });
    vendor.server().Post("/v1beta/models/gemini-3.8-flash:generateContent",
                         [](const httplib::Request&, httplib::Response& out) {
                             out.set_content(kGeminiReply, "application/json");
                         });
    HttpClient http(vendor.clientOptions());
    // A second engine is built on the fixture's queues and consent; the value-initialised
    // Endpoints is what selects the default addresses.
    AIChatEngine engine({http, rig.background, rig.main, rig.consent, nullptr, nullptr, AIChatEngine::Endpoints{}});
    const std::vector<std::pair<AIProvider, std::string>> cases{
        {AIProvider::claude, "The answer goes on."}, {AIProvider::openai, "Open answer"}, {AIProvider::gemini, "Gem answer"}};
    for (const auto& [provider, expected] : cases) {
        std::optional<std::string> reply;
        // The callback stores either the text or the error's sentence, so an unexpected failure
        // shows its wording in the comparison. It captures a loop-local variable by reference,
        // which is why the wait below has to come before the iteration ends.
        engine.chat(request(provider), [&](std::string text, std::exception_ptr error) {
            reply = error ? sentenceOf(error) : text;
        });
        ASSERT_TRUE(rig.main.drainUntil([&] { return reply.has_value(); }));
        EXPECT_EQ(*reply, expected);
    }
}

// Covers how status and body together choose the sentence. 401 and 403 share one wording, 404 and
// 429 have their own, and the other failing statuses quote a detail from the body when a usable
// one is found.
TEST_F(AIChatEngineTest, FailedRepliesGiveTheirSentences) {
    struct Case {
        AIProvider provider;
        int status;
        std::string body;
        std::string sentence;
    };
    // Longer than the 200 characters that a quoted detail may take, so the expected sentence ends
    // after the first 200.
    const std::string long300(300, 'x');
    // Nested far deeper than any reply, with a member after it.
    const std::string deep = R"({"x":)" + std::string(100000, '[') + std::string(100000, ']') + R"(,"choices":1})";
    // The detail is taken from error.message, or from error itself when that is a string. Plain
    // text is trimmed and quoted, while JSON of another shape, such as {"detail":"hidden"}, and
    // invalid UTF-8 leave the bare status. The deeply nested body is quoted as raw text, cut at
    // 200 characters, instead of being parsed.
    const std::vector<Case> cases{
        {AIProvider::openai, 200, deep, "OpenAI returned an answer nembit could not read."},
        {AIProvider::openai, 500, deep, "OpenAI returned HTTP 500: " + deep.substr(0, 200)},
        {AIProvider::claude, 401, R"({"error":{"message":"bad key"}})", "Claude rejected the API key (HTTP 401)."},
        {AIProvider::claude, 403, "nope", "Claude rejected the API key (HTTP 403)."},
        {AIProvider::openai, 404, "{}", "OpenAI does not recognise that model (HTTP 404). Pick another model under Connections."},
        {AIProvider::gemini, 429, "{}", "Gemini is getting too many requests from this key (HTTP 429). Try again in a minute."},
        {AIProvider::openai, 500, R"({"error":{"message":"The server had an error"}})", "OpenAI returned HTTP 500: The server had an error"},
        {AIProvider::openai, 500, R"({"error":"overloaded"})", "OpenAI returned HTTP 500: overloaded"},
        {AIProvider::openai, 500, R"({"detail":"hidden"})", "OpenAI returned HTTP 500"},
        {AIProvider::gemini, 503, "   Service down\n", "Gemini returned HTTP 503: Service down"},
        {AIProvider::gemini, 502, "\xFF\xFE bad bytes", "Gemini returned HTTP 502"},
        // A server's or proxy's error page is not shown as markup.
        {AIProvider::openai, 500,
         "<!DOCTYPE html>\n<html><head><title>500 Internal Server Error</title></head>"
         "<body><h1>Internal Server Error</h1><script>x()</script></body></html>",
         "OpenAI returned HTTP 500: the reply was an error page, not a message"},
        {AIProvider::claude, 502, "\n  <html><body>Bad gateway</body></html>",
         "Claude returned HTTP 502: the reply was an error page, not a message"},
        {AIProvider::claude, 500, R"({"error":{"message":")" + long300 + R"("}})", "Claude returned HTTP 500: " + long300.substr(0, 200)},
        // A 2xx that cannot be read.
        {AIProvider::claude, 200, "<html>oops</html>", "Claude returned an answer nembit could not read."},
        {AIProvider::claude, 200, "[1,2]", "Claude returned an answer nembit could not read."},
        {AIProvider::claude, 200, R"({"content":[{"type":"tool_use"}]})", "Claude returned an answer nembit could not read."},
        {AIProvider::claude, 200, "", "Claude returned an answer nembit could not read."},
        {AIProvider::openai, 200, R"({"choices":[]})", "OpenAI returned an answer nembit could not read."},
        {AIProvider::openai, 200, R"({"choices":[{"message":{"content":null}}]})", "OpenAI returned an answer nembit could not read."},
        {AIProvider::gemini, 200, R"({"candidates":[{"content":{"parts":[]}}]})", "Gemini returned an answer nembit could not read."},
        {AIProvider::gemini, 200, R"({"promptFeedback":{}})", "Gemini returned an answer nembit could not read."},
    };
    for (const auto& c : cases) {
        // A new rig per case keeps one case's canned answers from serving the next; only the
        // destination under test is allowed.
        AIEngineRig local;
        local.consent.record(aiDestination::fromProvider(c.provider), true);
        // The same answer is registered on all three chat paths, so the loop need not map a
        // provider to its path.
        for (const char* path : {"/v1/messages", "/v1/chat/completions", "/v1beta/models/gemini-3.8-flash:generateContent"})
            local.answer(path, c.status, c.body);
        const auto result = local.chat(request(c.provider));
        EXPECT_EQ(sentenceOf(result.error), c.sentence) << c.status << " " << c.body;
        // Errors with a failing status must also keep that status as a number, for callers that do
        // more than show the sentence. The assertion on the cast comes first because the result is
        // dereferenced next.
        if (c.status != 200) {
            const auto error = errorAs<AIProviderError>(result.error);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->status(), c.status);
        }
    }
}

// Both ways out are checked, the chat callback and the exception from listModels. Every occurrence
// of the key is expected to become an ellipsis, not just the first.
TEST_F(AIChatEngineTest, AKeyQuotedBackByTheVendorNeverReachesTheSentence) {
    rig.answer("/v1/chat/completions", 400,
               R"({"error":{"message":"Incorrect API key provided: sk-secret-123. Again: sk-secret-123"}})");
    rig.answer("/v1/models", 400, R"({"error":"bad key sk-secret-123"})");
    const auto chat = rig.chat(request(AIProvider::openai, "sk-secret-123"));
    EXPECT_EQ(sentenceOf(chat.error), "OpenAI returned HTTP 400: Incorrect API key provided: \u2026. Again: \u2026");
    try {
        rig.engine.listModels(AIProvider::openai, "sk-secret-123");
        // Without this line a listing that does not throw would let the test pass unnoticed.
        ADD_FAILURE();
    } catch (const AIProviderError& e) {
        EXPECT_EQ(std::string(e.what()).find("sk-secret"), std::string::npos) << e.what();
    }
}

// An empty string is a valid answer, in contrast to a null content or an empty choices array,
// which are expected to be unreadable in the failure table.
TEST_F(AIChatEngineTest, AnEmptyOpenAIAnswerIsAnEmptyReply) {
    rig.answer("/v1/chat/completions", 200, R"({"choices":[{"message":{"content":""}}]})");
    const auto result = rig.chat(request(AIProvider::openai));
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.reply, "");
}

TEST_F(AIChatEngineTest, TransportFailuresNameTheVendor) {
    // A reply cut off mid-stream: the length promises more than arrives.
    rig.peer.server().Post("/v1/messages", [](const httplib::Request&, httplib::Response& out) {
        // Announces 1000 bytes but delivers 16, so the client is left with a broken transfer and
        // not merely a short JSON text.
        out.set_content_provider(1000, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
            sink.write(R"({"content":[{"te)", 16);
            return false; // drops the connection
        });
    });
    const auto cut = rig.chat(request(AIProvider::claude));
    const auto error = errorAs<AIProviderError>(cut.error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->which(), AIProviderErrorKind::transport);
    // rfind with position 0 tests for a prefix. The remainder of the sentence is left open, since
    // it carries the transport's own description of the failure.
    EXPECT_EQ(sentenceOf(cut.error).rfind("Could not reach Claude: ", 0), 0u) << sentenceOf(cut.error);

    // Nobody listens at the address.
    AIEngineRig closed;
    closed.consent.record(AIDestination::openai, true);
    // Points all three endpoints at port 1 on the local machine. The consent recorded just before
    // is needed, or the chat would be refused before it tried to connect.
    AIChatEngine engine({closed.http, closed.background, closed.main, closed.consent, nullptr, nullptr,
                         {"http://127.0.0.1:1", "http://127.0.0.1:1", "http://127.0.0.1:1"}});
    // The optional tells "callback not run yet" apart from "run with a null error", which a bare
    // exception_ptr could not do.
    std::optional<std::exception_ptr> failure;
    engine.chat(request(AIProvider::openai), [&](std::string, std::exception_ptr e) { failure = e; });
    ASSERT_TRUE(closed.main.drainUntil([&] { return failure.has_value(); }));
    EXPECT_EQ(sentenceOf(*failure).rfind("Could not reach OpenAI: ", 0), 0u) << sentenceOf(*failure);

    // Cancelled by the caller before the answer comes.
    auto cancel = std::make_shared<HttpCancelToken>();
    // Cancelling before the chat starts keeps the outcome independent of timing. The caller sees
    // it as a transport error.
    cancel->cancel();
    auto cancelled = request(AIProvider::claude);
    cancelled.cancel = cancel;
    EXPECT_EQ(errorAs<AIProviderError>(rig.chat(cancelled).error)->which(), AIProviderErrorKind::transport);
}

TEST_F(AIChatEngineTest, NothingLeavesWithoutConsent) {
    rig.answer("/v1/messages", 200, kAnthropicReply);
    // Replaces the consent that the fixture's constructor granted.
    rig.consent.record(AIDestination::claude, false);
    // Declined and no window to ask again in: refused, nothing sent.
    const auto refused = rig.chat(request(AIProvider::claude));
    const auto error = errorAs<AIConsentRequired>(refused.error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->destination(), AIDestination::claude);
    EXPECT_EQ(sentenceOf(refused.error),
              "Nothing was sent to Anthropic, because sending to it is not allowed. You can allow it under "
              "Settings \u203A AI models \u203A AI permissions.");
    EXPECT_EQ(rig.seen.count(), 0u);

    // With a window, the declined destination is asked again; allowing sends.
    const int presenter = rig.consent.attachPresenter();
    std::optional<std::string> reply;
    rig.engine.chat(request(AIProvider::claude), [&](std::string text, std::exception_ptr) { reply = text; });
    // A plain drain is used because the chat cannot finish yet: it waits for the user's answer,
    // and waiting for a reply here would not succeed. The question becomes visible once the queued
    // work has run.
    rig.main.drain();
    ASSERT_TRUE(rig.consent.question());
    EXPECT_EQ(rig.consent.question()->destination, AIDestination::claude);
    EXPECT_EQ(rig.seen.count(), 0u);
    // Answering releases the waiting chat, so the original request goes out without the caller
    // starting it again.
    rig.consent.answer(AIDestination::claude, true);
    ASSERT_TRUE(rig.main.drainUntil([&] { return reply.has_value(); }));
    EXPECT_EQ(*reply, "The answer goes on.");
    rig.consent.detachPresenter(presenter);
}

// The empty message list has to be noticed before the key and consent checks, since this rig would
// fail both. The outcome is a success with empty text.
TEST_F(AIChatEngineTest, NoMessagesMeansNoRequestAtAll) {
    AIEngineRig bare; // nothing allowed, no key, nobody signed in
    auto empty = request(AIProvider::claude, "");
    empty.messages.clear();
    const auto result = bare.chat(empty);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.reply, "");
    EXPECT_EQ(bare.seen.count(), 0u);
}

TEST_F(AIChatEngineTest, AGeminiModelIdIsOneEscapedPathSegment) {
    rig.answer(R"(/v1beta/models/.*)", 200, kGeminiReply);
    auto r = request(AIProvider::gemini);
    // Outer slashes are stripped, both leading ones included, which leaves "tuned/evil?x=1" as the
    // model id; its inner slash and question mark must survive as data.
    r.model = "//tuned/evil?x=1/";
    const auto result = rig.chat(r);
    EXPECT_EQ(sentenceOf(result.error), "");
    EXPECT_EQ(result.reply, "Gem answer");
    // The stand-in decodes the path: the "/" and "?" arrived escaped, so they
    // made neither a segment nor a parameter.
    EXPECT_EQ(rig.seen.last().path, "/v1beta/models/tuned/evil?x=1:generateContent");
    EXPECT_EQ(rig.seen.last().query, "");
}

// A blank key, even one made of spaces, means "use the managed service" when someone is signed in
// and is an error otherwise. The request's own provider does not decide who answers: the account's
// offered list and the planNotes choice do.
TEST_F(AIChatEngineTest, AnEmptyKeyGoesToTheManagedAIWhenSignedIn) {
    rig.answer("/chat", 200, R"({"reply":"  managed answer \n"})");
    // Signed out: the caller's provider has no key.
    EXPECT_EQ(sentenceOf(rig.chat(request(AIProvider::gemini, "  ")).error),
              "No Gemini API key. Add one under Settings \u203A AI models.");
    EXPECT_EQ(rig.seen.count(), 0u);

    rig.account.signedIn = true;
    rig.account.token = "tok-1";
    // The trailing slash must not produce a double slash; the path is expected to arrive as
    // "/chat".
    rig.account.base = rig.peer.baseUrl() + "/";
    rig.account.providers = std::vector<std::string>{"claude"};
    rig.planNotes = AIProvider::gemini; // not offered: Claude writes
    // Asks for OpenAI on purpose, to show that the managed body names "claude" instead. The model
    // is trimmed to "m-1" on this route, whereas the direct OpenAI request passes it untouched.
    auto r = request(AIProvider::openai, " \n");
    r.model = "  m-1 ";
    r.jsonMode = true;
    const auto result = rig.chat(r);
    EXPECT_EQ(sentenceOf(result.error), "");
    EXPECT_EQ(result.reply, "managed answer");
    const auto seen = rig.seen.last();
    EXPECT_EQ(seen.path, "/chat");
    EXPECT_EQ(seen.header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(json::parse(seen.body), json::parse(R"({"provider":"claude","system":"Be brief.","messages":[
        {"role":"user","content":"Hello"},{"role":"assistant","content":"Hi"},{"role":"user","content":"Sum up"}],
        "maxTokens":321,"jsonMode":true,"model":"m-1"})"));

    // Offered, Gemini is used; a blank model is left out.
    rig.account.providers = std::vector<std::string>{"gemini", "claude"};
    r.model = " ";
    r.jsonMode = false;
    rig.chat(r);
    const auto body = json::parse(rig.seen.last().body);
    EXPECT_EQ(body["provider"], "gemini");
    EXPECT_FALSE(body.contains("model"));
    // The flag is sent even when false, unlike the blank model, which is omitted.
    EXPECT_EQ(body["jsonMode"], false);
}

// The managed route shares the vendor sentences for 429, 500 and unreadable answers, and differs
// on 401, where the sign-in is at fault.
TEST_F(AIChatEngineTest, ManagedFailuresSayWhatWentWrong) {
    rig.account.signedIn = true;
    rig.account.token = "tok-1";
    struct Case {
        int status;
        std::string body;
        std::string sentence;
    };
    // A reply of blanks counts as an answer and gives no error, while a missing or non-string
    // reply is unreadable.
    const std::vector<Case> cases{
        // The service refused the sign-in: no provider key is blamed.
        {401, R"({"error":"unauthorised"})", "Your nembit sign-in has expired. Sign in again under Settings \u203A Account."},
        {429, "{}", "Claude is getting too many requests from this key (HTTP 429). Try again in a minute."},
        {500, R"({"error":"upstream failed"})", "Claude returned HTTP 500: upstream failed"},
        {200, R"({"answer":"x"})", "Claude returned an answer nembit could not read."},
        {200, R"({"reply":5})", "Claude returned an answer nembit could not read."},
        {200, R"({"reply":"   "})", ""},
    };
    for (const auto& c : cases) {
        AIEngineRig local;
        local.consent.record(AIDestination::managed, true);
        local.account.signedIn = true;
        local.account.token = "tok";
        local.answer("/chat", c.status, c.body);
        // The empty key is what sends this chat to the managed service.
        const auto result = local.chat(request(AIProvider::claude, ""));
        EXPECT_EQ(sentenceOf(result.error), c.sentence) << c.status << " " << c.body;
    }
    // The shared rig takes over for address problems: first a port that refuses connections, then
    // a base that cannot be parsed and so gets a fixed sentence.
    rig.account.base = "http://127.0.0.1:1";
    EXPECT_EQ(sentenceOf(rig.chat(request(AIProvider::claude, "")).error).rfind("Could not reach Claude: ", 0), 0u);
    rig.account.base = "not an address";
    EXPECT_EQ(sentenceOf(rig.chat(request(AIProvider::claude, "")).error),
              "Could not reach Claude: The nembit server address is not valid.");
    // Managed consent refused: nothing is sent.
    rig.consent.record(AIDestination::managed, false);
    // The base address is still invalid at this point, so getting the consent error shows that
    // consent is checked before the address is used.
    EXPECT_TRUE(errorAs<AIConsentRequired>(rig.chat(request(AIProvider::claude, "")).error));
}

// Each vendor has its own filter. Gemini drops models that list methods without generateContent
// but keeps those with no list or an empty one, and removes the "models/" prefix. OpenAI keeps the
// gpt, o1, o3 and o4 entries here and drops "o2", so a leading "o" is not enough. Claude keeps
// every id, even "other". Entries without a name or id are skipped.
TEST_F(AIChatEngineTest, ModelListsAreCleanedAndSorted) {
    rig.answer("/v1beta/models", 200, R"({"models":[
        {"name":"models/gemini-b","supportedGenerationMethods":["countTokens","generateContent"]},
        {"name":"models/embed","supportedGenerationMethods":["embedContent"]},
        {"name":"models/gemini-a"},
        {"name":"plain-name","supportedGenerationMethods":[]},
        {"displayName":"no name"}],"nextPageToken":"p2"})");
    rig.answer("/v1/models", 200, R"({"data":[{"id":"whisper-1"},{"id":"o1"},{"id":"gpt-4o"},{"id":"o3-mini"},
        {"id":"o4-x"},{"id":"dall-e"},{"id":"o2"},{"object":"model"}]})");
    EXPECT_EQ(rig.engine.listModels(AIProvider::gemini, " g-key "),
              (std::vector<std::string>{"gemini-a", "gemini-b", "plain-name"}));
    auto seen = rig.seen.last();
    EXPECT_EQ(seen.method, "GET");
    // The reply offered a nextPageToken, yet the last request has no page token: a single page is
    // read.
    EXPECT_EQ(seen.query, "pageSize=200");
    EXPECT_EQ(seen.header("x-goog-api-key"), "g-key");
    EXPECT_EQ(rig.engine.listModels(AIProvider::openai, "o-key"),
              (std::vector<std::string>{"gpt-4o", "o1", "o3-mini", "o4-x"}));
    EXPECT_EQ(rig.seen.last().header("Authorization"), "Bearer o-key");

    // A second rig is needed because OpenAI and Claude list models under the same path. No consent
    // is recorded on it, and the listing still goes through.
    AIEngineRig anthropic;
    anthropic.answer("/v1/models", 200, R"({"data":[{"id":"claude-z"},{"id":"claude-a"},{"id":"other"}],"has_more":true})");
    EXPECT_EQ(anthropic.engine.listModels(AIProvider::claude, "a-key"),
              (std::vector<std::string>{"claude-a", "claude-z", "other"}));
    seen = anthropic.seen.last();
    EXPECT_EQ(seen.query, "limit=100");
    EXPECT_EQ(seen.header("x-api-key"), "a-key");
    EXPECT_EQ(seen.header("anthropic-version"), "2023-06-01");
}

TEST_F(AIChatEngineTest, ModelListFailures) {
    // The inner handler checks the kind of error and rethrows, because EXPECT_THROW by itself
    // verifies just the type.
    EXPECT_THROW(
        {
            try {
                rig.engine.listModels(AIProvider::claude, " \n ");
            } catch (const AIProviderError& e) {
                EXPECT_EQ(e.which(), AIProviderErrorKind::noKey);
                throw;
            }
        },
        AIProviderError);
    EXPECT_EQ(rig.seen.count(), 0u);
    // The first member is the response body, except that "401" also selects the status. An object
    // where the models array belongs is treated like text that is not JSON.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"401", "Gemini rejected the API key (HTTP 401)."},
        {R"({"models":{}})", "Gemini returned an answer nembit could not read."},
        {"not json", "Gemini returned an answer nembit could not read."},
    };
    for (const auto& [body, sentence] : cases) {
        AIEngineRig local;
        // For example, "401" is served with status 401, while "not json" is served with 200 and so
        // has to fail in the parsing.
        local.answer("/v1beta/models", body == "401" ? 401 : 200, body);
        try {
            local.engine.listModels(AIProvider::gemini, "k");
            ADD_FAILURE() << "no error for " << body;
        } catch (const AIProviderError& e) {
            EXPECT_EQ(std::string(e.what()), sentence);
        }
    }
}

} // namespace
} // namespace nembit
