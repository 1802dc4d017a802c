/*
 * Checks how stored attachment names become paths in one folder, what the delete question says,
 * and how talk time, word counts and speaking rate are worked out. Most tests are tables of inputs
 * with exact results, built in memory. The paths hang under a fixed root where no test creates
 * files, so names must resolve without a file being there.
 */
#include "library/RecordingAttachments.h"
#include "library/RecordingDeletion.h"
#include "library/RecordingInsights.h"

#include "base/AppPaths.h"
#include "library/AudioRecordingSession.h"
#include "library/SpeakerSegment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

namespace nembit {
namespace {

const AppPaths kPaths = AppPaths::underRoot("/home/u/nembit");

TEST(RecordingAttachments, StoredNamesStayInsideTheAttachmentsFolder) {
    const auto folder = kPaths.documents() / "Attachments";
    EXPECT_EQ(RecordingAttachments::directory(kPaths), folder);
    // Just the last part of a stored name is used, after trailing slashes are dropped:
    // "../../../../etc/" gives "etc" inside the folder. A last part that is empty, "." or ".."
    // gives no file, which is why "a/.." is refused although it begins with a usable name.
    const struct {
        const char* stored;
        const char* file; // nullptr: no file
    } cases[] = {
        {"att_1765850000_A1B2C3.jpg", "att_1765850000_A1B2C3.jpg"},
        {"../photo.jpg", "photo.jpg"},
        {"sub/photo.jpg", "photo.jpg"},
        {"/etc/passwd", "passwd"},
        {"../../../../etc/", "etc"},
        {"photo.jpg//", "photo.jpg"},
        {"", nullptr},
        {".", nullptr},
        {"..", nullptr},
        {"/", nullptr},
        {"///", nullptr},
        {"a/..", nullptr},
        {"a/./", nullptr},
    };
    AudioRecordingSession session;
    session.attachmentFileNames.emplace();
    std::vector<std::filesystem::path> expected;
    for (const auto& c : cases) {
        const auto url = RecordingAttachments::fileURL(c.stored, kPaths);
        if (c.file) {
            EXPECT_EQ(url, folder / c.file) << c.stored;
            expected.push_back(folder / c.file);
        } else {
            EXPECT_FALSE(url.has_value()) << c.stored;
        }
        // Unusable names are stored as well, so fileURLs has to drop them itself: 13 names go in
        // and 6 paths come out, photo.jpg three times.
        session.attachmentFileNames->push_back(c.stored);
    }
    // In stored order, unusable names dropped, duplicates kept.
    EXPECT_EQ(RecordingAttachments::fileURLs(session, kPaths), expected);
    // A session with no list at all must give an empty result, like one with no names.
    session.attachmentFileNames.reset();
    EXPECT_TRUE(RecordingAttachments::fileURLs(session, kPaths).empty());
}

TEST(RecordingAttachments, NewNamesCarryTheSecondAndAShortId) {
    const Date date = Date::fromUnixSeconds(1765850123.9);
    const std::string a = RecordingAttachments::newFileName(date);
    const std::string b = RecordingAttachments::newFileName(date);
    // The fraction is cut, not rounded: 1765850123.9 gives 1765850123. Both names share that
    // second, so they can differ only in the six hex digits.
    EXPECT_TRUE(std::regex_match(a, std::regex("att_1765850123_[0-9A-F]{6}\\.jpg"))) << a;
    EXPECT_NE(a, b);
    EXPECT_EQ(RecordingAttachments::fileURL(a, kPaths), kPaths.attachments() / a);
}

TEST(RecordingDeletion, Wording) {
    EXPECT_EQ(RecordingDeletion::title, "Delete this recording?");
    EXPECT_EQ(RecordingDeletion::message("Weekly sync", false),
              "\u201CWeekly sync\u201D goes from this computer, with its audio, photos, transcript and notes. "
              "This cannot be undone. Anything already in your archive or sent to Teams is not affected. "
              "Private links you made stay open until they expire or you turn them off.");
    // With sync on, the sentence that this cannot be undone gives way to one about the copies
    // other devices keep.
    EXPECT_EQ(RecordingDeletion::message("Weekly sync", true),
              "\u201CWeekly sync\u201D goes from this computer and from your other devices that sync, with its audio, "
              "photos, transcript and notes. Your other devices keep a copy in Removed by sync until it is emptied "
              "there. Anything already in your archive or sent to Teams is not affected. Private links you made stay "
              "open until they expire or you turn them off.");
}

SpeakerSegment segment(const std::string& name, double start, double end) {
    SpeakerSegment s;
    s.speakerName = name;
    s.startTime = start;
    s.endTime = end;
    return s;
}

TEST(RecordingInsights, TalkTimeCountsEverySegmentAtLeastOneSecond) {
    using Row = RecordingInsights::TalkTime;
    EXPECT_TRUE(RecordingInsights::talkTime({}).empty());
    EXPECT_EQ(RecordingInsights::talkTime({segment("Ana", 3, 4.5)}), (std::vector<Row>{{"Ana", 1.5, 1.0}}));

    const auto rows = RecordingInsights::talkTime({
        segment("Ana", 0, 0.2),         // 1 s
        segment("Ben", 0.2, 4.2),       // 4 s
        segment("Ana", 5, 15),          // 10 s
        segment("ana", 16, 17),         // another speaker: case counts
        segment("Ben", 30, 20),         // reversed: 1 s
        segment("Ben", std::nan(""), 3) // not a number: 1 s
    });
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].speakerName, "Ana");
    // The one-second minimum applies to each segment before adding: Ana has 1 + 10 = 11, not 10.2.
    EXPECT_DOUBLE_EQ(rows[0].duration, 11);
    EXPECT_EQ(rows[1].speakerName, "Ben");
    // Ben has 4 + 1 + 1 = 6. The NaN start needs care, as a single NaN added to a sum makes the
    // whole sum NaN.
    EXPECT_DOUBLE_EQ(rows[1].duration, 6);
    EXPECT_EQ(rows[2].speakerName, "ana");
    // Shares divide by the sum of the counted durations, 11 + 6 + 1 = 18, so they add up to 1
    // whatever gaps lie between segments.
    EXPECT_DOUBLE_EQ(rows[0].share, 11.0 / 18);
    EXPECT_DOUBLE_EQ(rows[0].share + rows[1].share + rows[2].share, 1.0);
}

