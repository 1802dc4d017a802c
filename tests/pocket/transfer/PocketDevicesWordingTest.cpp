/*
 * Pins the sentences of the Pocket devices screen: the link's status, a file's row and the
 * activity line. They are built by functions that take the current state as arguments, so the
 * tests are mostly tables of inputs that compete for the same line and the text that must win. The
 * list of files not copied is made first and then handed to the activity line, which decides
 * whether to append it.
 */
#include "pocket/transfer/PocketDevicesWording.h"

#include "transcription/TranscriptionQueue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace nembit::test {
namespace {

using namespace PocketDevicesWording;
using Route = std::optional<PocketCopyRoute>;

TEST(PocketDevicesWordingTest, TheStatusLineByLinkState) {
    // While connected, a copy route takes the place of the paired wording. Progress is cut to
    // whole percents, so 1 of 3 gives 33%; with a total of zero or none there is nothing to divide
    // by and the number is left out.
    const struct {
        PocketLinkState state;
        Route route;
        bool keyAccepted;
        std::optional<PocketAwaiting> awaiting;
        const char* text;
    } cases[] = {
        {PocketLinkState::connected("PKT"), {}, false, {}, "Connected to PKT over Bluetooth"},
        {PocketLinkState::connected("PKT"), {}, true, {}, "Connected to PKT over Bluetooth and paired with your key"},
        {PocketLinkState::connected("PKT"), PocketCopyRoute::bluetooth, true, {}, "Copying from PKT over Bluetooth"},
        {PocketLinkState::connected("PKT"), PocketCopyRoute::wifi, true, {}, "Copying from PKT over its Wi-Fi"},
        {PocketLinkState::transferring(1, 3), {}, false, {}, "Transferring 33%"},
        {PocketLinkState::transferring(5, 0), {}, false, {}, "Transferring…"},
        {PocketLinkState::transferring(5, std::nullopt), {}, false, {}, "Transferring…"},
        {PocketLinkState::failed("The card stopped answering."), {}, false, {}, "The card stopped answering."},
        {PocketLinkState::notConnected(), {}, false, PocketAwaiting::recording, "The card is recording. It copies when you stop."},
        {PocketLinkState::notConnected(), {}, false, PocketAwaiting::cardEnded, "The card ended the connection."},
        {PocketLinkState::notConnected(), {}, false, {}, "Not connected"},
        {PocketLinkState::connecting(), {}, false, {}, "Connecting over Bluetooth…"},
    };
    for (const auto& c : cases) EXPECT_EQ(linkStatusText(c.state, c.route, c.keyAccepted, c.awaiting), c.text);
}

TEST(PocketDevicesWordingTest, AFileRowShowsWholeSecondsAndNoLengthItCannotTrust) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 95.7 is cut to 95. NaN and the infinities have no whole value, and 1e300 is beyond the
    // built-in integer types, where a conversion would be undefined, so those rows expect the date
    // alone.
    const struct {
        double seconds;
        const char* detail;
    } cases[] = {{95.7, "20250131 · 95s"}, {0, "20250131 · 0s"},  {nan, "20250131"},
                 {inf, "20250131"},        {-inf, "20250131"},      {1e300, "20250131"}};
    for (const auto& c : cases)
        EXPECT_EQ(fileDetail(PocketFile{"20250131", "PH250131090000", c.seconds}), c.detail) << c.seconds;
    EXPECT_EQ(fileTitle(PocketFile{"20250131", "PH250131090000", 1}), "Recording PH250131090000");
}

TEST(PocketDevicesWordingTest, TheActivityLineTakesTheFirstThatSaysSomething) {
    TranscriptionQueueProgress idle;
    TranscriptionQueueProgress busy;
    busy.transcribing = 1;
    busy.total = 3;
    // The order of precedence, highest first: the running copy's status, then the copied count
    // with the queue's progress, then the note. With an idle queue the count of 2 is not mentioned
    // and the note is shown.
    EXPECT_EQ(activityText(std::string("Copying 1 of 2…"), 2, busy, std::string("note")), "Copying 1 of 2…");
    EXPECT_EQ(activityText(std::nullopt, 2, busy, std::string("note")), "Copied 2 recordings. Transcribing 1 of 3.");
    EXPECT_EQ(activityText(std::nullopt, 2, idle, std::string("note")), "note");
    EXPECT_EQ(activityText(std::nullopt, 0, idle, std::nullopt), std::nullopt);
}

// What was not copied follows whatever else the line says, file by file in the card's order.
TEST(PocketDevicesWordingTest, TheActivityLineEndsWithTheFilesNotCopiedAndWhy) {
    // The map sorts by key, which puts 20250130/PH3 before 20250131/PH2, yet the expected text
    // names PH2 first because the listing does. PH0 has a reason but is not listed, so it is left
    // out.
    const std::vector<PocketFile> listed = {{"20250131", "PH1", 1}, {"20250131", "PH2", 150}, {"20250130", "PH3", 2}};
    const std::map<std::string, std::string> why = {{"20250130/PH3", "The card is not connected."},
                                                    {"20250131/PH2", "The Pocket card's Wi-Fi stopped answering."},
                                                    {"20250129/PH0", "Gone from the card since."}};
    const auto notCopied = notCopiedText(listed, why);
    EXPECT_EQ(notCopied, "Recording PH2 was not copied. The Pocket card's Wi-Fi stopped answering. "
                         "Recording PH3 was not copied. The card is not connected.");
    // No reasons give no text at all, not an empty string, so the caller has nothing to append.
    EXPECT_EQ(notCopiedText(listed, {}), std::nullopt);
    TranscriptionQueueProgress idle;
    TranscriptionQueueProgress waiting;
    waiting.waiting = 2;
    waiting.total = 2;
    EXPECT_EQ(activityText(std::nullopt, 2, waiting, std::nullopt, notCopied),
              "Copied 2 recordings. 2 waiting to be transcribed. " + *notCopied);
    EXPECT_EQ(activityText(std::nullopt, 0, idle, std::string("note"), notCopied), "note " + *notCopied);
    EXPECT_EQ(activityText(std::nullopt, 0, idle, std::nullopt, notCopied), notCopied);
    // While a copy is running its status stands alone, and the files not copied are held back.
    EXPECT_EQ(activityText(std::string("Copying 1 of 2…"), 0, idle, std::nullopt, notCopied), "Copying 1 of 2…");
}

} // namespace
} // namespace nembit::test
