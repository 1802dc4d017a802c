/*
 * Checks the conversion between absolute paths and file URLs in both directions, including the
 * inputs each direction must refuse.
 */
#include "base/FileUrl.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

TEST(FileUrl, RoundTripsAbsolutePaths) {
    // Escaping works on bytes, so the two UTF-8 bytes C3 A9 become %C3%A9; a literal percent sign
    // becomes %25, or reading back would take it for an escape.
    const std::pair<const char*, const char*> cases[] = {
        {"/home/ana/Documents/Recordings/a.wav", "file:///home/ana/Documents/Recordings/a.wav"},
        {"/data/Application Support/x #1?.wav", "file:///data/Application%20Support/x%20%231%3F.wav"},
        {"/d/100%/\xC3\xA9.wav", "file:///d/100%25/%C3%A9.wav"},
    };
    for (const auto& [path, url] : cases) {
        EXPECT_EQ(fileURLString(path), url);
        EXPECT_EQ(pathFromFileURL(url), std::filesystem::path(path));
    }
}

// Mended: a path no file URL can name gives nothing, not a "file://" the reader refuses.
TEST(FileUrl, AnEmptyOrRelativePathHasNoUrl) {
    for (const char* path : {"", "a.wav", "Recordings/a.wav", "./a.wav", "~/a.wav"})
        EXPECT_EQ(fileURLString(path), std::nullopt) << path;
}

// The scheme is matched in any case and localhost counts as no host, while another host, a query,
// a raw space, a broken escape or an escaped zero byte is refused.
TEST(FileUrl, RefusesWhatIsNoLocalFileUrl) {
    EXPECT_EQ(pathFromFileURL("FILE://localhost/a/b.wav"), std::filesystem::path("/a/b.wav"));
    for (const char* url : {"", "/a/b.wav", "https://host/a.wav", "file://server/a.wav", "file:///a%zz.wav",
                            "file:///a%2", "file:///a.wav?x=1", "file:///a b.wav", "file:///a%00b"})
        EXPECT_FALSE(pathFromFileURL(url)) << url;
}

} // namespace
} // namespace nembit
