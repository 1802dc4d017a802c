/*
 * Pins the exact sentences sync shows, at the counts and times where the wording changes. The
 * wording functions need no object and take the current time as an argument, so no fixture or
 * clock is used.
 */
#include "sync/account/SyncWording.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

TEST(SyncWordingTest, TheLibraryQuestionNamesWhatIsHeld) {
    // Notes come first: 1 note and 4 others reads "1 note", and the others go unmentioned. Without
    // notes the others are named but not counted, and with neither the text falls back to
    // templates, words and settings.
    const struct {
        int notes, others;
        const char* what;
    } cases[] = {{0, 0, "templates, custom words and settings"}, {1, 4, "1 note"}, {3, 0, "3 notes"},
                 {0, 2, "clients or chats"}};
    for (const auto& c : cases)
        EXPECT_EQ(SyncWording::libraryQuestionMessage(c.notes, c.others),
                  std::string("This computer holds ") + c.what +
                      " from another account. Add them to this account, or keep them off it? Kept off, they stay on "
                      "this computer and are never sent to this account.");
}

TEST(SyncWordingTest, TheStatusSaysJustNowForAMinuteThenARelativePhrase) {
    // A fixed moment, so the edges are exact: 59.9 seconds is still just now and 60 is a minute.
    // Parts of a unit are dropped, so 5 hours and 10 seconds reads as 5 hours.
    const Date now{800000000};
    EXPECT_EQ(SyncWording::syncedStatus(std::nullopt, now), "Not synced yet");
    EXPECT_EQ(SyncWording::syncedStatus(now.adding(-59.9), now), "Synced just now");
    EXPECT_EQ(SyncWording::syncedStatus(now.adding(30), now), "Synced just now") << "a clock ahead of this one";
    EXPECT_EQ(SyncWording::syncedStatus(now.adding(-60), now), "Synced 1 minute ago");
    EXPECT_EQ(SyncWording::syncedStatus(now.adding(-5 * 3600 - 10), now), "Synced 5 hours ago");
    EXPECT_EQ(SyncWording::syncedStatus(now.adding(-2 * 86400), now), "Synced 2 days ago");
}

// Zero takes the plural, as two does.
TEST(SyncWordingTest, CountsUseTheSingularOnlyForOne) {
    EXPECT_EQ(SyncWording::unreadableItems(1), "1 synced item could not be opened with this device's key.");
    EXPECT_EQ(SyncWording::unreadableItems(0), "0 synced items could not be opened with this device's key.");
    EXPECT_EQ(SyncWording::tooLargeItems(2), "2 synced items are too large to download.");
    EXPECT_EQ(SyncWording::unstoredItems(2), "2 synced items could not be stored on this computer.");
    EXPECT_EQ(SyncWording::heldChanges(2), "Changes made here to 2 of them wait until they can be read.");
    EXPECT_EQ(SyncWording::audioFiles(1), "1 audio file");
    EXPECT_EQ(SyncWording::audioFiles(0), "0 audio files");
}

TEST(SyncWordingTest, TextsThatNameThisDeviceSayComputer) {
    EXPECT_EQ(SyncWording::playNeedsSync(), "This audio is encrypted end to end. Turn on sync on this computer to play it.");
    EXPECT_EQ(SyncWording::keyNotSaved(), "The key could not be saved to this device's keyring, so sync was not turned on.");
    EXPECT_EQ(SyncWording::noLongerBackedUp(true), "No longer backed up. Kept on this computer.");
}

TEST(SyncWordingTest, TheKeyReadsInFourLinesOfGroups) {
    std::string key;
    // Builds AAAA-BBBB and so on to NNNN, fourteen groups. They are laid out as lines of 4, 4, 4
    // and 2, with the dashes turned into spaces.
    for (int i = 0; i < 14; ++i) key += (i ? "-" : "") + std::string(4, char('A' + i));
    EXPECT_EQ(SyncWording::groupedKey(key), "AAAA BBBB CCCC DDDD\nEEEE FFFF GGGG HHHH\nIIII JJJJ KKKK LLLL\nMMMM NNNN");
    EXPECT_EQ(SyncWording::groupedKey("AAAA-BBBB"), "AAAA-BBBB") << "another shape is shown as it is";
}

} // namespace
} // namespace nembit
