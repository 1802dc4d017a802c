#pragma once

#include "ai/AIMessage.h"
#include "ai/AIProvider.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

class AIConsent;
class AIServiceAccount;
class Executor;
class HttpCancelToken;
class HttpClient;
struct HttpRequest;
struct HttpResponse;

// One chat request on the user's key (or, with an empty key, the managed AI).
struct AIChatRequest {
    AIProvider provider = AIProvider::claude;
    std::string apiKey;
    // Blank: the provider's default model.
    std::string model;
    std::string system;
    std::vector<AIMessage> messages;
    int maxTokens = 1024;
    // Asks for a JSON reply; only Gemini's request and the managed AI carry it.
    bool jsonMode = false;
    std::shared_ptr<HttpCancelToken> cancel;
};

// The one client through which the app talks to language models. It holds no
// state: each call builds its request, waits for its reply and forgets both.
// The blocking operations run on any thread but the main one; chat and the
// listModels overload with a completion start on the main thread and answer there.
class AIChatEngine {
public:
    // The vendors' API addresses, injectable so tests reach local stand-ins.
    struct Endpoints {
        std::string anthropic = "https://api.anthropic.com";
        std::string openai = "https://api.openai.com";
        std::string gemini = "https://generativelanguage.googleapis.com";
    };
    struct Dependencies {
        HttpClient& http;
        Executor& background;
        Executor& main;
        AIConsent& consent;
        // None: nobody is signed in to the Nembit service.
        AIServiceAccount* account = nullptr;
        // The company the managed AI should use, as the user chose it.
        std::function<AIProvider()> planNotesProvider;
        Endpoints endpoints;
    };
    using ReplyCompletion = std::function<void(std::string reply, std::exception_ptr error)>;
    using ModelsCompletion = std::function<void(std::vector<std::string> models, std::exception_ptr error)>;

    static constexpr int kChatTimeoutSeconds = 120;
    static constexpr int kModelListTimeoutSeconds = 30;

    explicit AIChatEngine(Dependencies dependencies);
    static AIChatEngine& shared();
    // Production wiring gives the engine its account before first use.
    static void setSharedAccount(AIServiceAccount* account);

    // Asks consent for the destination first; throws (through `done`)
    // AIProviderError, AIConsentRequired or the encoder's error.
    void chat(AIChatRequest request, ReplyCompletion done);
    void listModels(AIProvider provider, std::string apiKey, ModelsCompletion done);

    // Blocking. The model ids the key can use, sorted; no consent is needed.
    std::vector<std::string> listModels(AIProvider provider, std::string_view apiKey) const;
    // Blocking, after consent: the vendor's reply text on the trimmed key.
    std::string sendChat(const AIChatRequest& request, const std::string& key) const;
    // Blocking, after consent for the managed AI: the service's reply.
    std::string managedChat(std::string_view base, const std::string& token, AIProvider provider,
                            const AIChatRequest& request) const;

    // Passes a 2xx reply; otherwise throws the http error with the body's detail.
    static void checkHTTPResponse(const HttpResponse& response, AIProvider provider);
    // The reason a failed reply gives, at most 200 characters; a sentence of
    // our own for an HTML or XML page.
    static std::string errorDetail(std::string_view body);

private:
    HttpResponse send(AIProvider provider, const HttpRequest& request) const;
    void runManaged(AIChatRequest request, ReplyCompletion done);
    void runOnBackground(std::function<std::string()> work, ReplyCompletion done);

    Dependencies deps_;
};

} // namespace nembit
