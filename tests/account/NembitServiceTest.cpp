/*
 * Checks how NembitService builds addresses, sends requests, reads replies and turns failures into
 * AccountError, mostly against a loopback HTTP server. A reply that arrives is returned whatever
 * its status, and errorFromReply() is the separate step that makes an error of it; send() itself
 * throws when no usable reply came. Handlers run on the server's threads and leave what they
 * received in `seen`, under its mutex.
 */
#include "account/AccountError.h"
#include "account/NembitService.h"
#include "base/Executor.h"
#include "platform/http/HttpClient.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <mutex>

namespace nembit {
namespace {

using json::Json;

// The method stays at its default, which is GET.
ServiceRequest get(const char* path) {
    ServiceRequest r;
    r.path = path;
    return r;
}

// Written by a handler on a server thread and read by the test, so both sides take the mutex.
struct Seen {
    std::mutex mutex;
    std::string method, path, contentType, authorization, body;
};

class NembitServiceTest : public ::testing::Test {
protected:
    // Comes first because the client options and the service's base address below are taken from
    // it during construction.
    test::LoopbackServer peer;
    HttpClient http{peer.clientOptions()};
    ThreadPoolExecutor background{1, "service-test"};
    NembitService service{peer.baseUrl(), http, background};
    Seen seen;

    void record(const httplib::Request& in) {
        std::lock_guard lock(seen.mutex);
        seen.method = in.method;
        seen.path = in.path;
        seen.contentType = in.get_header_value("Content-Type");
        seen.authorization = in.get_header_value("Authorization");
        seen.body = in.body;
    }
};

TEST(NembitServiceAddress, BaseAddressDropsOneSlashAndNeedsSchemeAndHost) {
    HttpClient http;
    ManualExecutor none;
    struct Case {
        const char* address;
        const char* base; // nullptr: noHost
        const char* loginUrl;
    };
    // One trailing slash is dropped from the base: "//" leaves "/". Joining a path then adds a
    // slash only where none is left, so that row's login URL still has a single one.
    const Case cases[] = {
        {"https://api.example.test", "https://api.example.test", "https://api.example.test/auth/login"},
        {"https://api.example.test/", "https://api.example.test", "https://api.example.test/auth/login"},
        {"https://api.example.test//", "https://api.example.test/", "https://api.example.test/auth/login"},
        {"", nullptr, nullptr},
        {"api.example.test", nullptr, nullptr},
        {"https://", nullptr, nullptr},
        {"://api.example.test", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // Stands outside the try: an unusable address does not stop construction and is reported
        // only when the base address is asked for.
        NembitService service(c.address, http, none);
        if (!c.base) {
            try {
                (void)service.baseURL();
                ADD_FAILURE() << c.address << " should have no host";
            } catch (const AccountError& e) {
                EXPECT_EQ(e.which(), AccountErrorKind::noHost);
                EXPECT_STREQ(e.what(), "This build has no nembit server address, so it cannot sign in.");
            }
            continue;
        }
        EXPECT_EQ(service.baseURL(), c.base) << c.address;
        EXPECT_EQ(service.urlFor("auth/login"), c.loginUrl) << c.address;
    }
    NembitService service("https://api.example.test", http, none);
    EXPECT_EQ(service.urlFor("recordings/a/b"), "https://api.example.test/recordings/a/b");
}

TEST_F(NembitServiceTest, BodyAndBearerAreSentOnlyWhenGiven) {
    peer.server().Post("/auth/login", [this](const httplib::Request& in, httplib::Response& out) {
        record(in);
        out.set_content(R"({"token":"t","user":{"id":"1"}})", "application/json");
    });
    peer.server().Get("/auth/me", [this](const httplib::Request& in, httplib::Response& out) {
        record(in);
        out.status = 204;
    });

    ServiceRequest login;
    login.method = "POST";
    login.path = "auth/login";
    login.body = Json{{"email", "a@b.c"}, {"password", "pw"}};
    const auto reply = service.send(login);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body["token"], "t");
    {
        // The braces release the lock before the next send(). record() takes the same mutex on the
        // server's thread while send() waits for the reply, so holding it across the call would
        // deadlock.
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.contentType, "application/json");
        EXPECT_EQ(seen.authorization, "");
        // Compared as parsed JSON, so key order and spacing in the sent text do not matter.
        EXPECT_EQ(json::parse(seen.body), (Json{{"email", "a@b.c"}, {"password", "pw"}}));
    }

