/*
 * Checks how long a toast stays on screen: a success clears itself after a delay, while a failure
 * waits to be dismissed or replaced. FakeClock stands in for time, so advance runs the timers at
 * once and the limits can be tested exactly.
 */
#include "app/ToastState.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

const Toast kSaved{"Saved", Toast::Kind::success};
const Toast kCopied{"Copied", Toast::Kind::success};
const Toast kFailed{"Could not send", Toast::Kind::failure};

class ToastStateTest : public ::testing::Test {
protected:
    FakeClock clock;
    // Declared after clock, on which it is built, so it is also destroyed before it.
    ToastState state{clock};
    void advance(double seconds) { clock.advance(Clock::Duration(seconds)); }
};

TEST_F(ToastStateTest, SuccessClearsAfterTwoAndAHalfSeconds) {
    state.set(kSaved);
    advance(2.49);
    EXPECT_EQ(state.current(), kSaved);
    // 2.49 + 0.01 reaches the 2.5 seconds, and the toast is already gone at that point.
    advance(0.01);
    EXPECT_EQ(state.current(), std::nullopt);
}

TEST_F(ToastStateTest, FailureStaysUntilDismissed) {
    state.set(kFailed);
    advance(3600);
    EXPECT_EQ(state.current(), kFailed);
    state.dismiss();
    EXPECT_EQ(state.current(), std::nullopt);
}

TEST_F(ToastStateTest, FailureReplacingASuccessIsNotClearedByTheOldTimer) {
    state.set(kSaved);
    advance(1);
    state.set(kFailed);
    advance(10);
    EXPECT_EQ(state.current(), kFailed);
}

TEST_F(ToastStateTest, SuccessReplacingAnotherToastGetsAFreshTimer) {
    state.set(kFailed);
    advance(5);
    state.set(kSaved);
    advance(2);
    state.set(kCopied);
    // Four seconds after kSaved its own timer would long have fired, at 2.5. kCopied has been up
    // for only 2, and goes 0.5 later.
    advance(2);
    EXPECT_EQ(state.current(), kCopied);
    advance(0.5);
    EXPECT_EQ(state.current(), std::nullopt);
}

TEST_F(ToastStateTest, AnEqualToastDoesNotRestartTheTimer) {
    state.set(kSaved);
    advance(2);
    // Toasts are compared by value, so this new object changes nothing: 2 + 0.5 seconds still
    // count from the first set.
    state.set(Toast{"Saved", Toast::Kind::success});
    advance(0.5);
    EXPECT_EQ(state.current(), std::nullopt);
    state.set(kSaved); // shown again after it went: a fresh 2.5 seconds
    advance(2.4);
    EXPECT_EQ(state.current(), kSaved);
    advance(0.1);
    EXPECT_EQ(state.current(), std::nullopt);
}

TEST_F(ToastStateTest, ClosingTheScreenLeavesNoTimerBehind) {
    {
        ToastState screen(clock);
        screen.set(kSaved);
    }
    // The clock outlives the screen, so a timer left pending could call into a destroyed object.
    EXPECT_EQ(clock.pendingTimers(), 0u);
    advance(5); // nothing writes to the closed screen
}

TEST_F(ToastStateTest, ObserversHearEveryChangeIncludingTheTimedClear) {
    std::vector<std::optional<Toast>> seen;
    auto c = state.changed.connect([&] { seen.push_back(state.current()); });
    state.set(kSaved);
    // An equal toast is no change, so observers are told twice in all, not three times.
    state.set(kSaved);
    advance(2.5);
    EXPECT_EQ(seen, (std::vector<std::optional<Toast>>{kSaved, std::nullopt}));
}

TEST(Toast, DerivedValues) {
    EXPECT_EQ(kSaved.iconName(), "checkmark.circle.fill");
    EXPECT_EQ(kFailed.iconName(), "exclamationmark.triangle.fill");
    EXPECT_EQ(kSaved.displayText(), "Saved");
    EXPECT_EQ(kFailed.displayText(), "Failed. Could not send");
    // The prefix is added even when the message is empty.
    EXPECT_EQ((Toast{"", Toast::Kind::failure}.displayText()), "Failed. ");
    EXPECT_EQ(kSaved.autoDismissDelay(), 2.5);
    EXPECT_EQ(kFailed.autoDismissDelay(), std::nullopt);
    EXPECT_NE(kSaved, (Toast{"Saved", Toast::Kind::failure}));
}

} // namespace
} // namespace nembit
