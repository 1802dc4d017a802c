#include "library/RetentionPolicy.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

TEST(RetentionPeriod, ParsesOnlyItsOwnRawValues) {
    const std::pair<const char*, std::optional<RetentionPeriod>> cases[] = {
        {"forever", RetentionPeriod::forever}, {"week", RetentionPeriod::week},
        {"month", RetentionPeriod::month},     {"quarter", RetentionPeriod::quarter},
        {"Week", std::nullopt},                {" week", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, period] : cases) {
        EXPECT_EQ(retentionPeriodFromRawValue(text), period) << text;
        // Text that names no period reads as forever here, so a damaged setting such as "Week"
        // deletes nothing.
        EXPECT_EQ(retentionPeriodFromSetting(text), period.value_or(RetentionPeriod::forever)) << text;
        if (period) {
            EXPECT_EQ(rawValue(*period), text);
        }
    }
    EXPECT_EQ(label(RetentionPeriod::month), "After 30 days");
    EXPECT_EQ(explanation(RetentionPeriod::forever), "Audio is kept until you delete it.");
    EXPECT_NE(explanation(RetentionPeriod::quarter).find(" more than 90 days ago are deleted from it"),
              std::string::npos);
}

TEST(RetentionPolicy, DueOnlyWhenOldTranscribedUnqueuedAndPresent) {
    const Date now{800000000};
    const double week = 7 * 86400.0;
    const Uuid queuedId = Uuid::random();
    struct Case {
        const char* name;
        RetentionPeriod period;
        double age;
        // Import time counts beside creation: made 100 days ago but imported 2 days ago, a
        // recording is not yet due under a 90-day period.
        std::optional<double> importedAge;
        std::optional<std::string> transcript;
        bool queued;
        bool present;
        bool due;
    };
    const Case cases[] = {
        {"a week and a second old", RetentionPeriod::week, week + 1, std::nullopt, "words", false, true, true},
        {"exactly a week old", RetentionPeriod::week, week, std::nullopt, "words", false, true, false},
        {"forever keeps everything", RetentionPeriod::forever, 1000 * week, std::nullopt, "words", false, true, false},
        {"imported two days ago", RetentionPeriod::quarter, 100 * 86400.0, 2 * 86400.0, "words", false, true, false},
        {"imported before it was made", RetentionPeriod::week, week + 1, week + 100, "words", false, true, true},
        {"blank transcript", RetentionPeriod::week, week + 1, std::nullopt, " \n\t", false, true, false},
        {"no transcript", RetentionPeriod::week, week + 1, std::nullopt, std::nullopt, false, true, false},
        {"waiting in the queue", RetentionPeriod::week, week + 1, std::nullopt, "words", true, true, false},
        {"audio already gone", RetentionPeriod::week, week + 1, std::nullopt, "words", false, false, false},
    };
    for (const auto& c : cases) {
        AudioRecordingSession s;
        // The queue passed below always holds queuedId, so a fresh random id is what keeps the
        // other rows out of it.
        s.id = c.queued ? queuedId : Uuid::random();
        s.createdAt = now.adding(-c.age);
        if (c.importedAge) s.importedAt = now.adding(-*c.importedAge);
        s.transcriptText = c.transcript;
        const auto due = RetentionPolicy::dueForRemoval({s}, c.period, now, {queuedId},
                                                        [&](const std::filesystem::path&) { return c.present; });
        // One recording goes in, so the result holds either none or one.
        EXPECT_EQ(due.size() == 1, c.due) << c.name;
    }
}

} // namespace
} // namespace nembit
