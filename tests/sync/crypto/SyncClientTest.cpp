/*
 * Runs the sync client against servers on this machine and checks both sides of an exchange: the
 * request that was sent, and the value or failure the reply is turned into. A test scripts a reply
 * for a method and path with peer.answer, makes the call, which blocks until it has an outcome,
 * and then reads the request back with peer.last. Failures are caught as values, so status, text
 * and revision can be compared in one go. The archive and TLS tests build a server and client of
 * their own in place of the fixture's.
 */
#include "sync/crypto/SyncClient.h"

#include "base/Json.h"
#include "platform/http/HttpClient.h"
#include "support/LoopbackServer.h"
#include "support/ScriptedHttpPeer.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "sync/crypto/SyncTokenSource.h"
#include "support/SyncClientTestSupport.h"
#include "sync/crypto/SyncTransportError.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace nembit {

namespace {

using test::ScriptedHttpPeer;
using test::TempDir;
using Reply = ScriptedHttpPeer::Reply;
using E = SyncTransportError;
// Gives the failure as an optional, so a call that did not fail is told apart from one that failed
// in the wrong way.
const auto failureOf = test::transportFailureOf;

constexpr const char* kItemPath = "/sync/items/e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
// The same id as in kItemPath, but parsed from upper case. The scripted path is in lower case, so
// the pair also covers how the client writes ids into a path.
const Uuid kItemId = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
// Expected when a 404 for an item is not in one of the service's own forms, so that a stray 404 is
// not taken to mean the item is gone.
constexpr const char* kUnreadable = "nembit could not be read just now. Sync will try again.";

// A token source with a fixed answer, where nullopt means there is no session.
class FixedToken final : public SyncTokenSource {
public:
    explicit FixedToken(std::optional<std::string> token) : token_(std::move(token)) {}
    std::optional<std::string> sessionToken() const override { return token_; }

private:
    std::optional<std::string> token_;
};

class SyncClientTest : public ::testing::Test {
protected:
    // The order of these members matters. http takes its options from peer, and client is built
    // from peer, http and dir, so client has to come last; it is then also the first to be
    // destroyed.
    ScriptedHttpPeer peer;
    HttpClient http{peer.clientOptions()};
    TempDir dir;
    // The base address ends in a slash here, yet the target the peer sees still begins with a
    // single one.
    SyncClient client{peer.baseUrl() + "/", "tok-1", http, dir / "downloads"};
};

TEST_F(SyncClientTest, FeedAndItemRequestsCarryTheTokenLowerCaseIdsAndTheirHeaders) {
    // The entries cover what the decoder lets through. An unknown key is ignored, and an unknown
    // kind or an updatedAt that is no date is kept as text. The expired flag is true for a JSON
    // true alone: left out, null or "yes", it reads as false.
    peer.answer("GET", "/sync/changes",
                {200, {}, R"({"changes":[
                    {"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"recording","revision":4,"seq":10,
                     "deleted":false,"updatedAt":"2026-01-02T03:04:05.678Z","extra":1},
                    {"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","kind":"someday","revision":5,"seq":11,
                     "deleted":true,"updatedAt":"then","expired":null},
                    {"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","kind":"folder","revision":6,"seq":12,
                     "deleted":false,"updatedAt":"then","expired":true},
                    {"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","kind":"folder","revision":7,"seq":13,
                     "deleted":false,"updatedAt":"then","expired":"yes"}],
                   "next":13,"more":true,"latest":40})"});
    const auto page = client.fetchChanges(0, 50);
    const SyncChangesPage expected{{{kItemId, "recording", 4, 10, false, "2026-01-02T03:04:05.678Z", false},
                                    {kItemId, "someday", 5, 11, true, "then", false},
                                    {kItemId, "folder", 6, 12, false, "then", true},
                                    {kItemId, "folder", 7, 13, false, "then", false}},
                                   13,
                                   true,
                                   40};
    EXPECT_EQ(page, expected);
    auto sent = *peer.last();
    EXPECT_EQ(sent.target, "/sync/changes?since=0&limit=50");
    EXPECT_EQ(sent.header("Authorization"), "Bearer tok-1");

