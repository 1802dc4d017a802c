/*
 * Sends requests through HttpClient to an HTTP or HTTPS server inside the test process and checks
 * what the caller gets back. A test registers handlers on the peer, fills an HttpRequest and calls
 * send(). A reply with an error status such as 401 comes back as a value, while a transfer that
 * breaks, is cancelled or is refused throws an HttpError, whose kind failureOf() hands to the test
 * for comparison. Handlers run on the server's thread, so a test that needs a slow peer parks its
 * handler on a Gate and releases it once the client has given up. Client options come from the
 * peer, which therefore has to exist first.
 */
#include "base/QuitStop.h"
#include "platform/http/HttpCancelToken.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpError.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

namespace nembit {
namespace {

using test::LoopbackServer;
using test::TempDir;
using test::TestCertificates;

// Turns an expected HttpError into a value that a test can compare. An exception of another type
// is not caught here and fails the test by itself.
HttpErrorKind failureOf(const HttpClient& client, const HttpRequest& request) {
    try {
        const auto response = client.send(request);
        ADD_FAILURE() << "expected a failure, got status " << response.status;
    } catch (const HttpError& error) {
        // The message has to be exactly the fixed sentence for its kind, so text from the request
        // or the peer cannot slip into it.
        EXPECT_STREQ(error.what(), HttpError::sentence(error.which()));
        return error.which();
    }
    // Reached only after a reply came. ADD_FAILURE has already failed the test by then, so even a
    // test that expects invalidRequest cannot pass by this value.
    return HttpErrorKind::invalidRequest;
}

// Holds a handler until the test lets it go, so a slow peer needs no sleep.
struct Gate {
    // Guards open, which the test's thread sets and the handler's thread reads.
    std::mutex mutex;
    std::condition_variable opened;
    // Goes from false to true once and is not set back, so a handler that arrives after release()
    // passes straight through.
    bool open = false;
    void wait() {
        std::unique_lock lock(mutex);
        // The predicate covers a wake-up without cause as well as a release() that came before the
        // wait; a bare wait would miss that signal and block for good.
        opened.wait(lock, [this] { return open; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
};

// Gives each test a fresh peer, client and directory. Members are built in the order they are
// declared, so the peer must stay above the client that takes its options.
class HttpClientTest : public ::testing::Test {
protected:
    LoopbackServer peer;
    // These options let plain HTTP through to the peer's loopback address, which a client with
    // default options refuses.
    HttpClient client{peer.clientOptions()};
    TempDir dir;

    // Joins the path straight onto the base URL, which has no slash at its end, so the path must
    // begin with one.
    HttpRequest request(std::string method, std::string path) {
        HttpRequest r;
        r.method = std::move(method);
        r.url = peer.baseUrl() + path;
        return r;
    }
};

TEST_F(HttpClientTest, SendsMethodHeadersAndBodyAndReadsTheReply) {
    peer.server().Post("/echo", [](const httplib::Request& in, httplib::Response& out) {
        out.status = 201;
        // The handler sends the request header back under another name, which proves that it
        // crossed the wire.
        out.set_header("X-Seen-Key", in.get_header_value("x-api-key"));
        out.set_content(in.method + " " + in.get_header_value("Content-Type") + " " + in.body, "text/plain");
    });
    peer.server().Put("/echo", [](const httplib::Request& in, httplib::Response& out) {
        out.set_content(in.method + " " + in.body, "text/plain");
    });
    peer.server().Delete("/echo", [](const httplib::Request& in, httplib::Response& out) {
        // Answers with the size of the body rather than its text, so that an empty body shows up
        // as 0.
        out.set_content(in.method + " " + std::to_string(in.body.size()), "text/plain");
    });
    peer.server().Get("/echo", [](const httplib::Request& in, httplib::Response& out) {
        out.set_content(in.method + " " + in.get_param_value("q"), "text/plain");
    });

    auto post = request("POST", "/echo");
    post.headers = {{"Content-Type", "application/json"}, {"x-api-key", "k-1"}};
    post.body = R"({"a":1})";
    const auto posted = client.send(post);
    EXPECT_EQ(posted.status, 201);
    EXPECT_EQ(posted.body, R"(POST application/json {"a":1})");
    EXPECT_EQ(posted.header("x-seen-key"), "k-1") << "header names compare without case";
    EXPECT_EQ(posted.header("Content-Type"), "text/plain");

    // The lower-case "put" must reach the peer as PUT. In the last case the peer decodes %20 to a
    // space and answers "a b"; had the client escaped the percent sign again, the peer would have
    // seen "a%20b".
    const struct {
        std::string method, path, body, expected;
    } cases[] = {
        {"put", "/echo", "new", "PUT new"},
        {"DELETE", "/echo", "", "DELETE 0"},
        {"GET", "/echo?q=a%20b", "", "GET a b"},
    };
    for (const auto& c : cases) {
        auto r = request(c.method, c.path);
        r.body = c.body;
        const auto reply = client.send(r);
        EXPECT_EQ(reply.status, 200) << c.method;
        EXPECT_EQ(reply.body, c.expected);
    }
}

TEST_F(HttpClientTest, ErrorStatusesAreRepliesWithTheirBodies) {
    peer.server().Get("/denied", [](const httplib::Request&, httplib::Response& out) {
        out.status = 401;
        out.set_content(R"({"error":{"message":"bad key"}})", "application/json");
    });
    auto r = request("GET", "/denied");
    // A reply file is named although the reply will be an error, to show that the status decides
    // where the body goes: a 401 stays in memory and the file is not created.
    r.replyFile = dir / "never.bin";
    const auto reply = client.send(r);
    EXPECT_EQ(reply.status, 401);
    EXPECT_FALSE(reply.succeeded());
    EXPECT_EQ(reply.body, R"({"error":{"message":"bad key"}})") << "an error reply stays readable";
    EXPECT_FALSE(std::filesystem::exists(dir / "never.bin")) << "only a success goes to the reply file";
}

TEST_F(HttpClientTest, StreamsBodiesFromAndToPrivateFilesWithProgress) {
    std::string upload(300 * 1024, '\0');
    // The values repeat after 251 bytes, a prime, so they do not line up with blocks of a power of
    // two. Bytes 4096 apart differ, since 4096 % 251 is 80, and a block that is lost, doubled or
    // swapped changes the content. Zero bytes occur too, which would expose handling as C strings.
    for (size_t i = 0; i < upload.size(); ++i) upload[i] = char(i * 31 % 251);
    test::writeFile(dir / "upload.bin", upload);
    peer.server().Post("/mirror", [](const httplib::Request& in, httplib::Response& out) {
        out.set_content(in.body, "application/octet-stream");
    });

    auto r = request("POST", "/mirror");
    r.headers = {{"Content-Type", "application/octet-stream"}};
    r.bodyFile = dir / "upload.bin";
    r.replyFile = dir / "download.bin";
    // Each report overwrites the one before it, so this ends up holding the final one. Its two
    // counters must then both stand at 307200 bytes, the size of the upload and of its mirrored
    // reply.
    HttpProgress last;
    r.onProgress = [&](const HttpProgress& progress) { last = progress; };
    const auto reply = client.send(r);

    EXPECT_EQ(reply.status, 200);
    // The body went to the reply file, so no second copy is held in memory.
    EXPECT_TRUE(reply.body.empty());
    EXPECT_EQ(test::readFile(dir / "download.bin"), upload);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "download.bin").c_str(), &info), 0);
    // The mask drops the file type bits. What remains must be read and write for the owner and
    // nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600);
    EXPECT_EQ(last.sentBytes, std::int64_t(upload.size()));
    EXPECT_EQ(last.receivedBytes, std::int64_t(upload.size()));
}

TEST_F(HttpClientTest, ReplySizeCapStopsTheTransferAtTheFirstByteTooMany) {
    // 65536 bytes, which is exactly sixteen of the 4096-byte chunks sent below. The chunked
    // handler relies on that: with a length that is no multiple of 4096, its last write would read
    // past the end of the string.
    const std::string payload(64 * 1024, 'x');
    peer.server().Get("/sized", [&](const httplib::Request&, httplib::Response& out) {
        out.set_content(payload, "text/plain");
    });
    // Chunked: no length is announced, so the cap is met while reading.
    peer.server().Get("/chunked", [&](const httplib::Request&, httplib::Response& out) {
        // Called again with the offset reached so far: sixteen writes take it from 0 to 65536, and
        // the next call ends the reply.
        out.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
            if (offset >= payload.size()) {
                sink.done();
                return true;
            }
            return sink.write(payload.data() + offset, 4096);
        });
    });
    for (const char* path : {"/sized", "/chunked"}) {
        auto r = request("GET", path);
        // No reply file is set for this first send, so the body can be counted in memory.
        r.maxReplyBytes = payload.size();
        EXPECT_EQ(client.send(r).body.size(), payload.size()) << path << ": exactly the cap is fine";
        // The cap is now 65535 for a reply of 65536 bytes, one byte too many. The second send also
        // writes to a file, so that the clean-up can be seen.
        r.maxReplyBytes = payload.size() - 1;
        r.replyFile = dir / "capped.bin";
        EXPECT_EQ(failureOf(client, r), HttpErrorKind::replyTooLarge) << path;
        EXPECT_FALSE(std::filesystem::exists(dir / "capped.bin")) << path << ": a partial file is removed";
    }
}

