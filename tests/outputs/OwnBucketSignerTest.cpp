/*
 * Pins the request signing for uploads to an S3-style bucket, from canonical path to finished
 * Authorization header. Known answers check the key derivation and signature first, then a whole
 * PUT is signed from one instant and taken apart line by line. The signature is also recomputed by
 * a second implementation in the test support, so an error would have to be in both to pass. The
 * last test covers the file hash that such a request carries.
 */
#include "outputs/OwnBucketSigner.h"

#include "base/Date.h"
#include "base/Hex.h"
#include "platform/crypto/Sha256.h"
#include "support/R2StandIn.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace nembit {
namespace {

namespace fs = std::filesystem;

constexpr const char* kExampleSecret = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY";

// AWS's published answers, held by the client's signer and the stand-in's verifier alike.
TEST(OwnBucketSigner, MatchesAwsPublishedSigningKeyAndGetVanillaSignature) {
    const std::string iamKey = "f4780e2d9f65fa895f9c67b32ce1baf0b0d8a43505a000a1a9e090d414db404d";
    EXPECT_EQ(hex::encode(OwnBucketSigner::signingKey(kExampleSecret, "20120215", "us-east-1", "iam").view()), iamKey);
    EXPECT_EQ(test::R2StandIn::signingKeyHex(kExampleSecret, "20120215", "us-east-1", "iam"), iamKey);

    const std::string emptyHash = hex::encode(Sha256::digest(""));
    // The empty query gives the blank line after the path, and a second blank line closes the
    // headers before their names are listed.
    const std::string canonical = OwnBucketSigner::canonicalRequest(
        "GET", "/", "", {{"host", "example.amazonaws.com"}, {"x-amz-date", "20150830T123600Z"}}, emptyHash);
    EXPECT_EQ(canonical, "GET\n/\n\nhost:example.amazonaws.com\nx-amz-date:20150830T123600Z\n\nhost;x-amz-date\n" +
                             emptyHash);
    const std::string vanilla = "5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31";
    const std::string toSign =
        OwnBucketSigner::stringToSign("20150830T123600Z", "20150830/us-east-1/service/aws4_request", canonical);
    EXPECT_EQ(OwnBucketSigner::hmacSHA256Hex(
                  OwnBucketSigner::signingKey(kExampleSecret, "20150830", "us-east-1", "service"), toSign),
              vanilla);
    EXPECT_EQ(test::R2StandIn::signature(kExampleSecret, "20150830", "us-east-1", "service", "20150830T123600Z",
                                         canonical),
              vanilla);
}

TEST(OwnBucketSigner, CanonicalPathKeepsOnlyUnreservedCharactersAndDropsEmptyPieces) {
    // A slash in the key separates path pieces, but one in the bucket name is data and becomes
    // %2F. Other characters are escaped byte by byte in upper-case hex, so the two UTF-8 bytes of
    // é give %C3%A9.
    const struct {
        const char* bucket;
        const char* key;
        const char* path;
    } cases[] = {
        {"my bucket", "recordings/2026/A-B.nsa", "/my%20bucket/recordings/2026/A-B.nsa"},
        {"b", "one//two", "/b/one/two"},
        {"b", "/one/two", "/b/one/two"},
        {"b", "caf\xC3\xA9~x_y.z", "/b/caf%C3%A9~x_y.z"},
        {"b/c", "k", "/b%2Fc/k"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(OwnBucketSigner::canonicalPath(c.bucket, c.key), c.path);
    }
}

TEST(OwnBucketSigner, SignsThePutFromOneInstant) {
    // 2026-12-31 23:59:59.999 UTC: both dates must say the 31st.
    const Date beforeMidnight = Date::fromUnixSeconds(1798761599.999);
    // Rounding the .999 up would move the time stamp into 2027 while the signature's scope might
    // still say 2026, so the fraction has to be cut off.
    const auto put = OwnBucketSigner::signPut("0123456789abcdef0123456789abcdef", "audio", "recordings/2026/X.nsa",
                                              "AKID", "SECRET", std::string(64, 'a'), beforeMidnight);
    EXPECT_EQ(put.amzDate, "20261231T235959Z");
    EXPECT_EQ(put.dateStamp, "20261231");
    EXPECT_EQ(put.host, "0123456789abcdef0123456789abcdef.r2.cloudflarestorage.com");
    EXPECT_EQ(put.url, "https://" + put.host + "/audio/recordings/2026/X.nsa");

    // Splits without dropping empty lines and keeps the tail after the last break, so n breaks
    // give n + 1 lines and the positions checked below stay fixed.
    const auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1)
            out.push_back(text.substr(start, at - start));
        out.push_back(text.substr(start));
        return out;
    };
    const auto canonical = lines(put.canonicalRequest);
    // Nine lines are the method, path, query, three headers, a blank, the signed names and the
    // payload hash. The test stops here on another count, because the indexes below would run past
    // the end or hit the wrong line.
    ASSERT_EQ(canonical.size(), 9u);
    EXPECT_EQ(canonical[0], "PUT");
    EXPECT_EQ(canonical[2], "");
    EXPECT_EQ(canonical[6], "");
    // Just the query and the header separator may be empty; a third blank would shift what the
    // signature covers.
    EXPECT_EQ(std::count(canonical.begin(), canonical.end(), ""), 2);
    EXPECT_EQ(canonical[7], "host;x-amz-content-sha256;x-amz-date");
    EXPECT_EQ(canonical[8], std::string(64, 'a'));
    EXPECT_EQ(lines(put.stringToSign)[2], "20261231/auto/s3/aws4_request");
    EXPECT_TRUE(put.authorization.starts_with("AWS4-HMAC-SHA256 Credential=AKID/20261231/auto/s3/aws4_request, "
                                              "SignedHeaders=host;x-amz-content-sha256;x-amz-date, Signature="));
    // The secret goes into the signature through HMAC and must not appear in the header that is
    // sent.
    EXPECT_EQ(put.authorization.find("SECRET"), std::string::npos);
    // The stand-in's verifier, from the same canonical request, agrees.
    EXPECT_TRUE(put.authorization.ends_with(test::R2StandIn::signature("SECRET", "20261231", "auto", "s3",
                                                                      put.amzDate, put.canonicalRequest)));
}

TEST(OwnBucketSigner, HashesFilesInPieces) {
    test::TempDir dir;
    test::writeFile(dir / "empty", "");
    EXPECT_EQ(OwnBucketSigner::sha256HexOfFile(dir / "empty"),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // The 17 extra bytes leave a short last piece after the whole megabytes. The pattern repeats
    // after 251 bytes, which does not divide a power-of-two buffer, so a swapped or repeated
    // buffer would change the digest.
    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = char(i * 31 % 251);
    test::writeFile(dir / "big", big);
    EXPECT_EQ(OwnBucketSigner::sha256HexOfFile(dir / "big"), hex::encode(Sha256::digest(big)));
    // A file that cannot be opened has to throw; otherwise it could pass for an empty one with a
    // valid hash.
    EXPECT_ANY_THROW(OwnBucketSigner::sha256HexOfFile(dir / "missing"));
}

} // namespace
} // namespace nembit