    // The length is given because the bytes hold a zero, where a plain C string would end. Sealed
    // items are binary and have to come through unchanged in both directions.
    const std::string sealed("NSY1\0\x01\xff sealed", 15);
    // The revision may carry a sign, so "+7" is 7 and "-3" is -3, and the header's name is matched
    // in either case.
    peer.answer("GET", kItemPath, {200, {{"X-Sync-Revision", "+7"}}, sealed, "application/octet-stream"});
    EXPECT_EQ(client.fetchItem(kItemId), (SyncFetchedItem{sealed, 7}));
    peer.answer("GET", kItemPath, {200, {{"x-sync-revision", "-3"}}, sealed, "application/octet-stream"});
    EXPECT_EQ(client.fetchItem(kItemId).revision, -3);
    EXPECT_EQ(peer.last()->header("Authorization"), "Bearer tok-1");

    // If-Match carries the revision the caller last knew, 7, and the result is the new one from
    // the reply, 8. A 201 counts as success just as a 200 does.
    peer.answer("PUT", kItemPath, {201, {}, R"({"revision":8})"});
    EXPECT_EQ(client.putItem(kItemId, SyncKind::folder, 7, sealed), 8);
    sent = *peer.last();
    EXPECT_EQ(sent.header("X-Sync-Kind"), "folder");
    EXPECT_EQ(sent.header("If-Match"), "7");
    EXPECT_EQ(sent.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(sent.header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(sent.body, sealed);

    peer.answer("DELETE", kItemPath, {200, {}, R"({"revision":9,"deleted":true})"});
    EXPECT_EQ(client.deleteItem(kItemId, 8), 9);
    sent = *peer.last();
    EXPECT_EQ(sent.header("If-Match"), "8");
    EXPECT_TRUE(sent.body.empty());
}

// Picks which client call a row of the status table makes. It has to be part of the row because
// the same reply can mean different things to different calls.
enum class Call { fetchChanges, fetchItem, putItem, deleteItem };

struct StatusCase {
    const char* name;
    Call call;
    Reply reply;
    // Compared whole with what was thrown, so the right status with the wrong text or revision
    // still fails the row.
    SyncTransportError expected;
};

// A 404 is read by what it proves. Deleted with a revision beats an expired code, so revision 4
// gives notFound(4). Expired is matched in any case, in the body or the backup header, and counts
// on a 404 but not on a 400. After that an item fetch is strict: a body with "Not found" and
// nothing else is notFound, while an extra key, other spelling or empty body gives the unreadable
// text. Feed and delete are looser, so a bare deleted flag is enough for delete.
TEST_F(SyncClientTest, EachRefusalBecomesTheFailureOfTheStatusTable) {
    // A 409 is a conflict by its exact code, with revision 0 and not deleted where the body leaves
    // them out. A 413 means a full account for the two SYNC_ codes, and the server's own sentence
    // is used if there is one. A success without a usable revision fails too: put and delete
    // report it as 200 even when the reply was 201 or 202, while an item fetch keeps the status it
    // got, such as 203.
    const std::vector<StatusCase> cases = {
        {"401", Call::fetchChanges, {401, {}, R"({"error":"Signed out"})"}, E::unauthorised()},
        {"410", Call::fetchChanges, {410, {}, ""}, E::resyncRequired()},
        {"429", Call::putItem, {429, {}, ""}, E::rateLimited()},
        {"500 html page", Call::fetchChanges, {500, {}, "<html>oops</html>", "text/html"}, E::server(500, "HTTP 500")},
        {"503 with error text", Call::deleteItem, {503, {}, R"({"error":"Down for maintenance"})"},
         E::server(503, "Down for maintenance")},
        {"error text not text", Call::deleteItem, {502, {}, R"({"error":{"message":"x"}})"}, E::server(502, "HTTP 502")},
        {"item: the service's not found", Call::fetchItem, {404, {}, R"({"error":"Not found"})"}, E::notFound()},
        {"item: not found with another key", Call::fetchItem, {404, {}, R"({"error":"Not found","path":"/x"})"},
         E::server(404, kUnreadable)},
        {"item: other not-found text", Call::fetchItem, {404, {}, R"({"error":"not found"})"},
         E::server(404, kUnreadable)},
        {"item: empty 404", Call::fetchItem, {404, {}, ""}, E::server(404, kUnreadable)},
        {"item: deleted with revision", Call::fetchItem, {404, {}, R"({"deleted":true,"revision":12})"},
         E::notFound(12)},
        {"item: deleted without revision", Call::fetchItem, {404, {}, R"({"deleted":true})"},
         E::server(404, kUnreadable)},
        {"delete: deleted without revision", Call::deleteItem, {404, {}, R"({"deleted":true})"}, E::notFound()},
        {"delete: deleted with revision", Call::deleteItem, {404, {}, R"({"deleted":true,"revision":12})"},
         E::notFound(12)},
        {"delete: revision without deleted", Call::deleteItem, {404, {}, R"({"revision":12})"}, E::notFound()},
        {"feed: extra keys are still not found", Call::fetchChanges, {404, {}, R"({"error":"Not found","x":1})"},
         E::notFound()},
        {"expired code in any case", Call::fetchItem, {404, {}, R"({"code":"eXpIrEd"})"}, E::expired()},
        {"expired but deleted", Call::fetchItem, {404, {}, R"({"code":"EXPIRED","deleted":true,"revision":4})"},
         E::notFound(4)},
        {"expired backup header", Call::deleteItem, {404, {{"x-nembit-backup", "  EXPIRED "}}, ""}, E::expired()},
        {"expired only on 404", Call::fetchChanges, {400, {}, R"({"code":"EXPIRED"})"}, E::server(400, "HTTP 400")},
        {"conflict", Call::putItem, {409, {}, R"({"code":"REVISION_MISMATCH","revision":7,"deleted":true})"},
         E::conflict(7, true)},
        {"conflict without revision", Call::deleteItem, {409, {}, R"({"code":"REVISION_MISMATCH"})"},
         E::conflict(0, false)},
        {"conflict code is case-sensitive", Call::putItem, {409, {}, R"({"code":"revision_mismatch"})"},
         E::server(409, "HTTP 409")},
        {"items exceeded", Call::putItem, {413, {}, R"({"code":"SYNC_ITEMS_EXCEEDED"})"},
         E::accountFull("This account's synced notes have reached their limit")},
        {"storage exceeded with text", Call::putItem,
         {413, {}, R"({"code":"SYNC_STORAGE_EXCEEDED","error":"Your 1 GB is used up"})"},
         E::accountFull("Your 1 GB is used up")},
        {"413 other code", Call::putItem, {413, {}, R"({"code":"TOO_BIG"})"}, E::server(413, "HTTP 413")},
        {"put: revision as text", Call::putItem, {201, {}, R"({"revision":"8"})"},
         E::server(200, "No revision in the reply")},
        {"delete: revision with fraction", Call::deleteItem, {202, {}, R"({"revision":8.5})"},
         E::server(200, "No revision in the reply")},
        {"delete: reply not an object", Call::deleteItem, {200, {}, "[8]"},
         E::server(200, "No revision in the reply")},
        {"item: no revision header", Call::fetchItem, {200, {}, "x"}, E::server(200, "No revision on the item")},
        {"item: empty revision", Call::fetchItem, {200, {{"x-sync-revision", ""}}, "x"},
         E::server(200, "No revision on the item")},
        {"item: decimal point", Call::fetchItem, {200, {{"x-sync-revision", "7.0"}}, "x"},
         E::server(200, "No revision on the item")},
        {"item: space inside", Call::fetchItem, {200, {{"x-sync-revision", "+ 7"}}, "x"},
         E::server(200, "No revision on the item")},
        {"item: past 64 bits", Call::fetchItem, {200, {{"x-sync-revision", "9223372036854775808"}}, "x"},
         E::server(200, "No revision on the item")},
        {"item: other 2xx keeps its status", Call::fetchItem, {203, {}, "x"},
         E::server(203, "No revision on the item")},
    };
    // The rows share one peer and one client, so a failure in one row must leave the client fit
    // for the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::function<void()> call;
        // The scripted reply and the call are set in the same branch, so the path that is answered
        // is the one the call asks for.
        switch (c.call) {
        case Call::fetchChanges:
            peer.answer("GET", "/sync/changes", c.reply);
            call = [&] { client.fetchChanges(3, 10); };
            break;
        case Call::fetchItem:
            peer.answer("GET", kItemPath, c.reply);
            call = [&] { client.fetchItem(kItemId); };
            break;
        case Call::putItem:
            peer.answer("PUT", kItemPath, c.reply);
            call = [&] { client.putItem(kItemId, SyncKind::recording, 3, "sealed"); };
            break;
        case Call::deleteItem:
            peer.answer("DELETE", kItemPath, c.reply);
            call = [&] { client.deleteItem(kItemId, 3); };
            break;
        }
        const auto failure = failureOf(call);
        // Stops the test when the call returned normally, since the next line reads the optional.
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(*failure, c.expected);
    }
}

// A sentence from a reply is shown on one line of the sync status.
TEST_F(SyncClientTest, AServersSentenceIsOneLineCutAtASensibleLength) {
    std::string essay;
    for (int i = 0; i < 500; ++i) essay += "Line " + std::to_string(i) + "\r\n\tmore\n";
    // Holds a single break, a double break followed by blanks, a tab and a trailing blank. The
    // runs become one space each and the trailing one is dropped.
    const std::string tidy = "The service is\nresting.\n\n  Try\tlater. ";
    struct Case {
        const char* name;
        Reply reply;
        std::string sentence;
    };
    // The second row shows that the account-full failure tidies the server's text in the same way
    // as the plain server failure does.
    const Case cases[] = {
        {"breaks and tabs become spaces", {503, {}, json::dump(json::Json{{"error", tidy}})},
         "The service is resting. Try later."},
        {"account full", {413, {}, json::dump(json::Json{{"error", tidy}, {"code", "SYNC_ITEMS_EXCEEDED"}})},
         "The service is resting. Try later."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.answer("PUT", kItemPath, c.reply);
        const auto failure = failureOf([&] { client.putItem(kItemId, SyncKind::recording, 3, "sealed"); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), c.sentence);
    }

    peer.answer("PUT", kItemPath, {500, {}, json::dump(json::Json{{"error", essay}})});
    const auto failure = failureOf([&] { client.putItem(kItemId, SyncKind::recording, 3, "sealed"); });
    ASSERT_TRUE(failure);
    const std::string& shown = failure->message();
    EXPECT_EQ(shown.find_first_of("\r\n\t"), std::string::npos) << shown;
    EXPECT_TRUE(shown.starts_with("Line 0 more Line 1 more")) << shown;
    EXPECT_TRUE(shown.ends_with("\u2026")) << "the cut is marked";
    // size() counts bytes, and the ellipsis takes three of them in UTF-8, so the limit leaves some
    // room above the number of characters shown.
    EXPECT_LE(shown.size(), 210u);
    EXPECT_GE(shown.size(), 150u) << "a sensible length, not a word or two";
}

TEST_F(SyncClientTest, AnItemIsCappedWhileItIsRead) {
    // The cap itself is allowed: kMaxItemBytes bytes come back whole, and one byte more is refused
    // below.
    const std::string largest(SyncClient::kMaxItemBytes, 's');
    peer.answer("GET", kItemPath, {200, {{"x-sync-revision", "5"}}, largest, "application/octet-stream"});
    EXPECT_EQ(client.fetchItem(kItemId).sealed.size(), SyncClient::kMaxItemBytes) << "exactly 4 MiB is returned";

    // With a length announced, an oversized item can be told from the header. A chunked reply has
    // no length, so there the cap has to be met by counting bytes as they arrive. Both must end in
    // the same failure.
    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "no length announced" : "length announced");
        Reply reply{200, {{"x-sync-revision", "5"}}, largest + "s", "application/octet-stream"};
        reply.chunked = chunked;
        peer.answer("GET", kItemPath, reply);
        EXPECT_EQ(failureOf([&] { client.fetchItem(kItemId); }), E::tooLarge());
    }