TEST_F(HttpClientTest, AnErrorReplyBesideAReplyFileHasASmallerCapAndTheStatusIsKept) {
    peer.server().Get("/big-error", [](const httplib::Request&, httplib::Response& out) {
        out.status = 503;
        out.set_content(std::string(2048, 'e'), "text/html");
    });
    auto r = request("GET", "/big-error");
    r.replyFile = dir / "download.bin";
    // With a reply file set, an error body is measured against this cap and not against
    // maxReplyBytes, which keeps its default here. The body has 2048 bytes, so 2048 passes and
    // 2047 below does not.
    r.maxErrorReplyBytes = 2048;
    EXPECT_EQ(client.send(r).body.size(), 2048u) << "exactly the error cap is fine";

    r.maxErrorReplyBytes = 2047;
    // failureOf() returns just the kind; this test also needs the status, so it catches the error
    // itself.
    try {
        client.send(r);
        ADD_FAILURE() << "an error body over its cap must stop the transfer";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.which(), HttpErrorKind::replyTooLarge);
        EXPECT_EQ(error.status(), 503) << "the caller can tell which reply was too large";
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "download.bin"));
}

TEST_F(HttpClientTest, CancellationStopsATransferAndRemovesItsFile) {
    // Shared with the server's thread, which may call the provider after the test body ends.
    auto gate = std::make_shared<Gate>();
    peer.server().Get("/slow", [gate](const httplib::Request&, httplib::Response& out) {
        out.set_chunked_content_provider("text/plain", [gate](size_t offset, httplib::DataSink& sink) {
            // The first call, at offset 0, sends four bytes at once. The second waits here, so the
            // reply cannot finish by itself before the client has cancelled.
            if (offset > 0) gate->wait();
            sink.write("part", 4);
            if (offset > 0) sink.done();
            return true;
        });
    });
    auto token = std::make_shared<HttpCancelToken>();
    auto r = request("GET", "/slow");
    r.cancel = token;
    r.replyFile = dir / "slow.bin";
    r.onProgress = [&](const HttpProgress& progress) {
        // Cancels from inside the transfer's own progress report, and only after bytes have
        // arrived, so the transfer is known to be under way.
        if (progress.receivedBytes > 0) token->cancel();
    };
    EXPECT_EQ(failureOf(client, r), HttpErrorKind::cancelled);
    // The handler may still be waiting on the gate; opening it lets the server's thread finish.
    gate->release();
    EXPECT_FALSE(std::filesystem::exists(dir / "slow.bin"));
    // The token is not reset by the first failure, so the same request fails again. By now the
    // gate is open and the peer could answer in full, which leaves the token as the reason.
    EXPECT_EQ(failureOf(client, r), HttpErrorKind::cancelled) << "a cancelled token stops before sending";
}

