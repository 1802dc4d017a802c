/*
 * Drives SyncClient's device and recording calls against a scripted HTTP peer and checks both
 * directions: the method, path, headers and body that were sent, and the value or error made from
 * the reply. Each test first sets an answer for a method and path, then makes the call, then looks
 * at the peer's last request. Failures come in two kinds, SyncTransportError for what the server
 * or connection did and DecodeError for a reply body that cannot be read. Downloads go to a
 * directory under a temporary one, so the tests can also see which files stay behind.
 */
#include "sync/crypto/SyncClient.h"

#include "base/Base64.h"
#include "base/Json.h"
#include "platform/http/HttpClient.h"
#include "support/ScriptedHttpPeer.h"
#include "support/TempDir.h"
#include "support/SyncClientTestSupport.h"
#include "library/sync/SyncCoding.h"
#include "sync/crypto/SyncTransportError.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

namespace nembit {

namespace {

using E = SyncTransportError;
using Reply = test::ScriptedHttpPeer::Reply;
using test::ScriptedHttpPeer;
using test::TempDir;
const auto failureOf = test::transportFailureOf;

// Written in upper case here while the paths below are in lower case, so the requests also show
// that the client puts ids into paths in lower case.
const Uuid kDevice = *Uuid::parse("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
const Uuid kApprover = *Uuid::parse("11111111-2222-4333-8444-555555555555");
constexpr const char* kDevicePath = "/sync/devices/0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
// The download tests reuse the device's id as a recording id, which is why both paths end in the
// same text.
constexpr const char* kRecordingPath = "/recordings/0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// The members are built in the order they are declared: the HTTP client needs the peer's options,
// and the sync client needs the peer's address, the HTTP client and the directory. Moving client
// further up would hand it members that are not built yet.
class SyncDeviceRegistryTest : public ::testing::Test {
protected:
    ScriptedHttpPeer peer;
    HttpClient http{peer.clientOptions()};
    TempDir dir;
    SyncClient client{peer.baseUrl(), "tok-1", http, dir / "downloads"};

    // Parses the body of the latest request, so a request must have been made before this is
    // called.
    json::Json sentBody() const { return json::parse(peer.last()->body); }

    std::vector<std::filesystem::path> downloadsLeft() const {
        std::vector<std::filesystem::path> files;
        // The error code keeps a missing directory from throwing. If no download has created it
        // yet, the loop has nothing to visit and the list is empty.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "downloads", ec)) files.push_back(entry);
        return files;
    }
};

TEST_F(SyncDeviceRegistryTest, ListsTheAccountsDevices) {
    // The first device has a null commitment, no deviceNonce and an unknown "os" key; null and
    // absent must read the same, and the extra key must be ignored. The second has dates that are
    // not dates, which must not spoil the listing.
    peer.answer("GET", "/sync/devices", {200, {}, R"({"devices":[
        {"deviceId":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","name":"Desk","status":"trusted","publicKey":"cGs=",
         "commitment":null,"approverId":"11111111-2222-4333-8444-555555555555","approverNonce":"bm4=",
         "hasKeyPackage":false,"createdAt":"2026-03-01T10:00:00.250Z","updatedAt":"2026-03-01T10:00:00Z","os":"x"},
        {"deviceId":"11111111-2222-4333-8444-555555555555","name":"Laptop","status":"pending","commitment":"Y28=",
         "deviceNonce":"ZG4=","hasKeyPackage":true,"createdAt":"yesterday","updatedAt":"today"}]})"});
    const auto devices = client.devices();
    EXPECT_EQ(peer.last()->header("Authorization"), "Bearer tok-1");

    // The fields are filled by position: the two empty ones in the middle are the commitment and
    // the device nonce. Keys and nonces stay in the base64 text the server sent, and the dates
    // stay as text too.
    SyncDevice desk{kDevice, "Desk", "trusted", "cGs=", std::nullopt, std::nullopt, kApprover, "bm4=", false,
                    "2026-03-01T10:00:00.250Z", "2026-03-01T10:00:00Z"};
    SyncDevice laptop{kApprover, "Laptop", "pending", std::nullopt, "Y28=", "ZG4=", std::nullopt, std::nullopt, true,
                      "yesterday", "today"};
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0], desk);
    EXPECT_EQ(devices[1], laptop);
    EXPECT_FALSE(devices[0].isPending());
    EXPECT_TRUE(devices[1].isPending());
    // Dates are turned into a time on request, and one that cannot be read gives nullopt, as
    // "yesterday" does below.
    ASSERT_TRUE(devices[0].createdDate().has_value());
    EXPECT_EQ(devices[0].createdDate(), parseISO8601Date("2026-03-01T10:00:00.250Z"));
    EXPECT_FALSE(devices[1].createdDate().has_value());
}

