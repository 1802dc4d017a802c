/*
 * Checks three small sync views on their own, without an account or server: the device label, the
 * safety code and the recovery key sheet. Each is built from plain values, and the key sheet also
 * takes a clock and a callback. The tests read the child widgets directly and, for the key sheet,
 * move a fake clock or save to a temporary folder to reach the timed and failing cases.
 */
#include "ui/sync/SyncDeviceLabel.h"
#include "ui/sync/SyncRecoveryKeyView.h"
#include "ui/sync/SyncSafetyCodeView.h"

#include "base/Clock.h"
#include "ui/kit/NembitButton.h"

#include "support/QtTestApp.h"
#include "support/TempDir.h"
#include "ui/kit/NembitTag.h"
#include "ui/kit/NembitText.h"

#include <QApplication>
#include <QClipboard>

#include <fstream>

#include <gtest/gtest.h>

namespace nembit {
namespace {

// Fills in just the fields the label tests vary. The id is random, so no two devices made here are
// meant to be the same one.
SyncDevice device(std::string status, std::string createdAt, std::string name = "Studio computer") {
    SyncDevice d;
    d.deviceId = Uuid::random();
    d.name = std::move(name);
    d.status = std::move(status);
    d.createdAt = std::move(createdAt);
    return d;
}

TEST(SyncViewsTest, ADeviceLabelSaysWhetherItAsksToSyncOrWhenItWasAdded) {
    QApplication& qt = test::qtTestApp();
    (void)qt;
    struct Case {
        SyncDevice device;
        bool isThisDevice;
        std::string detail;
    };
    // The status is decided first: a pending device asks to sync even though its date is valid. A
    // trusted one shows its date, with or without fractional seconds, and falls back to "Syncing"
    // when the date is unreadable or empty.
    const std::vector<Case> cases = {
        {device("pending", "2026-03-03T12:00:00.000Z"), false, "Asking to sync"},
        {device("trusted", "2026-03-03T12:00:00.250Z"), true, "Added 3 Mar 2026"},
        {device("trusted", "2026-03-03T12:00:00Z"), false, "Added 3 Mar 2026"},
        {device("trusted", "last Tuesday"), false, "Syncing"},
        {device("trusted", ""), true, "Syncing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device.status + " " + c.device.createdAt);
        SyncDeviceLabel label(c.device, c.isThisDevice);
        EXPECT_EQ(label.detailView()->plainText().toStdString(), c.detail);
        // The tag must exist for this device and be absent, not merely empty, for others, so its
        // text is read only when there is one.
        EXPECT_EQ(label.tag() != nullptr, c.isThisDevice);
        if (label.tag()) { EXPECT_EQ(label.tag()->textView()->plainText(), QStringLiteral("This device")); }
    }
    // A name of 200 letters in a 300 pixel label must stay on one line. Plain text format matters
    // because names come from other devices, and markup in one must appear as characters.
    SyncDeviceLabel longName(device("trusted", "", std::string(200, 'n')), false);
    longName.resize(300, longName.sizeHint().height());
    EXPECT_TRUE(longName.nameView()->isSingleLine());
    EXPECT_EQ(longName.nameView()->textFormat(), Qt::PlainText);
}

TEST(SyncViewsTest, TheSafetyCodeIsShownAsGivenAndReadOutDigitByDigit) {
    QApplication& qt = test::qtTestApp();
    (void)qt;
    SyncSafetyCodeView view("042 917");
    EXPECT_EQ(view.digits()->plainText(), QStringLiteral("042 917"));
    // Spaces between the digits make a screen reader say them one at a time instead of as the
    // numbers 42 and 917. The gap in the middle of the code is dropped.
    EXPECT_EQ(view.accessibleName(), QStringLiteral("Safety code 0 4 2 9 1 7"));
}

TEST(SyncViewsTest, ACopiedKeyLeavesTheClipboardTwoMinutesAfterTheLastCopy) {
    QApplication& qt = test::qtTestApp();
    (void)qt;
    FakeClock clock;
    const QString key = QStringLiteral("ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-2345-6789-ABCD-EFGH-JKMN-PQRS-TVWX-YZ01");
    SyncRecoveryKeyView view(key, clock, [] {});
    QClipboard* clipboard = QApplication::clipboard();
    // Moves the clock first and then processes events, so that anything now due can act before the
    // next check.
    auto settle = [&](double seconds) {
        clock.advance(std::chrono::duration<double>(seconds));
        QApplication::processEvents();
    };
    view.copy();
    EXPECT_EQ(view.copyButton()->text(), QStringLiteral("Copied"));
    // Copies fall at 0 and 60 seconds. At 120 the first copy's time is up but the key must stay,
    // and at 180, two minutes after the second copy, it must be gone. A timer that was not
    // restarted would fail the middle check.
    settle(60);
    view.copy();
    settle(60);
    EXPECT_EQ(clipboard->text(QClipboard::Clipboard), key) << "the first copy's two minutes do not count";
    settle(60);
    EXPECT_TRUE(clipboard->text(QClipboard::Clipboard).isEmpty());
}

TEST(SyncViewsTest, ASaveThatFailsSaysSoAndTheSheetStaysOpen) {
    QApplication& qt = test::qtTestApp();
    (void)qt;
    FakeClock clock;
    test::TempDir dir;
    // Counts calls of the callback that reports the key as kept. A failed save must leave it at
    // zero.
    int saved = 0;
    const QString key = QStringLiteral("ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-2345-6789-ABCD-EFGH-JKMN-PQRS-TVWX-YZ01");
    SyncRecoveryKeyView view(key, clock, [&] { ++saved; });
    // The sheet has to be open, because isVisible() is false for any child of a hidden window and
    // the checks on the note would mean nothing.
    view.open();
    QApplication::processEvents();
    EXPECT_FALSE(view.saveProblem()->isVisible());

    // A file stands where the folder would have to be.
    std::ofstream(dir.path() / "a file") << "x";
    // Uses a regular file as a parent folder, so the save fails whatever permissions the test runs
    // with.
    const auto nowhere = dir.path() / "a file" / "nembit recovery key.txt";
    EXPECT_FALSE(view.saveTo(QString::fromStdString(nowhere.string())));
    ASSERT_TRUE(view.saveProblem()->isVisible()) << "the failure is on the sheet";
    EXPECT_TRUE(view.saveProblem()->plainText().startsWith("The recovery key was not saved. "))
        << view.saveProblem()->plainText().toStdString();
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(saved, 0) << "nothing counts the key as kept";

    // Saved somewhere that works: the note goes.
    EXPECT_TRUE(view.saveTo(QString::fromStdString((dir.path() / "key.txt").string())));
    EXPECT_FALSE(view.saveProblem()->isVisible());
    EXPECT_TRUE(view.isVisible()) << "only \"I have saved it\" closes the sheet";
    view.finish();
}

} // namespace
} // namespace nembit