// Mended: a request in flight at a quit, such as the notes asked of a model, used to hold the app open until
// its answer or its time-out came.
TEST_F(HttpClientTest, AQuitCancelsATransferInFlight) {
    // Shared with the server's thread, which may still hold the request after the test body ends.
    auto gate = std::make_shared<Gate>();
    // Tells the test that the request has reached the handler. A promise can be set once, so this
    // handler must serve no more than one request.
    auto asked = std::make_shared<std::promise<void>>();
    peer.server().Post("/notes", [gate, asked](const httplib::Request&, httplib::Response& out) {
        asked->set_value();
        gate->wait();
        out.set_content("too late", "text/plain");
    });
    test::ManualMain main;
    auto r = request("POST", "/notes");
    r.body = "the transcript";
    // send() blocks until the transfer ends, so it runs on a thread of its own while this one
    // calls for the quit.
    auto reply = std::async(std::launch::async, [&] { return failureOf(client, r); });
    // Waits until the peer holds the request. Without this the quit could come before the request
    // was sent, and the test would not cover a transfer in flight.
    ASSERT_EQ(asked->get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto quitAt = std::chrono::steady_clock::now();
    stopMainLoop();
    // Noted before the gate opens, because after that the peer answers and the request would end
    // even if the quit had done nothing.
    const bool ended = reply.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Must come before the assertion. When that fails it leaves the test, and the destructor of a
    // future from std::async waits for its task, which would still be held by the handler.
    gate->release();
    ASSERT_TRUE(ended) << "the request outlived the quit";
    EXPECT_LT(std::chrono::steady_clock::now() - quitAt, std::chrono::seconds(5));
    EXPECT_EQ(reply.get(), HttpErrorKind::cancelled);
}

TEST_F(HttpClientTest, TransportFailuresHaveTheirOwnKinds) {
    auto gate = std::make_shared<Gate>();
    peer.server().Get("/hang", [gate](const httplib::Request&, httplib::Response& out) {
        gate->wait();
        out.set_content("late", "text/plain");
    });
    peer.server().Get("/cut", [](const httplib::Request&, httplib::Response& out) {
        // Announces 1000 bytes, writes 25 and returns false, which makes the server drop the
        // connection. The client must report a lost connection rather than pass on the shortened
        // JSON as a reply.
        out.set_content_provider(1000, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
            sink.write(R"({"content":[{"text":"Hal)", 25);
            return false;
        });
    });
    auto hang = request("GET", "/hang");
    // The handler answers only once the gate opens, so these 150 milliseconds run out however fast
    // the machine is.
    hang.totalTimeout = std::chrono::milliseconds(150);
    EXPECT_EQ(failureOf(client, hang), HttpErrorKind::timedOut);
    gate->release();
    EXPECT_EQ(failureOf(client, request("GET", "/cut")), HttpErrorKind::connectionLost);

    // A port that was just in use and has been given up: the inner server is destroyed at the end
    // of the block, so nothing should be listening there when the client connects.
    int closedPort = 0;
    {
        LoopbackServer gone;
        closedPort = gone.port();
    }
    HttpRequest refused;
    refused.url = "http://127.0.0.1:" + std::to_string(closedPort) + "/";
    EXPECT_EQ(failureOf(client, refused), HttpErrorKind::cannotConnect);
}

