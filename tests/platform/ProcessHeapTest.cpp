#include "platform/system/ProcessHeap.h"

#include "base/Executor.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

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

long residentKB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Sixteen workers each free 11 MiB at the top of their arena, which the
// large steps' trim threshold keeps and even malloc_trim() leaves; once the
// workers rest, it goes back to the system.
TEST(ProcessHeap, WorkersAtRestGiveBackWhatTheLargeStepsKeepFree) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator stands in for the C library's heap";
#endif
    ASSERT_TRUE(ProcessHeap::growInLargeSteps(std::chrono::milliseconds(100)));
    constexpr int kWorkers = 16;
    constexpr std::size_t kBlock = std::size_t(64) << 10, kBlocks = (std::size_t(11) << 20) / kBlock;
    ThreadPoolExecutor pool(kWorkers, "heap-test");
    const long before = residentKB();
    std::latch together(kWorkers);
    for (int w = 0; w < kWorkers; ++w)
        pool.post([&] {
            // Each on a worker of its own, and so in an arena of its own.
            together.arrive_and_wait();
            std::vector<void*> blocks;
            blocks.reserve(kBlocks);
            for (std::size_t i = 0; i < kBlocks; ++i) {
                blocks.push_back(std::malloc(kBlock));
                std::memset(blocks.back(), 1, kBlock);
            }
            // The last first, so each joins the free top of the arena.
            for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) std::free(*it);
        });
    ASSERT_TRUE(pool.waitUntilIdle(std::chrono::minutes(1)));
    ::malloc_trim(0);
    const long kept = residentKB() - before;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    long held = kept;
    while (held >= 24 * 1024 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        held = residentKB() - before;
    }
    EXPECT_LT(held, 24 * 1024) << "kB still resident after the rest, of " << kept << " kB kept through malloc_trim";
}

} // namespace
} // namespace nembit