    // Other replies have caps of their own, met as they arrive.
    Reply hugePage{200, {}, std::string(SyncClient::kMaxFeedPageBytes + 1, ' ')};
    // One byte over the page cap and without a length. The failure is about size and not about the
    // blanks being no JSON, and it is a transport failure, where an oversized item gives tooLarge.
    hugePage.chunked = true;
    peer.answer("GET", "/sync/changes", hugePage);
    EXPECT_EQ(failureOf([&] { client.fetchChanges(0, 50); }),
              E::transport("The server's reply was larger than allowed."));
}

// These throw json::DecodeError and not SyncTransportError, so a caller that catches the latter
// alone would let them through.
TEST_F(SyncClientTest, SuccessRepliesThatDoNotDecodeFailWithTheDecodersError) {
    // One bad entry fails the whole page: a missing seq or an id that does not parse is not
    // skipped over.
    const std::vector<std::pair<const char*, std::string>> pages = {
        {"entry without seq",
         R"({"changes":[{"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","kind":"folder","revision":1,
             "deleted":false,"updatedAt":"t"}],"next":1,"more":false,"latest":1})"},
        {"id not a UUID",
         R"({"changes":[{"id":"nope","kind":"folder","revision":1,"seq":1,
             "deleted":false,"updatedAt":"t"}],"next":1,"more":false,"latest":1})"},
        {"no latest", R"({"changes":[],"next":1,"more":false})"},
        {"more not a boolean", R"({"changes":[],"next":1,"more":"no","latest":1})"},
        {"not JSON", "<html>"},
    };
    for (const auto& [name, body] : pages) {
        SCOPED_TRACE(name);
        peer.answer("GET", "/sync/changes", {200, {}, body});
        EXPECT_THROW(client.fetchChanges(0, 50), json::DecodeError);
    }
    // The body here is not JSON at all. Valid JSON with an unusable revision is another matter,
    // and gives the "No revision in the reply" failure of the status table.
    peer.answer("PUT", kItemPath, {200, {}, "revision 8"});
    EXPECT_THROW(client.putItem(kItemId, SyncKind::library, 1, "x"), json::DecodeError);
}