// Pairs each bad request with the kind it must fail with, then checks that the peer's handler was
// not reached.
TEST_F(HttpClientTest, RefusesUnsafeRequestsBeforeSendingAnything) {
    // Built with default options, so it refuses plain HTTP even to the loopback address that the
    // fixture's client accepts.
    HttpClient strict;
    const struct {
        // A reference, so the rows share the two clients instead of copying them.
        const HttpClient& client;
        std::string url;
        HttpHeaders headers;
        HttpErrorKind kind;
    } cases[] = {
        {strict, peer.baseUrl() + "/", {}, HttpErrorKind::insecureUrl},
        {client, "http://localhost:" + std::to_string(peer.port()) + "/", {}, HttpErrorKind::insecureUrl},
        {client, "http://10.0.0.1/", {}, HttpErrorKind::insecureUrl},
        {client, "ftp://127.0.0.1/file", {}, HttpErrorKind::insecureUrl},
        {client, "not a url", {}, HttpErrorKind::invalidRequest},
        {client, peer.baseUrl() + "/", {{"X-Evil", "a\r\nHost: elsewhere"}}, HttpErrorKind::invalidRequest},
        {client, peer.baseUrl() + "/", {{"Bad Name", "v"}}, HttpErrorKind::invalidRequest},
    };
    // Several rows point at this very peer and path, so a request that slipped through would be
    // counted.
    int served = 0;
    peer.server().Get("/", [&](const httplib::Request&, httplib::Response&) { ++served; });
    for (const auto& c : cases) {
        HttpRequest r;
        r.url = c.url;
        r.headers = c.headers;
        EXPECT_EQ(failureOf(c.client, r), c.kind) << c.url;
    }
    EXPECT_EQ(served, 0);

    // A mapping that leads away from this machine is refused by the constructor, so no client with
    // such options comes into being.
    HttpClient::Options elsewhere;
    elsewhere.connectTo = {"api.example.com:443:192.0.2.1:443"};
    EXPECT_THROW(HttpClient{elsewhere}, std::invalid_argument);
}

