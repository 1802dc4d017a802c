/*
 * Sends chat and model-list requests to Claude, OpenAI or Gemini on the user's key, or chats to
 * the Nembit service on the account's token, and reduces the replies to plain text or model ids.
 * chat() picks the route: a non-blank key goes through consent to sendChat(), a blank one to
 * runManaged() and from there to managedChat(). The blocking calls run the same steps:
 * baseRequest(), send(), a status check that removes the key from the error detail, then parsing.
 * Jobs run on the background executor and post their result to the main one. setSharedAccount()
 * has to come before the first shared().
 */
#include "ai/AIChatEngine.h"

#include "ai/AIConnectionsManager.h"
#include "ai/AIConsent.h"
#include "ai/AIDestination.h"
#include "ai/AIConsentQuestion.h"
#include "ai/AIProviderError.h"
#include "ai/AIServiceAccount.h"
#include "base/Executor.h"
#include "base/Json.h"
#include "base/Text.h"
#include "base/UrlEncoding.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpError.h"
#include "platform/http/HttpRequest.h"

#include <algorithm>

namespace nembit {

namespace {

using Json = json::Json;

// 8,388,608 bytes; baseRequest() puts this limit on every request, chat and model list alike.
constexpr std::size_t kMaxReplyBytes = 8 * 1024 * 1024;
// Counted in characters, not bytes, so the cut in errorDetail() does not split a multi-byte
// character.
constexpr std::size_t kMaxDetailCharacters = 200;
constexpr std::string_view kErrorPageDetail = "the reply was an error page, not a message";
// Goes out as the anthropic-version header with both Claude requests, the model list and the chat.
constexpr std::string_view kAnthropicVersion = "2023-06-01";

// Handed out by reference so that setSharedAccount() can assign through it. Being a local static,
// the slot exists whenever it is first asked for.
AIServiceAccount*& sharedAccount() {
    static AIServiceAccount* account = nullptr;
    return account;
}

// The callers append paths that begin with a slash, so a base ending in one would give a double
// slash. One slash is dropped at most, and an empty base stays empty.
std::string withoutTrailingSlash(std::string_view base) {
    if (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return std::string(base);
}

// Settings common to all requests; the caller adds headers and body. A null cancel token, as the
// model lists pass, means the caller has no way to stop the request early.
HttpRequest baseRequest(std::string method, std::string url, int timeoutSeconds,
                        const std::shared_ptr<HttpCancelToken>& cancel) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.totalTimeout = std::chrono::seconds(timeoutSeconds);
    request.maxReplyBytes = kMaxReplyBytes;
    // With redirects off, the key or token in the headers goes to the address built here and
    // nowhere else; a 3xx reply then fails the status check.
    request.redirects = HttpRedirects::none;
    request.cancel = cancel;
    return request;
}

// Gives [{"role": ..., "content": ...}] in conversation order, the form shared by Claude, OpenAI
// and the managed service. Starting from Json::array() makes an empty conversation [] rather than
// null.
Json messagesJson(const std::vector<AIMessage>& messages) {
    Json list = Json::array();
    for (const auto& m : messages)
        list.push_back({{"role", AIMessage::rawValue(m.role)}, {"content", m.content}});
    return list;
}

// Gemini takes text as a list of parts, so "hi" becomes [{"text": "hi"}]. Used for the messages
// and the system instruction alike.
Json textParts(const std::string& text) { return Json::array({Json{{"text", text}}}); }

// The reply's top-level object, or malformedResponse.
Json replyObject(const std::string& body, AIProvider provider) {
    Json reply;
    try {
        reply = json::parse(body);
    } catch (const json::DecodeError&) {
        throw AIProviderError::malformedResponse(provider);
    }
    // A body such as [] or "ok" parses as JSON, but the callers look up members by name and need
    // an object.
    if (!reply.is_object()) throw AIProviderError::malformedResponse(provider);
    return reply;
}

// Every string "text" of a list of objects, joined; malformedResponse when the
// list is not one of objects or nothing was found.
std::string joinedTexts(const Json& list, AIProvider provider) {
    if (!list.is_array()) throw AIProviderError::malformedResponse(provider);
    std::string joined;
    for (const auto& element : list) {
        if (!element.is_object()) throw AIProviderError::malformedResponse(provider);
        const auto text = element.find("text");
        // An element without a string "text", such as a content block of another kind, is skipped
        // rather than refused. The pieces are joined with nothing between them: "Hel" and "lo"
        // give "Hello".
        if (text != element.end() && text->is_string()) joined += text->get_ref<const std::string&>();
    }
    // Texts that are present but all empty end here too, so a caller gets at least one character
    // back.
    if (joined.empty()) throw AIProviderError::malformedResponse(provider);
    return joined;
}

// The returned reference points into reply, which must outlive it. The tests run left to right:
// front() is reached after the member is known to be a list with something in it.
const Json& firstObjectOf(const Json& reply, const char* member, AIProvider provider) {
    const auto list = reply.find(member);
    if (list == reply.end() || !list->is_array() || list->empty() || !list->front().is_object())
        throw AIProviderError::malformedResponse(provider);
    return list->front();
}

// Finds the text where each vendor puts it: content[].text for Claude,
// candidates[0].content.parts[].text for Gemini, choices[0].message.content for OpenAI. Further
// candidates or choices are ignored.
std::string readReply(const std::string& body, AIProvider provider) {
    const Json reply = replyObject(body, provider);
    switch (provider) {
    case AIProvider::claude: {
        const auto content = reply.find("content");
        if (content == reply.end()) throw AIProviderError::malformedResponse(provider);
        return joinedTexts(*content, provider);
    }
    case AIProvider::gemini: {
        const Json& candidate = firstObjectOf(reply, "candidates", provider);
        const auto content = candidate.find("content");
        if (content == candidate.end() || !content->is_object()) throw AIProviderError::malformedResponse(provider);
        const auto parts = content->find("parts");
        if (parts == content->end()) throw AIProviderError::malformedResponse(provider);
        return joinedTexts(*parts, provider);
    }
    case AIProvider::openai: {
        const Json& choice = firstObjectOf(reply, "choices", provider);
        const auto message = choice.find("message");
        if (message == choice.end() || !message->is_object()) throw AIProviderError::malformedResponse(provider);
        const auto content = message->find("content");
        // A null content is refused here as malformed, while an empty string passes; the other two
        // vendors' empty texts are refused in joinedTexts().
        if (content == message->end() || !content->is_string()) throw AIProviderError::malformedResponse(provider);
        return content->get<std::string>();
    }
    }
    // Reached when provider holds a value outside the three cases, since each case returns or
    // throws.
    throw AIProviderError::malformedResponse(provider);
}

// A Gemini model id as one path segment: its outer slashes dropped and any
// inner one escaped, so a typed id cannot reach another route.
std::string geminiModelSegment(std::string_view model) {
    while (!model.empty() && model.front() == '/') model.remove_prefix(1);
    while (!model.empty() && model.back() == '/') model.remove_suffix(1);
    // An inner slash is escaped as well: "a/b" becomes "a%2Fb" and stays one segment in front of
    // ":generateContent".
    return percentEncoded(model, UrlPart::pathSegment);
}

// substr() shortens the count to what is there, so a text shorter than the prefix compares unequal
// instead of throwing.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A vendor may quote the key it refused in its message; the sentence the user
// sees (and may paste anywhere) never carries it.
void checkWithoutSecret(const HttpResponse& response, AIProvider provider, std::string_view secret) {
    try {
        AIChatEngine::checkHTTPResponse(response, provider);
    } catch (const AIProviderError& error) {
        std::string detail = error.detail();
        // A secret under four bytes could match ordinary words and spoil the message, so it is not
        // searched for. When there is nothing to replace, the original exception goes on
        // unchanged.
        if (secret.size() < 4 || detail.find(secret) == std::string::npos) throw;
        // The ellipsis takes three bytes in UTF-8 and the secret at least four, so the detail
        // shrinks with each replacement and the loop ends.
        for (auto at = detail.find(secret); at != std::string::npos; at = detail.find(secret, at))
            detail.replace(at, secret.size(), "…");
        // The error is caught as const, so a new one is built with the same provider and status
        // and the altered detail.
        throw AIProviderError::http(provider, error.status(), std::move(detail));
    }
}

} // namespace

// The http client, both executors and the consent object are held by reference and the account by
// plain pointer, so they all have to outlive the engine.
AIChatEngine::AIChatEngine(Dependencies dependencies) : deps_(std::move(dependencies)) {}

AIChatEngine& AIChatEngine::shared() {
    // Built on the first call, which copies the account pointer; a later setSharedAccount() does
    // not reach this engine. The connections manager is looked up inside the lambda, at the time
    // of a chat, because its own shared() calls this one: asking for it during construction would
    // re-enter a static still being initialised.
    static AIChatEngine engine({HttpClient::shared(), Executor::background(), Executor::main(), AIConsent::shared(),
                                sharedAccount(),
                                [] { return AIConnectionsManager::shared().planNotesProvider(); }, Endpoints{}});
    return engine;
}

void AIChatEngine::setSharedAccount(AIServiceAccount* account) { sharedAccount() = account; }

// Turns the HTTP client's exception into an AIProviderError that names the provider, so callers
// handle network and vendor failures as one type. Status codes are not judged here; that is left
// to the check that follows.
HttpResponse AIChatEngine::send(AIProvider provider, const HttpRequest& request) const {
    try {
        return deps_.http.send(request);
    } catch (const HttpError& error) {
        throw AIProviderError::transport(provider, error.what());
    }
}

void AIChatEngine::checkHTTPResponse(const HttpResponse& response, AIProvider provider) {
    // Tested first, since a status of 0 would otherwise be reported as a vendor's http error with
    // a meaningless code.
    if (response.status == 0) throw AIProviderError::transport(provider, "No HTTP response");
    if (response.succeeded()) return;
    throw AIProviderError::http(provider, response.status, errorDetail(response.body));
}

// Tries the vendors' JSON form first, then plain text. Both {"error": {"message": "bad key"}} and
// {"error": "bad key"} give "bad key". A JSON object without either gives an empty detail, and so
// does a body that is neither JSON nor valid UTF-8.
std::string AIChatEngine::errorDetail(std::string_view body) {
    std::string detail;
    Json parsed;
    bool isJson = true;
    try {
        parsed = json::parse(body);
    } catch (const json::DecodeError&) {
        isJson = false;
    }
    if (isJson && parsed.is_object()) {
        const auto error = parsed.find("error");
        if (error != parsed.end() && error->is_object()) {
            const auto message = error->find("message");
            if (message != error->end() && message->is_string()) detail = message->get<std::string>();
        } else if (error != parsed.end() && error->is_string()) {
            detail = error->get<std::string>();
        }
    } else if (text::isValidUtf8(body)) {
        detail = text::trimmed(body);
        // A proxy's or server's error page: its markup means nothing to the reader.
        if (!detail.empty() && detail.front() == '<') return std::string(kErrorPageDetail);
    }
    return text::prefixOfCharacters(detail, kMaxDetailCharacters);
}

// A pasted key may carry spaces or a line end, which must not reach a header, so it is trimmed
// first; a blank one throws noKey before anything is sent. The switch builds the vendor's request,
// and the rest reads the reply.
std::vector<std::string> AIChatEngine::listModels(AIProvider provider, std::string_view apiKey) const {
    const std::string key = text::trimmed(apiKey);
    if (key.empty()) throw AIProviderError::noKey(provider);
    const auto& ends = deps_.endpoints;
    HttpRequest request;
    switch (provider) {
    case AIProvider::gemini:
        // One page of up to 200 models is requested, and no further page is fetched.
        request = baseRequest("GET", withoutTrailingSlash(ends.gemini) + "/v1beta/models?pageSize=200",
                              kModelListTimeoutSeconds, nullptr);
        request.headers = {{"x-goog-api-key", key}};
        break;
    case AIProvider::openai:
        request = baseRequest("GET", withoutTrailingSlash(ends.openai) + "/v1/models", kModelListTimeoutSeconds, nullptr);
        request.headers = {{"Authorization", "Bearer " + key}};
        break;
    case AIProvider::claude:
        request = baseRequest("GET", withoutTrailingSlash(ends.anthropic) + "/v1/models?limit=100",
                              kModelListTimeoutSeconds, nullptr);
        request.headers = {{"x-api-key", key}, {"anthropic-version", std::string(kAnthropicVersion)}};
        break;
    }
    const HttpResponse response = send(provider, request);
    checkWithoutSecret(response, provider, key);
    const Json reply = replyObject(response.body, provider);

    std::vector<std::string> ids;
    // Gemini lists its models under "models", the other two under "data".
    const auto list = reply.find(provider == AIProvider::gemini ? "models" : "data");
    if (list == reply.end() || !list->is_array()) throw AIProviderError::malformedResponse(provider);
    for (const auto& element : *list) {
        // An element that is not an object fails the whole list, while an object without a usable
        // name or id is merely skipped.
        if (!element.is_object()) throw AIProviderError::malformedResponse(provider);
        if (provider == AIProvider::gemini) {
            const auto name = element.find("name");
            if (name == element.end() || !name->is_string()) continue;
            // A model is dropped when its methods are listed and "generateContent" is not among
            // them. A missing, empty or oddly typed list keeps it. The check that all entries are
            // strings comes first because the search below reads each one as a string.
            bool generates = true;
            if (const auto methods = element.find("supportedGenerationMethods");
                methods != element.end() && methods->is_array() &&
                std::all_of(methods->begin(), methods->end(), [](const Json& m) { return m.is_string(); })) {
                generates = methods->empty() ||
                            std::any_of(methods->begin(), methods->end(),
                                        [](const Json& m) { return m.get_ref<const std::string&>() == "generateContent"; });
            }
            if (!generates) continue;
            std::string id = name->get<std::string>();
            // "models/abc" becomes "abc". sendChat() adds "/v1beta/models/" itself, and a prefix
            // left on the id would have its slash escaped there.
            if (startsWith(id, "models/")) id.erase(0, 7);
            ids.push_back(std::move(id));
        } else {
            const auto id = element.find("id");
            if (id == element.end() || !id->is_string()) continue;
            const std::string& text = id->get_ref<const std::string&>();
            // OpenAI's list also holds embedding, speech and image models. Going by the prefix
            // keeps "gpt-4o" and drops "text-embedding-3-small"; a chat family with a new prefix
            // has to be added here to show up.
            if (provider == AIProvider::openai && !startsWith(text, "gpt-") && !startsWith(text, "o1") &&
                !startsWith(text, "o3") && !startsWith(text, "o4"))
                continue;
            ids.push_back(text);
        }
    }
    // AIConnectionsManager falls back to the first fitting id when the chosen model is gone, so a
    // fixed order makes that pick repeatable.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Does not ask for consent or trim the key; chat() has done both. Each case builds the vendor's
// address, headers and body, and the steps after the switch are the same for all three.
std::string AIChatEngine::sendChat(const AIChatRequest& in, const std::string& key) const {
    const std::string model =
        text::isBlank(in.model) ? std::string(aiProvider::defaultModel(in.provider)) : in.model;
    const auto& ends = deps_.endpoints;
    HttpRequest request;
    Json body;
    switch (in.provider) {
    case AIProvider::claude:
        request = baseRequest("POST", withoutTrailingSlash(ends.anthropic) + "/v1/messages", kChatTimeoutSeconds,
                              in.cancel);
        request.headers = {{"x-api-key", key}, {"anthropic-version", std::string(kAnthropicVersion)}};
        // Claude takes the system text as a member of its own, not as a message.
        body = {{"model", model}, {"max_tokens", in.maxTokens}, {"system", in.system},
                {"messages", messagesJson(in.messages)}};
        break;
    case AIProvider::openai: {
        request = baseRequest("POST", withoutTrailingSlash(ends.openai) + "/v1/chat/completions", kChatTimeoutSeconds,
                              in.cancel);
        request.headers = {{"Authorization", "Bearer " + key}};
        // OpenAI takes the system text as a message, which has to come before the conversation.
        Json messages = Json::array({Json{{"role", "system"}, {"content", in.system}}});
        for (auto& m : messagesJson(in.messages)) messages.push_back(std::move(m));
        body = {{"model", model}, {"max_completion_tokens", in.maxTokens}, {"messages", std::move(messages)}};
        break;
    }
    case AIProvider::gemini: {
        // For Gemini the model is part of the address rather than the body, hence the escaping.
        request = baseRequest("POST",
                              withoutTrailingSlash(ends.gemini) + "/v1beta/models/" + geminiModelSegment(model) +
                                  ":generateContent",
                              kChatTimeoutSeconds, in.cancel);
        request.headers = {{"x-goog-api-key", key}};
        Json contents = Json::array();
        // Gemini calls the assistant's side "model", so AIMessage's own role names cannot be used
        // and messagesJson() is bypassed.
        for (const auto& m : in.messages)
            contents.push_back({{"role", m.role == AIMessage::Role::user ? "user" : "model"},
                                {"parts", textParts(m.content)}});
        Json config = {{"maxOutputTokens", in.maxTokens}};
        if (in.jsonMode) config["responseMimeType"] = "application/json";
        body = {{"systemInstruction", {{"parts", textParts(in.system)}}},
                {"contents", std::move(contents)},
                {"generationConfig", std::move(config)}};
        break;
    }
    }
    // Added after the switch because each case assigns the whole header list and would wipe out an
    // earlier entry.
    request.headers.emplace_back("Content-Type", "application/json");
    // Encoding can throw too; it happens before send(), so nothing has left the machine by then.
    request.body = json::dump(body);
    const HttpResponse response = send(in.provider, request);
    checkWithoutSecret(response, in.provider, key);
    // A reply of nothing but white space comes back as an empty string, not as an error.
    return text::trimmed(readReply(response.body, in.provider));
}

std::string AIChatEngine::managedChat(std::string_view base, const std::string& token, AIProvider provider,
                                      const AIChatRequest& in) const {
    const std::string url = withoutTrailingSlash(base) + "/chat";
    // Without a scheme the address cannot be used: an empty base, for instance, gives "/chat" and
    // is refused here, before the token is put into a request.
    if (!startsWith(url, "https://") && !startsWith(url, "http://"))
        throw AIProviderError::transport(provider, "The nembit server address is not valid.");
    HttpRequest request = baseRequest("POST", url, kChatTimeoutSeconds, in.cancel);
    request.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
    Json body = {{"provider", aiProvider::rawValue(provider)},
                 {"system", in.system},
                 {"messages", messagesJson(in.messages)},
                 {"maxTokens", in.maxTokens},
                 {"jsonMode", in.jsonMode}};
    // A blank model is left out of the body altogether, which leaves the choice to the service.
    if (const std::string model = text::trimmed(in.model); !model.empty()) body["model"] = model;
    request.body = json::dump(body);
    // A 401 has to be picked out before the general check, which would report it as an ordinary
    // http error of the provider.
    const HttpResponse response = send(provider, request);
    // The service refused the account's token: the sign-in, not a provider key, is at fault.
    if (response.status == 401) throw AIProviderError::signInExpired(provider);
    // Here the secret is the account's session token, kept out of the message just as a provider
    // key is.
    checkWithoutSecret(response, provider, token);
    const Json reply = replyObject(response.body, provider);
    const auto text = reply.find("reply");
    if (text == reply.end() || !text->is_string()) throw AIProviderError::malformedResponse(provider);
    return text::trimmed(text->get_ref<const std::string&>());
}

// Runs work on the background executor and posts done to the main one with either the reply or the
// exception. Everything thrown is caught, so a failure reaches the caller instead of escaping into
// the executor, and done is called once either way.
void AIChatEngine::runOnBackground(std::function<std::string()> work, ReplyCompletion done) {
    Executor& main = deps_.main;
    deps_.background.post([work = std::move(work), done = std::move(done), &main]() mutable {
        std::string reply;
        std::exception_ptr error;
        try {
            reply = work();
        } catch (...) {
            error = std::current_exception();
        }
        main.post([done = std::move(done), reply = std::move(reply), error]() mutable { done(std::move(reply), error); });
    });
}

void AIChatEngine::chat(AIChatRequest request, ReplyCompletion done) {
    if (request.messages.empty()) {
        // Nothing to send: the answer is an empty reply without an error. It is posted rather than
        // called at once, so that done does not run inside chat().
        deps_.main.post([done = std::move(done)] { done({}, nullptr); });
        return;
    }
    std::string key = text::trimmed(request.apiKey);
    // A key of nothing but spaces counts as none and leads to the managed AI.
    if (key.empty()) return runManaged(std::move(request), std::move(done));
    const AIDestination destination = aiDestination::fromProvider(request.provider);
    // The request, key and completion move into the callback because the answer may come after
    // chat() has returned. A refusal reaches done as AIConsentRequired with the destination, and
    // no job is started.
    deps_.consent.request(destination, true,
                          [this, destination, request = std::move(request), key = std::move(key),
                           done = std::move(done)](bool allowed) mutable {
                              if (!allowed) {
                                  done({}, std::make_exception_ptr(AIConsentRequired(destination)));
                                  return;
                              }
                              runOnBackground([this, request = std::move(request), key = std::move(key)] {
                                  return sendChat(request, key);
                              }, std::move(done));
                          });
}

void AIChatEngine::runManaged(AIChatRequest request, ReplyCompletion done) {
    AIServiceAccount* account = deps_.account;
    // No account, an account that is signed out and one without a session token all end the same
    // way, as noKey for the requested provider.
    const auto token = account && account->isSignedIn() ? account->sessionToken() : std::nullopt;
    if (!token) {
        deps_.main.post([done = std::move(done), provider = request.provider] {
            done({}, std::make_exception_ptr(AIProviderError::noKey(provider)));
        });
        return;
    }
    deps_.consent.request(AIDestination::managed, true,
                          [this, account, token = *token, request = std::move(request),
                           done = std::move(done)](bool allowed) mutable {
                              if (!allowed) {
                                  done({}, std::make_exception_ptr(AIConsentRequired(AIDestination::managed)));
                                  return;
                              }
                              // Read after consent is given, so a choice the user changes while
                              // the question is open still counts. Without a function to ask,
                              // Claude is used.
                              const AIProvider chosen = deps_.planNotesProvider ? deps_.planNotesProvider()
                                                                                : AIProvider::claude;
                              // The user's choice is narrowed to what the service offers: Gemini
                              // chosen but not offered becomes Claude. The provider in the request
                              // itself plays no part from here on.
                              const AIProvider company =
                                  AIConnectionsManager::effectiveManagedProvider(chosen, account->notesProviders());
                              // The address is read here and passed by value along with the token,
                              // so the background job does not touch the account.
                              runOnBackground([this, base = account->baseURL(), token = std::move(token), company,
                                               request = std::move(request)] {
                                  return managedChat(base, token, company, request);
                              }, std::move(done));
                          });
}

// Same path as runOnBackground(), with a list instead of a text. The job owns the key, so the view
// passed to the blocking overload stays valid for the whole call; on failure the list is empty and
// error is set.
void AIChatEngine::listModels(AIProvider provider, std::string apiKey, ModelsCompletion done) {
    Executor& main = deps_.main;
    deps_.background.post([this, provider, key = std::move(apiKey), done = std::move(done), &main]() mutable {
        std::vector<std::string> models;
        std::exception_ptr error;
        try {
            models = listModels(provider, std::string_view(key));
        } catch (...) {
            error = std::current_exception();
        }
        main.post([done = std::move(done), models = std::move(models), error]() mutable {
            done(std::move(models), error);
        });
    });
}

} // namespace nembit
