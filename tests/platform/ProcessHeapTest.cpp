#include "platform/system/ProcessHeap.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace nembit {
namespace {

// Blocks under the new mapping threshold come from the arenas rather than a
// mapping of their own; larger ones are still mapped apart.
TEST(ProcessHeap, BlocksUnderTheThresholdComeFromTheArenasAfterwards) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator stands in for the C library's heap";
#endif
    ASSERT_TRUE(ProcessHeap::growInLargeSteps());
    const auto mapped = [] { return mallinfo2().hblkhd; };
    for (const auto& [size, apart] : {std::pair<std::size_t, bool>{ProcessHeap::kMapThreshold / 2, false},
                                      {std::size_t(ProcessHeap::kMapThreshold) * 2, true}}) {
        SCOPED_TRACE(size);
        const std::size_t before = mapped();
        void* block = std::malloc(size);
        ASSERT_NE(block, nullptr);
        std::memset(block, 1, size);
        EXPECT_EQ(mapped() >= before + size, apart);
        std::free(block);
    }
}

} // namespace
} // namespace nembit
