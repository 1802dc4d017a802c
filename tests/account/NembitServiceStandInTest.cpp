#include "account/NembitService.h"
#include "base/Executor.h"
#include "platform/http/HttpClient.h"
#include "support/NembitServiceStandIn.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

using Json = nlohmann::json;

// The archive and share routes that later clients rely on, through the real convention.
TEST(NembitServiceStandIn, ArchiveAndShareRoutesAnswerAsTheClientsRelyOn) {
    test::NembitServiceStandIn peer;
    const auto id = peer.addAccount({.id = "u-7", .email = "ann@example.test", .password = "Correct-horse-1",
                                     .fullName = std::nullopt, .verified = true, .mfaCode = std::nullopt});
    const auto token = peer.issueToken("ann@example.test");
    HttpClient http(peer.clientOptions());
    // Only the blocking send() is used here, so this executor is never drained.
    ManualExecutor unused;
    NembitService service(peer.baseUrl(), http, unused);
    // Without a bearer the account's valid token is sent, so a signed-out request has to name a
    // wrong one, such as "stale". send() returns 401 and 404 as ordinary replies, which lets the
    // statuses be compared directly.
    auto call = [&](std::string method, std::string path, std::optional<json::Json> body = std::nullopt,
                    std::optional<std::string> bearer = std::nullopt) {
        ServiceRequest r;
        r.method = std::move(method);
        r.path = std::move(path);
        r.body = std::move(body);
        r.bearerToken = bearer ? bearer : std::optional<std::string>(token);
        return service.send(r);
    };

    EXPECT_EQ(call("PUT", "recordings/rec-1", json::Json{{"sealed", "x"}}, std::string("stale")).status, 401);
    const auto stored = call("PUT", "recordings/rec-1", json::Json{{"sealed", "x"}});
    EXPECT_EQ(stored.status, 200);
    EXPECT_EQ(stored.body["key"], "users/" + id + "/rec-1.nsa");
    EXPECT_TRUE(peer.archived("rec-1"));
    EXPECT_EQ(call("DELETE", "recordings/rec-1").status, 200);
    EXPECT_EQ(call("DELETE", "recordings/rec-1").status, 404) << "a copy that is gone";

    const auto created = call("POST", "shares", json::Json{{"sealed", "AAAA"}, {"actionItemCount", 2},
                                                          {"passcode", "1234"}, {"expiresInDays", 7}});
    EXPECT_EQ(created.status, 201);
    const std::string url = created.body["url"];
    // Has to stop the test here: were '#' absent, npos + 1 would wrap to 0 and the next line would
    // measure the whole URL.
    ASSERT_NE(url.find('#'), std::string::npos);
    EXPECT_EQ(url.substr(url.find('#') + 1).size(), 43u);
    const auto listed = call("GET", "shares");
    ASSERT_EQ(listed.body["shares"].size(), 1u);
    const std::string shareId = created.body["id"];
    EXPECT_EQ(call("DELETE", "shares/" + shareId).status, 200);
    // A link turned off stays listed as turned off, and cannot be turned off twice.
    EXPECT_TRUE(call("GET", "shares").body["shares"][0].contains("revokedAt"));
    EXPECT_EQ(call("DELETE", "shares/" + shareId).status, 404);

    const auto mailed = call("POST", "shares/email", json::Json{{"recipients", {"bo@example.test"}}});
    EXPECT_EQ(mailed.status, 200);
    EXPECT_EQ(mailed.body["sent"], json::Json::array({"bo@example.test"}));

    peer.server().Get("/extra", [&](const httplib::Request& in, httplib::Response& out) {
        out.status = peer.accountFor(in) ? 200 : 401;
    });
    EXPECT_EQ(call("GET", "extra").status, 200);
    EXPECT_EQ(call("GET", "extra", std::nullopt, std::string("nope")).status, 401);
}

} // namespace
} // namespace nembit