TEST_F(SyncClientTest, NoReplyIsATransportFailureWithTheReason) {
    int closedPort = 0;
    {
        // Started to be given a port and stopped at the end of the block, so that nothing is
        // listening there when the client calls. The port is the text after the last colon of the
        // address.
        ScriptedHttpPeer gone;
        closedPort = std::stoi(gone.baseUrl().substr(gone.baseUrl().rfind(':') + 1));
    }
    const SyncClient unreachable("http://127.0.0.1:" + std::to_string(closedPort), "tok", http, dir / "d");
    EXPECT_EQ(failureOf([&] { unreachable.fetchChanges(0, 50); }), E::transport("Could not connect to the server."));
    EXPECT_EQ(failureOf([&] { unreachable.downloadRecording(kItemId); }),
              E::transport("Could not connect to the server."));

    // Plain http is only for a stand-in the HTTP client was told to allow.
    HttpClient production;
    // The default options refuse a plain http address, even though a peer is listening at this
    // one. The fixture's own client reaches it because its options come from the peer.
    const SyncClient insecure(peer.baseUrl(), "tok", production, dir / "d");
    EXPECT_EQ(failureOf([&] { insecure.fetchChanges(0, 50); }),
              E::transport("Only secure (https) connections are allowed."));
    // The first client called the closed port and the second was stopped before it sent anything,
    // so this peer saw no request.
    EXPECT_TRUE(peer.received().empty());
}

