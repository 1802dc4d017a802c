/*
 * Checks the small pure functions behind the capture display: clock texts, the level fraction,
 * whether to ask for consent, and bar heights. All take their inputs as arguments, the time
 * included, so exact instants can be tested without a clock. The edge cases are the ones a live
 * display meets, such as NaN, levels outside 0 to 1 and a row of a single bar.
 */
#include "capture/CaptureClockText.h"
#include "capture/ConsentReminder.h"
#include "capture/WaveformBars.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nembit {
namespace {

TEST(CaptureClockTextTest, ElapsedWrapsIntoHoursAtOneHour) {
    const std::pair<double, const char*> cases[] = {
        {0, "00:00"},      {59.9, "00:59"},       {75, "01:15"},         {3599.75, "59:59"},
        {3600, "01:00:00"}, {36000, "10:00:00"}, {NAN, "00:00"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(CaptureClockText::elapsed(seconds), text) << seconds;
}

TEST(CaptureClockTextTest, MenuBarClockNeverWrapsMinutes) {
    // 3725 seconds are 62 * 60 + 5, where the elapsed form would have switched to hours.
    EXPECT_EQ(CaptureClockText::minutesAndSeconds(3725), "62:05");
    EXPECT_EQ(CaptureClockText::minutesAndSeconds(59.9), "00:59");
}

TEST(CaptureClockTextTest, LevelFractionIsClamped) {
    EXPECT_EQ(CaptureClockText::levelFraction(-0.2f), 0.0);
    EXPECT_EQ(CaptureClockText::levelFraction(1.7f), 1.0);
    // NaN needs its own handling, since comparisons with it are false and an ordinary clamp can
    // let it through.
    EXPECT_EQ(CaptureClockText::levelFraction(NAN), 0.0);
    EXPECT_NEAR(CaptureClockText::levelFraction(0.25f), 0.25, 1e-6);
}

TEST(ConsentReminderTest, AsksOnlyWhileOnAndNotYetAgreed) {
    EXPECT_TRUE(ConsentReminder::shouldAsk(true, false));
    EXPECT_FALSE(ConsentReminder::shouldAsk(true, true));
    EXPECT_FALSE(ConsentReminder::shouldAsk(false, false));
    EXPECT_FALSE(ConsentReminder::shouldAsk(false, true));
}

// At this size a float can only step by 128 seconds, so a height worked out from a float time
// would stand still. The 0.1 second step in the last test depends on time staying a double.
constexpr double kNow = 1765000000.0; // a present-day instant

TEST(WaveformBarsTest, IdleBarsAreFlatWhateverTheLevel) {
    for (float level : {0.0f, 0.5f, 3.0f}) {
        for (int i = 0; i < 28; ++i) EXPECT_EQ(WaveformBars::height(i, 28, level, false, kNow), 2);
    }
}

TEST(WaveformBarsTest, LiveBarsFormATentWithinTheRow) {
    // Forty steps of 37 ms sweep about a second and a half, so the bounds hold through the ripple
    // and not just at one lucky phase.
    for (int step = 0; step < 40; ++step) {
        const double t = kNow + step * 0.037;
        for (int i = 0; i < 28; ++i) {
            EXPECT_EQ(WaveformBars::height(i, 28, 0.0f, true, t), 6) << "silence keeps the floor";
            EXPECT_LE(WaveformBars::height(i, 28, 5.0f, true, t), 64) << "loud input stays inside the row";
        }
        const double middle = WaveformBars::height(14, 28, 1.0f, true, t);
        EXPECT_GE(middle, 45);
        EXPECT_LE(middle, 64);
        for (int end : {0, 27}) {
            const double h = WaveformBars::height(end, 28, 1.0f, true, t);
            EXPECT_GE(h, 6);
            EXPECT_LE(h, 27);
        }
        // With one bar there is no distance between first and last to divide by. The bounds also
        // reject NaN, because both comparisons would fail.
        const double single = WaveformBars::height(0, 1, 1.0f, true, t);
        EXPECT_GE(single, 6);
        EXPECT_LE(single, 27);
    }
}

TEST(WaveformBarsTest, NeighboursRippleAndTimeMovesThem) {
    // Bars 10 and 18 share a centre weight; their phases differ by 3.2 radians.
    EXPECT_NE(WaveformBars::height(10, 28, 0.5f, true, kNow), WaveformBars::height(18, 28, 0.5f, true, kNow));
    EXPECT_NE(WaveformBars::height(14, 28, 0.5f, true, kNow), WaveformBars::height(14, 28, 0.5f, true, kNow + 0.1));
}

} // namespace
} // namespace nembit
