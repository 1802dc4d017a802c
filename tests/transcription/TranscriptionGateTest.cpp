/*
 * Checks a gate that limits how many transcriptions run at once: callers take a permit or queue
 * for one, and each release hands it to the oldest waiter through an executor the test drains by
 * hand.
 */
#include "transcription/TranscriptionGate.h"

#include "base/Executor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nembit {
namespace {

TEST(TranscriptionGateTest, FewerThanOnePermitCountsAsOne) {
    ManualExecutor resume;
    // A gate with no permits would block every caller for good, so 0 and -3 are raised to 1.
    for (const std::int64_t asked : {0, -3, 1}) {
        TranscriptionGate gate(asked, resume);
        EXPECT_EQ(gate.permits(), 1) << asked;
        EXPECT_TRUE(gate.tryAcquire());
        EXPECT_FALSE(gate.tryAcquire());
        EXPECT_EQ(gate.inUse(), 1);
    }
}

TEST(TranscriptionGateTest, WaitersGetThePermitOldestFirstAndTheLastReleaseFreesIt) {
    ManualExecutor resume;
    TranscriptionGate gate(1, resume);
    std::vector<std::string> granted;
    gate.acquire([&] { granted.push_back("first"); });
    gate.acquire([&] { granted.push_back("second"); });
    gate.acquire([&] { granted.push_back("third"); });
    // The first caller is let in during acquire itself, with no drain needed.
    EXPECT_EQ(granted, std::vector<std::string>{"first"});
    EXPECT_FALSE(gate.tryAcquire()) << "held, with callers waiting";
    EXPECT_EQ(gate.inUse(), 1);

    // The permit goes straight to the next waiter, so inUse stays at 1 instead of dipping to 0.
    gate.release();
    resume.drain();
    EXPECT_EQ(granted, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(gate.inUse(), 1) << "the permit passed on";
    gate.release();
    resume.drain();
    EXPECT_EQ(granted, (std::vector<std::string>{"first", "second", "third"}));
    gate.release();
    EXPECT_EQ(gate.inUse(), 0);
    gate.release();
    EXPECT_EQ(gate.inUse(), 0) << "a release without an acquire leaves nothing held";
}

} // namespace
} // namespace nembit
