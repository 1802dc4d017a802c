/*
 * Checks the sentences that tell how far the queue has come. Each table row pairs progress counts
 * with the exact words expected, and goes through either the summary or the line shown with
 * copying. A second test pins the help text and the line for recordings given up on.
 */
#include "transcription/TranscriptionQueueWording.h"

#include "transcription/TranscriptionQueue.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

struct WordingCase {
    TranscriptionQueueProgress progress;
    long long copied; // below 0: the summary line
    const char* expected;
};

TEST(TranscriptionQueueWordingTest, SummaryAndTransferLines) {
    // In the transfer lines the number before "of" is the fourth value plus one: 2 there and 3 in
    // all reads "Transcribing 3 of 3". A copied count of 0 leaves out the "Copied" sentence.
    const WordingCase cases[] = {
        {{1, 2, 3, 0, 6, false}, -1,
         "Transcribing 1 recording. Writing the notes for 2 recordings. 3 more waiting to be transcribed."},
        {{0, 0, 2, 0, 2, true}, -1,
         "2 recordings waiting to be transcribed. They start when the Pocket card has finished copying."},
        {{0, 0, 1, 0, 1, false}, -1, "1 recording waiting to be transcribed."},
        {{0, 1, 0, 2, 3, false}, -1, "Writing the notes for 1 recording."},
        {{0, 0, 0, 3, 3, true}, -1, nullptr},
        {{1, 0, 2, 0, 3, false}, 3, "Copied 3 recordings. Transcribing 1 of 3."},
        {{0, 0, 2, 1, 3, false}, 1, "Copied 1 recording. 2 waiting to be transcribed."},
        {{1, 1, 0, 2, 3, false}, 0, "Transcribing 3 of 3."},
        {{0, 1, 0, 1, 3, false}, 2, "Copied 2 recordings. Writing the notes for 2 of 3."},
        {{0, 0, 2, 0, 0, false}, 4, nullptr},
    };
    for (const auto& c : cases) {
        const auto text = c.copied < 0 ? TranscriptionQueueWording::summary(c.progress)
                                       : TranscriptionQueueWording::transferLine(c.copied, c.progress);
        // A null expectation means no line at all. The message dereferences the text only when the
        // check fails, which is when there is one.
        if (c.expected)
            EXPECT_EQ(text, std::optional<std::string>(c.expected));
        else
            EXPECT_FALSE(text) << *text;
    }
}

TEST(TranscriptionQueueWordingTest, TheSettingsHelpNamesThisComputer) {
    EXPECT_NE(TranscriptionQueueWording::settingHelp().find("This computer transcribes one at a time"),
              std::string::npos);
    EXPECT_EQ(TranscriptionQueueWording::givenUp(0), std::nullopt);
    EXPECT_EQ(TranscriptionQueueWording::givenUp(2),
              "2 recordings were not transcribed after 3 tries. Open each one and choose Transcribe and summarise.");
}

} // namespace
} // namespace nembit
