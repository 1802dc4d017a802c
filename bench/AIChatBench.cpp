// One chat request with a 200 KB prompt and a 50 KB answer against a local
// stand-in, through the chat engine (encode, send, check, parse) and, as the
// floor, a bare libcurl POST of the same bytes to the same stand-in that
// reads the same reply without looking at it. The difference is what the
// client adds to the network.

#include "ai/AIChatEngine.h"
#include "ai/AIConsent.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "platform/http/HttpClient.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>
#include <thread>

namespace nembit {
namespace {

// Cycles through the eight words until the text is long enough, then cuts it to exactly `bytes`,
// in mid-word if need be: words(10) builds "meeting budget " (15 characters) and returns "meeting
// bu". The 16 spare bytes reserved cover the overshoot, as the longest word has 10.
std::string words(std::size_t bytes) {
    std::string text;
    text.reserve(bytes + 16);
    const char* kWords[] = {"meeting ", "budget ", "decided ", "Anna ", "quarter ", "follow-up ", "the ", "and "};
    for (std::size_t i = 0; text.size() < bytes; ++i) text += kWords[i % 8];
    text.resize(bytes);
    return text;
}

// Serves one prebuilt answer from a thread of its own. The reply is complete before that thread
// starts and is only read afterwards, so the handler needs no lock.
struct StandIn {
    httplib::Server server;
    int port = 0;
    std::thread thread;
    std::string reply;

    StandIn() {
        nlohmann::json answer = {{"content", nlohmann::json::array({{{"type", "text"}, {"text", words(50 * 1024)}}})}};
        reply = answer.dump();
        server.Post("/v1/messages", [this](const httplib::Request&, httplib::Response& out) {
            out.set_content(reply, "application/json");
        });
        // Binding comes before the thread starts, so the port the system picked is known to base()
        // by the time the constructor returns.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::yield();
    }
    ~StandIn() {
        // listen_after_bind() returns only once the server is stopped, so joining first would wait
        // forever.
        server.stop();
        thread.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
};

// Started by whichever benchmark asks first, and shared by both. Each asks before its timed loop,
// so the start is not measured.
StandIn& standIn() {
    static StandIn peer;
    return peer;
}

AIChatRequest bigRequest() {
    AIChatRequest request;
    request.provider = AIProvider::claude;
    request.system = "Write meeting notes.";
    request.messages = {{AIMessage::Role::user, words(200 * 1024)}};
    request.maxTokens = 4096;
    return request;
}

void BM_EngineChat(benchmark::State& state) {
    HttpClient::Options options;
    options.allowLoopbackHttp = true;
    HttpClient http(options);
    ManualExecutor main;
    UserDefaults defaults{std::filesystem::path()};
    AIConsent consent(defaults, main);
    AIChatEngine engine({http, main, main, consent, nullptr, nullptr,
                         {standIn().base(), standIn().base(), standIn().base()}});
    const AIChatRequest request = bigRequest();
    for (auto _ : state) benchmark::DoNotOptimize(engine.sendChat(request, "k"));
    // Counts the two texts only, 250 * 1024 = 256,000 bytes an iteration, without the JSON around
    // them; the bare POST counts the same, so the rates compare.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (200 + 50) * 1024);
}
BENCHMARK(BM_EngineChat)->Unit(benchmark::kMillisecond);

// libcurl may hand over a reply in several pieces, hence the append. Returning any other count
// than the one received would abort the transfer.
std::size_t keep(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

void BM_BareCurlPost(benchmark::State& state) {
    const std::string body = nlohmann::json{{"model", "m"}, {"messages", {{{"role", "user"}, {"content", words(200 * 1024)}}}}}.dump();
    const std::string url = standIn().base() + "/v1/messages";
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    std::string reply;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // libcurl keeps this pointer and does not copy the bytes, so `body` must outlive the loop.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    for (auto _ : state) {
        // The callback appends, so without this each reply would pile onto the last.
        reply.clear();
        curl_easy_perform(curl);
        benchmark::DoNotOptimize(reply.data());
    }
    // The handle refers to this list during every transfer, so it is freed only after the loop.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (200 + 50) * 1024);
}
BENCHMARK(BM_BareCurlPost)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace nembit

BENCHMARK_MAIN();
