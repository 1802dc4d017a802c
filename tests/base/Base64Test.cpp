/*
 * Checks Base64 encoding and decoding against fixed pairs, and the URL form in the encoding
 * direction only.
 */
#include "base/Base64.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

TEST(Base64, KnownVectorsRoundTrip) {
    // The last plain text is given its length because it starts with a zero byte: 00 FF splits
    // into the six-bit values 0, 15 and 60, hence AP8=.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
        {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {std::string("\0\xff", 2), "AP8="}};
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(base64::encode(plain), encoded);
        EXPECT_EQ(base64::decode(encoded), plain);
    }
    EXPECT_EQ(base64::decode("Zm8"), "fo"); // unpadded
    EXPECT_EQ(base64::decode("Zm9v!"), std::nullopt);
    EXPECT_EQ(base64::decode("Z"), std::nullopt);
}

// FB FF BF gives 62, 63, 62, 63, which is +/+/ in the standard alphabet.
TEST(Base64, UrlFormHasNoPaddingAndTheUrlAlphabet) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "-_-_"}, {"\xfb\xff", "-_8"}};
    for (const auto& [plain, encoded] : cases) EXPECT_EQ(base64::encodeUrl(plain), encoded) << encoded;
}

} // namespace
} // namespace nembit
