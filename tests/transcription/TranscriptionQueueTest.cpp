#include "base/UserDefaults.h"
#include "support/TestEnvironment.h"
#include "transcription/TranscriptionQueue.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

TEST(TranscriptionQueueTest, RestoreResumesFreshItemsOnceAndDropsWornOnes) {
    UserDefaults defaults{std::filesystem::path()};
    const Uuid fresh = Uuid::random(), twice = Uuid::random(), worn = Uuid::random();
    auto item = [](const Uuid& id, int attempts) {
        return R"({"recordingId":")" + id.toString() + R"(","theme":"Meeting","enqueuedAt":1,"attempts":)" +
               std::to_string(attempts) + "}";
    };
    defaults.setData("transcriptionQueue.items", "[" + item(fresh, 0) + "," + item(twice, 2) + "," + item(worn, 3) + "]");
    test::LogCapture log;
    std::vector<Uuid> resumed;
    TranscriptionQueue queue(defaults, [&](const TranscriptionQueueItem& i) { resumed.push_back(i.recordingId); });
    queue.restore();
    queue.restore();
    EXPECT_EQ(resumed, (std::vector<Uuid>{fresh, twice}));
    EXPECT_EQ(queue.items().size(), 2u);
    EXPECT_TRUE(log.contains("[nembit] queue: dropping " + worn.toString() + " after 3 attempts"));
    EXPECT_TRUE(log.contains("[nembit] queue: resuming " + fresh.toString()));

    UserDefaults broken{std::filesystem::path()};
    broken.setData("transcriptionQueue.items", "not json");
    TranscriptionQueue empty(broken, [&](const TranscriptionQueueItem&) { ADD_FAILURE(); });
    empty.restore();
    EXPECT_TRUE(empty.items().empty());
}

} // namespace
} // namespace nembit