    ServiceRequest me;
    me.path = "auth/me";
    me.bearerToken = "tok-123";
    const auto empty = service.send(me);
    EXPECT_EQ(empty.status, 204);
    // A reply without a body reads as an empty object and not as null, so callers can look up keys
    // without checking first.
    EXPECT_TRUE(empty.body.is_object() && empty.body.empty());
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.path, "/auth/me");
    EXPECT_EQ(seen.contentType, "") << "a request without a body carries no content type";
    EXPECT_EQ(seen.authorization, "Bearer tok-123");
}

TEST_F(NembitServiceTest, RepliesThatAreNotObjectsReadAsEmptyAndTheStatusDecides) {
    peer.server().Get("/html", [](const httplib::Request&, httplib::Response& out) {
        out.status = 500;
        out.set_content("<html><body>Bad gateway</body></html>", "text/html");
    });
    peer.server().Get("/array", [](const httplib::Request&, httplib::Response& out) {
        out.set_content("[1,2,3]", "application/json");
    });
    peer.server().Get("/deep", [](const httplib::Request&, httplib::Response& out) {
        // Well-formed JSON nested 5000 deep: it must come back as an empty object like the other
        // two, without throwing or exhausting the stack.
        out.set_content(std::string(5000, '[') + std::string(5000, ']'), "application/json");
    });
    for (const char* path : {"html", "array", "deep"}) {
        ServiceRequest r;
        r.path = path;
        const auto reply = service.send(r);
        EXPECT_TRUE(reply.body.is_object() && reply.body.empty()) << path;
        // Only the html route sets a status. Its body gives no error text, so the sentence falls
        // back to the number: "Request failed (HTTP 500)".
        if (reply.status == 500) {
            const auto error = NembitService::errorFromReply(reply.status, reply.body);
            EXPECT_EQ(error.which(), AccountErrorKind::server);
            EXPECT_EQ(error.status(), 500);
            EXPECT_STREQ(error.what(), "Request failed (HTTP 500)");
        }
    }
}

TEST_F(NembitServiceTest, NoReplyTooLargeOrCutOffIsATransportErrorWithASentence) {
    peer.server().Get("/big", [](const httplib::Request&, httplib::Response& out) {
        out.set_content(R"({"pad":")" + std::string(64 * 1024, 'x') + "\"}", "application/json");
    });
    ServiceRequest big;
    big.path = "big";
    // The cap belongs to the request. The reply is a little over 65536 bytes against 1024, and it
    // fails as a transport error, not as a cut-off body.
    big.maxReplyBytes = 1024;
    try {
        (void)service.send(big);
        ADD_FAILURE() << "a reply past the cap must fail";
    } catch (const AccountError& e) {
        EXPECT_EQ(e.which(), AccountErrorKind::transport);
        EXPECT_STREQ(e.what(), "Could not reach nembit: The server's reply was larger than allowed.");
    }

    // The offline address is plain http, which this client has to be told to allow for loopback;
    // otherwise the call could fail for that reason and not for the closed port.
    HttpClient::Options loopback;
    loopback.allowLoopbackHttp = true;
    HttpClient plain(loopback);
    ManualExecutor none;
    int closedPort = 0;
    {
        // Starting a server yields a free port number, and leaving the block stops it, so nothing
        // should be listening there when the request is made.
        test::LoopbackServer gone;
        closedPort = gone.port();
    }
    NembitService offline("http://127.0.0.1:" + std::to_string(closedPort), plain, none);
    try {
        (void)offline.send(get("usage"));
        ADD_FAILURE() << "a closed port must fail";
    } catch (const AccountError& e) {
        EXPECT_EQ(e.which(), AccountErrorKind::transport);
        // Only the opening is fixed; the rest of the sentence describes the connection failure and
        // is left open.
        EXPECT_EQ(std::string(e.what()).rfind("Could not reach nembit: ", 0), 0u);
    }
}