// Mended: an archive that trickles in, a byte at a time, ends at the total time-out
// even though no stall ever lasts long enough to end it; nothing of it is kept.
TEST(SyncClientArchiveTest, ATricklingDownloadEndsAtTheTotalTimeOut) {
    // One byte every 50 milliseconds makes 100000 bytes last 5000 seconds, well over an hour, so
    // the download cannot finish within the test.
    test::LoopbackServer trickle;
    trickle.server().Get(R"(/recordings/.+)", [](const httplib::Request&, httplib::Response& out) {
        out.set_content_provider(100000, "application/octet-stream",
                                 [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                     // Returning false once the client has hung up ends the
                                     // sending, so the server is not kept busy for the rest of the
                                     // bytes.
                                     return offset < 100000 && sink.is_writable() && sink.write("x", 1);
                                 });
    });
    HttpClient http(trickle.clientOptions());
    TempDir dir;
    SyncClient client(trickle.baseUrl(), "tok", http, dir / "downloads");
    // Bytes arrive about 50 milliseconds apart, far below either value, so no gap between them can
    // run into a limit and the time-out has to come from the total.
    client.setArchiveTimeouts({std::chrono::milliseconds(1500), std::chrono::seconds(60)});
    EXPECT_EQ(failureOf([&] { client.downloadRecording(kItemId); }), E::transport("The request timed out."));
    std::error_code ec;
    // Passes for an empty folder and also for one that was not created, in which case is_empty
    // reports an error through ec.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "downloads", ec) || ec);
}

