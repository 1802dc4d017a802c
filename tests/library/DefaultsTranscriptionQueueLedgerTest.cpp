#include "library/DefaultsTranscriptionQueueLedger.h"

#include "base/UserDefaults.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

TEST(DefaultsTranscriptionQueueLedger, LoadNeverFails) {
    const std::string good =
        R"([{"recordingId":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","theme":"Meeting","enqueuedAt":12.5,"attempts":2}])";
    const std::pair<std::optional<std::string>, std::size_t> cases[] = {
        {std::nullopt, 0},
        {good, 1},
        {"not json", 0},
        {R"([{"recordingId":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","theme":"Meeting","enqueuedAt":1}])", 0},
        {R"({"recordingId":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})", 0},
    };
    for (const auto& [stored, count] : cases) {
        UserDefaults defaults{std::filesystem::path()};
        if (stored) defaults.setData(DefaultsTranscriptionQueueLedger::kKey, *stored);
        const auto items = DefaultsTranscriptionQueueLedger(defaults).load();
        ASSERT_EQ(items.size(), count) << stored.value_or("(none)");
        if (count) {
            EXPECT_EQ(items[0].recordingId.toString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
            EXPECT_EQ(items[0].attempts, 2);
            EXPECT_EQ(items[0].enqueuedAt, Date{12.5});
        }
    }
}

} // namespace
} // namespace nembit