TEST_F(SyncDeviceRegistryTest, AListingWithOneBadDeviceFailsAsAWhole) {
    const std::string good =
        R"({"deviceId":"11111111-2222-4333-8444-555555555555","name":"A","status":"trusted","hasKeyPackage":false,
            "createdAt":"c","updatedAt":"u"})";
    // In the first listing a good device comes before the bad one. It must not be returned alone,
    // because a caller could then take a partial list for the whole account.
    const std::vector<std::pair<const char*, std::string>> listings = {
        {"no hasKeyPackage", R"({"devices":[)" + good + R"(,{"deviceId":"11111111-2222-4333-8444-555555555555",
            "name":"B","status":"pending","createdAt":"c","updatedAt":"u"}]})"},
        {"public key of the wrong type", R"({"devices":[{"deviceId":"11111111-2222-4333-8444-555555555555",
            "name":"B","status":"pending","publicKey":5,"hasKeyPackage":false,"createdAt":"c","updatedAt":"u"}]})"},
        {"no devices key", R"({"items":[]})"},
        {"not JSON", "Service Unavailable"},
    };
    for (const auto& [name, body] : listings) {
        SCOPED_TRACE(name);
        peer.answer("GET", "/sync/devices", {200, {}, body});
        EXPECT_THROW(client.devices(), json::DecodeError);
    }
}