TEST(RecordingInsights, CanonicallyEqualNamesAreOneSpeaker) {
    // The first name has é as one code point, the second as e plus a combining accent. Compared
    // byte by byte they would make two rows, of 2 and 3 seconds.
    const auto rows = RecordingInsights::talkTime({segment("Ren\u00E9", 0, 2), segment("Rene\u0301", 2, 5)});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_DOUBLE_EQ(rows[0].duration, 5);
}

TEST(RecordingInsights, WordsAndRate) {
    const struct {
        std::optional<std::string> text;
        std::int64_t words;
    } cases[] = {
        {std::nullopt, 0},
        {"", 0},
        {"   \n\t ", 0},
        {"  two    words\n", 2},
        {"one\u00A0two\u2003three\u3000four\u2028five", 5}, // Unicode spaces and line separators
        {"caf\u00E9 na\u00EFve \u65E5\u672C", 3},
    };
    for (const auto& c : cases) EXPECT_EQ(RecordingInsights::wordCount(c.text), c.words) << c.text.value_or("(none)");

    EXPECT_EQ(RecordingInsights::wordsPerMinute(300, 120), "150 WPM");
    // 7 words in 60.5 seconds is about 6.94 a minute.
    EXPECT_EQ(RecordingInsights::wordsPerMinute(7, 60.5), "6 WPM"); // truncated
    EXPECT_EQ(RecordingInsights::wordsPerMinute(0, 120), "-");
    EXPECT_EQ(RecordingInsights::wordsPerMinute(300, 0), "-");
    EXPECT_EQ(RecordingInsights::wordsPerMinute(300, -5), "-");
    // NaN is neither above nor below zero, so a check for seconds <= 0 alone would let it through.
    EXPECT_EQ(RecordingInsights::wordsPerMinute(300, std::nan("")), "-");
    // The rate is about 1.8e304, far beyond a 64-bit integer. Converting such a double directly is
    // undefined in C++, so the result is held at the largest value, 2^63 - 1.
    EXPECT_EQ(RecordingInsights::wordsPerMinute(300, 1e-300), "9223372036854775807 WPM");
}

} // namespace
} // namespace nembit