// Covers the default policy, which follows a redirect on the same host and refuses one to another
// host, and the policy that follows none.
TEST_F(HttpClientTest, RedirectsStayOnTheirHostUnlessAsked) {
    peer.server().Post("/moved", [](const httplib::Request&, httplib::Response& out) {
        // A 303 asks for the new address to be fetched with GET. The POST's method and its body
        // "form" must both be dropped, so the landing page answers "GET 1 0".
        out.status = 303;
        out.set_header("Location", "/landing?x=1");
    });
    peer.server().Get("/landing", [](const httplib::Request& in, httplib::Response& out) {
        out.set_content(in.method + " " + in.get_param_value("x") + " " + std::to_string(in.body.size()), "text/plain");
    });
    peer.server().Get("/away", [](const httplib::Request&, httplib::Response& out) {
        out.status = 302;
        // Another loopback address counts as another host. The expected kind is redirectRefused
        // and not cannotConnect, so the client has to decide before it tries to connect.
        out.set_header("Location", "http://127.0.0.2:9/elsewhere");
    });

    auto moved = request("POST", "/moved");
    moved.body = "form";
    const auto landed = client.send(moved);
    EXPECT_EQ(landed.status, 200);
    EXPECT_EQ(landed.body, "GET 1 0");
    // The reply carries the address it finally came from, with the relative Location resolved
    // against the peer's base URL.
    EXPECT_EQ(landed.url, peer.baseUrl() + "/landing?x=1");

    EXPECT_EQ(failureOf(client, request("GET", "/away")), HttpErrorKind::redirectRefused);
    auto asIs = request("GET", "/away");
    // With redirects off, the 302 is a reply like others and reaches the caller as it is.
    asIs.redirects = HttpRedirects::none;
    EXPECT_EQ(client.send(asIs).status, 302);
}

class HttpsClientTest : public ::testing::Test {
protected:
    // Declared before the peer, which is built from it. One server answers for both names, so a
    // test can redirect between two hosts without a second server.
    TestCertificates certificates{{"api.vendor.test", "files.vendor.test"}};
    LoopbackServer peer{certificates};
};

TEST_F(HttpsClientTest, ReachesAnHttpsPeerThroughItsMappingWithVerificationOn) {
    peer.server().Get("/v1/models", [](const httplib::Request& in, httplib::Response& out) {
        // Echoes the Host header, to show that the client asked for the name in the URL although
        // the connection went to the loopback peer.
        out.set_content("models for " + in.get_header_value("Host"), "application/json");
    });
    HttpClient client(peer.clientOptions());
    HttpRequest r;
    r.url = "https://api.vendor.test/v1/models";
    const auto reply = client.send(r);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "models for api.vendor.test");

    // The same mapping without the test authority: the peer is not trusted.
    auto untrusted = peer.clientOptions();
    untrusted.caFile.reset();
    EXPECT_EQ(failureOf(HttpClient(untrusted), r), HttpErrorKind::secureConnectionFailed);

    // A certificate for other names does not pass for this one.
    TestCertificates other{{"other.test"}};
    auto wrongName = peer.clientOptions();
    wrongName.caFile = other.caFile();
    EXPECT_EQ(failureOf(HttpClient(wrongName), r), HttpErrorKind::secureConnectionFailed);

    // The mapping for a name does not excuse plain HTTP: the same host under http is refused by
    // its URL.
    auto plain = peer.clientOptions();
    HttpRequest overHttp;
    overHttp.url = "http://api.vendor.test/v1/models";
    EXPECT_EQ(failureOf(HttpClient(plain), overHttp), HttpErrorKind::insecureUrl);
}

TEST_F(HttpsClientTest, ACrossHostRedirectWhenAskedLeavesCredentialsBehind) {
    peer.server().Get("/download", [](const httplib::Request& in, httplib::Response& out) {
        // Both host names lead to this server, so the Host header tells which of them the client
        // believes it is talking to.
        if (in.get_header_value("Host") == "api.vendor.test") {
            out.status = 302;
            out.set_header("Location", "https://files.vendor.test/blob");
        }
    });
    peer.server().Get("/blob", [](const httplib::Request& in, httplib::Response& out) {
        // A missing header reads as an empty string, so a dropped Authorization leaves nothing
        // after "auth=".
        out.set_content(in.get_header_value("Host") + " auth=" + in.get_header_value("Authorization") +
                            " agent=" + in.get_header_value("X-Client"),
                        "text/plain");
    });
    HttpClient client(peer.clientOptions());
    HttpRequest r;
    r.url = "https://api.vendor.test/download";
    r.headers = {{"Authorization", "Bearer secret"}, {"X-Client", "nembit"}};
    // The redirect policy is still the default here, so crossing to the other name is refused even
    // though the same server stands behind it.
    EXPECT_EQ(failureOf(client, r), HttpErrorKind::redirectRefused);
    // Now the redirect is followed. Authorization must stay behind while the harmless X-Client
    // header travels on, which shows that headers are dropped by kind and not wholesale.
    r.redirects = HttpRedirects::anyHost;
    EXPECT_EQ(client.send(r).body, "files.vendor.test auth= agent=nembit");
}

} // namespace
} // namespace nembit