TEST_F(SyncDeviceRegistryTest, RegistersInEachShapeLeavingAbsentKeysOut) {
    // The reply is deliberately not JSON: registering must succeed on the status alone and leave
    // the body unread.
    peer.answer("POST", "/sync/devices", {201, {}, "created, not JSON"});
    // The last byte, 0xfe, makes the base64 text end in "/g==", so the expected "AQID/g==" shows
    // that the standard alphabet with padding is used here, unlike in share links.
    const std::string publicKey("\x01\x02\x03\xfe", 4);
    const std::string commitment(32, '\x7f');
    struct Shape {
        const char* name;
        // These are views into the two strings above, which outlive the table.
        std::optional<std::string_view> publicKey;
        std::optional<std::string_view> commitment;
        bool trusted;
        json::Json expected;
    };
    // Absent values leave their key out altogether rather than sending null, while "trusted" is
    // sent even when it is false.
    const std::vector<Shape> shapes = {
        {"trusted with its key", publicKey, std::nullopt, true,
         {{"deviceId", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"}, {"name", "Desk"}, {"publicKey", "AQID/g=="},
          {"trusted", true}}},
        {"asking for approval", std::nullopt, commitment, false,
         {{"deviceId", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"}, {"name", "Desk"},
          {"commitment", base64::encode(commitment)}, {"trusted", false}}},
        {"neither", std::nullopt, std::nullopt, false,
         {{"deviceId", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"}, {"name", "Desk"}, {"trusted", false}}},
    };
    for (const auto& s : shapes) {
        SCOPED_TRACE(s.name);
        client.registerDevice(kDevice, "Desk", s.publicKey, s.commitment, s.trusted);
        const auto sent = *peer.last();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.header("Content-Type"), "application/json");
        EXPECT_EQ(sent.header("Authorization"), "Bearer tok-1");
        // Both sides are parsed again as plain nlohmann::json, whose objects compare without
        // regard to the order of their keys.
        EXPECT_EQ(nlohmann::json::parse(sent.body), nlohmann::json::parse(s.expected.dump()));
    }
}

TEST_F(SyncDeviceRegistryTest, ADeviceNameIsCutToEightyCharactersNotBytes) {
    peer.answer("POST", "/sync/devices", {200, {}, ""});
    // Eleven bytes that show as one character. A limit of 80 scalars would stop after 26 whole
    // characters and cut the 27th apart; the expected result is 80 whole ones, 880 bytes.
    const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"; // woman technologist: three scalars
    const std::string accented = "e\xCC\x81";                                  // e and a combining acute
    // The 80-letter name sits exactly on the limit and must come through unchanged, as must the
    // short one.
    const std::vector<std::pair<std::string, std::string>> names = {
        {repeated("a", 100), repeated("a", 80)},
        {repeated(family, 100), repeated(family, 80)},
        {repeated(accented, 90), repeated(accented, 80)},
        {repeated("b", 80), repeated("b", 80)},
        {"Ann's desk", "Ann's desk"},
    };
    for (const auto& [name, expected] : names) {
        client.registerDevice(kDevice, name, std::nullopt, std::nullopt, true);
        EXPECT_EQ(sentBody()["name"], expected);
    }
}

TEST_F(SyncDeviceRegistryTest, PairingRequestsPostTheirBodiesToTheDevicesPaths) {
    // The three answers have status 204 and no body, so the calls have to succeed without a reply
    // to read.
    for (const char* action : {"/approve", "/reveal", "/key"})
        peer.answer("POST", std::string(kDevicePath) + action, {204, {}, ""});
    const std::string nonce(32, '\x01');
    const std::string publicKey(32, '\x02');
    // The client sends the package as opaque bytes; 96 is its usual length, and the content here
    // would not open.
    const std::string package(96, '\x03');

    client.approveDevice(kDevice, kApprover, nonce);
    EXPECT_EQ(peer.last()->path, std::string(kDevicePath) + "/approve");
    EXPECT_EQ(sentBody(), json::parse(R"({"approverId":"11111111-2222-4333-8444-555555555555","nonce":")" +
                                      base64::encode(nonce) + "\"}"));

    client.revealKey(kDevice, publicKey, nonce);
    EXPECT_EQ(peer.last()->path, std::string(kDevicePath) + "/reveal");
    EXPECT_EQ(sentBody(), json::parse(R"({"publicKey":")" + base64::encode(publicKey) + R"(","nonce":")" +
                                      base64::encode(nonce) + "\"}"));

    client.sendKeyPackage(kDevice, kApprover, package);
    EXPECT_EQ(peer.last()->path, std::string(kDevicePath) + "/key");
    EXPECT_EQ(sentBody(), json::parse(R"({"approverId":"11111111-2222-4333-8444-555555555555","package":")" +
                                      base64::encode(package) + "\"}"));

    // Replaces the answer set for this path above. Status 413 with this code must turn into the
    // account-full error with its own wording.
    peer.answer("POST", std::string(kDevicePath) + "/key", {413, {}, R"({"code":"SYNC_ITEMS_EXCEEDED"})"});
    EXPECT_EQ(failureOf([&] { client.sendKeyPackage(kDevice, kApprover, package); }),
              E::accountFull("This account's synced notes have reached their limit"))
        << "the device requests share the status table";
}

TEST_F(SyncDeviceRegistryTest, RemovingADeviceThatIsAlreadyGoneSucceeds) {
    // A 404 counts as success with or without a body, so removing a device can be repeated. Other
    // errors still reach the caller; with no body to quote, the 500 gets the text "HTTP 500".
    const std::vector<std::pair<Reply, std::optional<SyncTransportError>>> cases = {
        {{204, {}, ""}, std::nullopt},
        {{404, {}, R"({"error":"No such device"})"}, std::nullopt},
        {{404, {}, ""}, std::nullopt},
        {{401, {}, ""}, E::unauthorised()},
        {{500, {}, ""}, E::server(500, "HTTP 500")},
    };
    for (const auto& [reply, expected] : cases) {
        SCOPED_TRACE(reply.status);
        peer.answer("DELETE", kDevicePath, reply);
        EXPECT_EQ(failureOf([&] { client.removeDevice(kDevice); }), expected);
        EXPECT_EQ(peer.last()->method, "DELETE");
    }
}

TEST_F(SyncDeviceRegistryTest, AKeyPackageIsAbsentUntilOneWaitsAndWhenItIsMalformed) {
    const std::string package(96, '\x05');
    const std::string path = std::string(kDevicePath) + "/key";
    const std::string valid = base64::encode(package);
    // The package is expected as decoded bytes and the approver's id in either letter case. Valid
    // JSON with a missing field, a wrong type, bad base64 or a bad id gives nullopt, the same as a
    // 404 for no package yet, so a caller cannot tell these apart.
    const std::vector<std::pair<Reply, std::optional<SyncClient::KeyPackage>>> cases = {
        {{200, {}, R"({"package":")" + valid + R"(","approverId":"11111111-2222-4333-8444-555555555555"})"},
         SyncClient::KeyPackage{package, kApprover}},
        {{200, {}, R"({"package":")" + valid + R"(","approverId":"11111111-2222-4333-8444-555555555555","x":1})"},
         SyncClient::KeyPackage{package, kApprover}},
        {{200, {}, R"({"package":")" + valid + R"(","approverId":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"})"},
         SyncClient::KeyPackage{package, kDevice}},
        {{404, {}, R"({"error":"No package yet"})"}, std::nullopt},
        {{200, {}, R"({"package":"not base64!","approverId":"11111111-2222-4333-8444-555555555555"})"}, std::nullopt},
        {{200, {}, R"({"package":")" + valid + R"(","approverId":"approver"})"}, std::nullopt},
        {{200, {}, R"({"package":5,"approverId":"11111111-2222-4333-8444-555555555555"})"}, std::nullopt},
        {{200, {}, R"({"approverId":"11111111-2222-4333-8444-555555555555"})"}, std::nullopt},
        {{200, {}, R"(["package"])"}, std::nullopt},
    };
    for (const auto& [reply, expected] : cases) {
        SCOPED_TRACE(reply.body);
        peer.answer("GET", path, reply);
        EXPECT_EQ(client.fetchKeyPackage(kDevice), expected);
    }
    // A body that is not JSON at all is different: it throws, as does a refused sign-in, so
    // neither is mistaken for a package that has not arrived.
    peer.answer("GET", path, {200, {}, "<html>"});
    EXPECT_THROW(client.fetchKeyPackage(kDevice), json::DecodeError);
    peer.answer("GET", path, {401, {}, ""});
    EXPECT_EQ(failureOf([&] { client.fetchKeyPackage(kDevice); }), E::unauthorised());
}

