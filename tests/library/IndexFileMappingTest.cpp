#include "library/IndexFileMapping.h"

#include "base/AtomicFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace nembit {
namespace {

// A stretch of the mapping is read from the file: the same bytes wherever it
// lies, after its pages were given back too; a stretch that is not the
// mapping's is refused rather than read from somewhere else in the file.
TEST(IndexFileMapping, AStretchIsReadFromTheFileAsTheMappingShowsIt) {
    test::TempDir dir;
    std::string bytes;
    for (int i = 0; bytes.size() < 3 * 4096 + 100; ++i) bytes += "record " + std::to_string(i) + ";";
    writeFileAtomically(dir.path() / "index.json", bytes);
    const auto mapping = IndexFileMapping::map(dir.path() / "index.json");
    ASSERT_TRUE(mapping);
    const std::string_view mapped = mapping->bytes();
    ASSERT_EQ(mapped, bytes);

    std::string read;
    for (const auto& [from, size] : {std::pair<std::size_t, std::size_t>{0, bytes.size()}, {4090, 20}, {bytes.size() - 7, 7},
                                   {100, 0}, {bytes.size(), 0}}) {
        SCOPED_TRACE(from);
        ASSERT_TRUE(mapping->read(mapped.substr(from, size), read));
        EXPECT_EQ(read, bytes.substr(from, size));
    }
    mapping->release();
    ASSERT_TRUE(mapping->read(mapped.substr(5000, 3000), read));
    EXPECT_EQ(read, bytes.substr(5000, 3000));

    const std::string elsewhere = bytes;
    EXPECT_FALSE(mapping->read(std::string_view(elsewhere).substr(10, 5), read));
    EXPECT_TRUE(read.empty());
    EXPECT_FALSE(mapping->read(std::string_view(mapped.data() + 10, bytes.size()), read)) << "it runs past the end";
    EXPECT_TRUE(mapping->read(std::string_view(), read)) << "nothing is read from nowhere";
    EXPECT_TRUE(read.empty());
}

} // namespace
} // namespace nembit