TEST(SyncClientTlsTest, ReachesTheServiceOverVerifiedTls) {
    test::TestCertificates certificates({"sync.nembit.test"});
    ScriptedHttpPeer peer(certificates);
    // The options come from the peer, since a default client would have no reason to trust a
    // certificate made by the test.
    HttpClient http(peer.clientOptions());
    TempDir dir;
    const SyncClient client(peer.baseUrl(), "tok-2", http, dir / "d");
    peer.answer("GET", "/sync/changes", {200, {}, R"({"changes":[],"next":0,"more":false,"latest":0})"});
    // A page without changes is a valid reply and not a failure.
    EXPECT_EQ(client.fetchChanges(0, 50), (SyncChangesPage{{}, 0, false, 0}));
    EXPECT_EQ(peer.last()->header("Authorization"), "Bearer tok-2");
}

// An empty result stands for no session, for text that is no address, and for a scheme other than
// http or https. None of these cases sends a request.
TEST_F(SyncClientTest, CurrentNeedsASessionTokenAndAnAddress) {
    EXPECT_FALSE(SyncClient::current(FixedToken(std::nullopt), peer.baseUrl(), http, dir / "d").has_value());
    EXPECT_FALSE(SyncClient::current(FixedToken("tok"), "not an address", http, dir / "d").has_value());
    EXPECT_FALSE(SyncClient::current(FixedToken("tok"), "ftp://127.0.0.1", http, dir / "d").has_value());
    EXPECT_TRUE(peer.received().empty()) << "no client, no request";

    // The token source is a temporary that is gone after this statement. The request below still
    // carries tok-3, so the client has to hold the token itself.
    const auto current = SyncClient::current(FixedToken("tok-3"), peer.baseUrl(), http, dir / "d");
    ASSERT_TRUE(current.has_value());
    peer.answer("GET", "/sync/changes", {200, {}, R"({"changes":[],"next":0,"more":false,"latest":0})"});
    current->fetchChanges(0, 50);
    EXPECT_EQ(peer.last()->header("Authorization"), "Bearer tok-3");
}

} // namespace
} // namespace nembit