TEST_F(SyncDeviceRegistryTest, ArchivedAudioLandsInAPrivateFileTheCallerOwns) {
    const std::string audio(300 * 1024, '\x42');
    // The fourth field is the content type the peer sends, which the download must hand back
    // unchanged.
    peer.answer("GET", kRecordingPath, {200, {}, audio, "application/vnd.nembit.sealed-audio"});
    const auto download = client.downloadRecording(kDevice);
    EXPECT_EQ(peer.last()->header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(download.contentType, "application/vnd.nembit.sealed-audio");
    EXPECT_EQ(test::readFile(download.file), audio);
    // The fixture does not create this directory, so the mode checked below is not one the test
    // has set.
    EXPECT_EQ(download.file.parent_path(), dir / "downloads");
    struct stat info {};
    ASSERT_EQ(::stat(download.file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);
    ASSERT_EQ(::stat((dir / "downloads").c_str(), &info), 0);
    // The directory is closed to other users as well, so they cannot even list the names of the
    // downloads.
    EXPECT_EQ(info.st_mode & 0777, 0700);

    peer.answer("GET", kRecordingPath, {204, {}, "", ""});
    // An empty reply still gives a file, with no content type, and the earlier download must keep
    // its own file although the recording is the same.
    const auto empty = client.downloadRecording(kDevice);
    EXPECT_EQ(empty.contentType, std::nullopt);
    EXPECT_NE(empty.file, download.file) << "each download has a file of its own";
    EXPECT_EQ(test::readFile(empty.file), "");
}

TEST_F(SyncDeviceRegistryTest, AFailedDownloadLeavesNoFile) {
    Reply cut{200, {}, std::string(4096, 'a'), "audio/mp4"};
    // The peer stops after 1000 of the 4096 bytes, so the client has to notice the loss and remove
    // what it had already stored.
    cut.cutAfter = 1000;
    Reply oversizeError{404, {}, std::string(SyncClient::kMaxReplyBytes + 1, ' '), "text/html"};
    // A chunked reply does not announce its length, so the limit has to be applied while the bytes
    // arrive. The body is one byte over it.
    oversizeError.chunked = true;
    // A 404 counts as expired if the body's code or the header says so, the header being read
    // without regard to case or spaces around it. A "deleted" mark outweighs the code and gives
    // notFound. For the other statuses the message names the number alone, even when the server
    // sent text of its own, as the 403 does.
    const std::vector<std::pair<Reply, SyncTransportError>> cases = {
        {{404, {}, R"({"code":"EXPIRED"})"}, E::expired()},
        {{404, {{"X-Nembit-Backup", " Expired "}}, ""}, E::expired()},
        {{404, {}, R"({"code":"EXPIRED","deleted":true})"}, E::notFound()},
        {{404, {}, ""}, E::notFound()},
        {{404, {}, R"({"deleted":true,"revision":3})"}, E::notFound()},
        {{401, {}, ""}, E::unauthorised()},
        {{403, {}, R"({"error":"Forbidden"})"}, E::server(403, "The archive answered 403")},
        {{409, {}, R"({"code":"REVISION_MISMATCH"})"}, E::server(409, "The archive answered 409")},
        {{429, {}, ""}, E::server(429, "The archive answered 429")},
        {cut, E::transport("The network connection was lost.")},
        {oversizeError, E::transport("The server's reply was larger than allowed.")},
    };
    for (const auto& [reply, expected] : cases) {
        // Just the first 40 characters are shown, which keeps the oversized body out of the test
        // output.
        SCOPED_TRACE(std::to_string(reply.status) + " " + reply.body.substr(0, 40));
        peer.answer("GET", kRecordingPath, reply);
        EXPECT_EQ(failureOf([&] { client.downloadRecording(kDevice); }), expected);
        // Checked after each case, so a file left behind is reported with the reply that caused
        // it.
        EXPECT_TRUE(downloadsLeft().empty());
    }
}

} // namespace
} // namespace nembit