TEST_F(NembitServiceTest, SendAsyncAnswersOnTheMainExecutor) {
    test::ManualMain main;
    peer.server().Get("/usage", [](const httplib::Request&, httplib::Response& out) {
        out.set_content(R"({"usage":{}})", "application/json");
    });
    std::optional<int> status;
    service.sendAsync(get("usage"), [&](std::optional<ServiceReply> reply, std::exception_ptr e) {
        EXPECT_TRUE(Executor::isMainThread());
        EXPECT_FALSE(e);
        // -1 marks an answer without a reply, so the wait below still ends and the status check
        // fails instead of the test hanging.
        status = reply ? reply->status : -1;
    });
    ASSERT_TRUE(main.executor().drainUntil([&] { return status.has_value(); }));
    EXPECT_EQ(*status, 200);
}

TEST(NembitServiceErrors, RepliesMapToTheirErrors) {
    struct Case {
        int status;
        const char* body;
        AccountErrorKind kind;
        const char* sentence; // nullptr: checked below
    };
    // A 423 is looked at first, so it means locked even with mfaRequired set. mfaRequired counts
    // only as a JSON true, not the string "true", and its own sentence replaces the server's. An
    // `error` that is not a string, such as 42, gives the HTTP sentence. A lockedUntil that is
    // null, has a space for the T or carries fractions of a second falls back to the general
    // locked sentence.
    const Case cases[] = {
        {401, R"({"error":"Wrong e-mail or password."})", AccountErrorKind::server, "Wrong e-mail or password."},
        {400, R"({"error":42})", AccountErrorKind::server, "Request failed (HTTP 400)"},
        {200, R"({"token":"x"})", AccountErrorKind::server, "Request failed (HTTP 200)"},
        {401, R"({"mfaRequired":true,"error":"code"})", AccountErrorKind::mfaRequired,
         "Enter the six digit code from your authenticator app."},
        {200, R"({"mfaRequired":"true"})", AccountErrorKind::server, "Request failed (HTTP 200)"},
        {423, R"({"mfaRequired":true})", AccountErrorKind::locked,
         "This account is temporarily locked after too many failed sign-ins."},
        {423, R"({"lockedUntil":null})", AccountErrorKind::locked,
         "This account is temporarily locked after too many failed sign-ins."},
        {423, R"({"lockedUntil":"2026-12-16 10:00:00"})", AccountErrorKind::locked,
         "This account is temporarily locked after too many failed sign-ins."},
        {423, R"({"lockedUntil":"2026-12-16T10:00:00.500Z"})", AccountErrorKind::locked,
         "This account is temporarily locked after too many failed sign-ins."},
    };
    for (const auto& c : cases) {
        const auto e = NembitService::errorFromReply(c.status, json::parse(c.body));
        EXPECT_EQ(e.which(), c.kind) << c.body;
        EXPECT_STREQ(e.what(), c.sentence) << c.body;
    }
    // A readable time is kept in lockedUntil() exactly as sent, while the sentence shows it
    // formatted. The test pins the words around the time and leaves its format open.
    const auto until = NembitService::errorFromReply(423, json::parse(R"({"lockedUntil":"2026-12-16T10:15:00Z"})"));
    EXPECT_EQ(until.lockedUntil(), "2026-12-16T10:15:00Z");
    const std::string text = until.what();
    EXPECT_EQ(text.rfind("This account is locked until ", 0), 0u) << text;
    EXPECT_NE(text.find(" after too many failed sign-ins."), std::string::npos) << text;
    EXPECT_EQ(text.find("2026"), std::string::npos) << "the date is left out: " << text;
}

} // namespace
} // namespace nembit
