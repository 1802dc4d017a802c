/*
 * Checks how the transcription queue is stored in and read back from UserDefaults. Loading keeps
 * the items it can read, and when something can't be read the stored text is also kept under a
 * second key. Saving then loading must give back the same items in the same order.
 */
#include "library/DefaultsTranscriptionQueueLedger.h"

#include "base/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

const char* kItem = R"({"recordingId":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","theme":"Meeting","enqueuedAt":12.5,"attempts":2})";

TEST(DefaultsTranscriptionQueueLedger, OneUnreadableItemCostsOnlyThatItemAndTheValueIsKept) {
    const std::string good = kItem;
    // Lacks attempts, so it is unreadable. Its id starts with D, which shows below that the
    // surviving item is the good one.
    const std::string noAttempts =
        R"({"recordingId":"D621E1F8-C36C-495A-93FC-0C247A3E6E5F","theme":"Meeting","enqueuedAt":1})";
    struct Case {
        std::optional<std::string> stored;
        std::size_t count;
        // True when the whole original text, good items included, must be found under
        // kUnreadableKey.
        bool setAside;
    };
    const Case cases[] = {
        {std::nullopt, 0, false},
        {"[" + good + "]", 1, false},
        {"[" + noAttempts + "," + good + "]", 1, true},
        {"[" + good + ",7]", 1, true},
        {"not json", 0, true},
        {good, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(none)"));
        UserDefaults defaults{std::filesystem::path()};
        test::LogCapture log;
        if (c.stored) defaults.setData(DefaultsTranscriptionQueueLedger::kKey, *c.stored);
        const auto items = DefaultsTranscriptionQueueLedger(defaults).load();
        // Must stop the case on a mismatch, since items[0] is read next.
        ASSERT_EQ(items.size(), c.count);
        if (c.count) {
            EXPECT_EQ(items[0].recordingId.toString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
            EXPECT_EQ(items[0].attempts, 2);
            EXPECT_EQ(items[0].enqueuedAt, Date{12.5});
        }
        EXPECT_EQ(defaults.data(DefaultsTranscriptionQueueLedger::kUnreadableKey),
                  c.setAside ? c.stored : std::nullopt);
    }
}

TEST(DefaultsTranscriptionQueueLedger, SavesInOrderAndAnEmptyListRemovesTheKey) {
    UserDefaults defaults{std::filesystem::path()};
    DefaultsTranscriptionQueueLedger ledger(defaults);
    // Theme names have no spaces, so a space in the saved bytes could only be formatting. The long
    // fraction fails the round trip if times are written with few digits: six significant ones
    // would give 820000000.
    const std::vector<TranscriptionQueueItem> items{
        {Uuid::random(), "Standup", Date{820000000.123456789}, 0},
        {Uuid::random(), "Meeting", Date{1.0}, 3},
    };
    ledger.save(items);
    EXPECT_EQ(ledger.load(), items);
    const std::string bytes = *defaults.data(DefaultsTranscriptionQueueLedger::kKey);
    EXPECT_EQ(bytes.find(' '), std::string::npos) << bytes;
    EXPECT_NE(bytes.find(items[0].recordingId.toString()), std::string::npos) << "upper-case ids";
    // Saving nothing must erase the earlier two items' key, not leave an empty array there.
    ledger.save({});
    EXPECT_FALSE(defaults.data(DefaultsTranscriptionQueueLedger::kKey));
    EXPECT_TRUE(ledger.load().empty());
}

} // namespace
} // namespace nembit
