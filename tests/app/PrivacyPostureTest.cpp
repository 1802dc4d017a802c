/*
 * Checks the texts that tell the user where recordings can go. PrivacyPosture::make turns four
 * settings into an ordered list of destinations, and the summary, detail and status line follow
 * from that list. The remaining tests hold the wording of settings paths and the privacy link to
 * fixed rules.
 */
#include "app/NembitLinks.h"
#include "app/PlatformWording.h"
#include "app/PrivacyPosture.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

using D = PrivacyPosture::Destination;

TEST(PrivacyPosture, BuildsTheListInItsOwnOrderAndLabelsIt) {
    struct Case {
        const char* teams;
        bool archive;
        int ai;
        bool sync;
        std::vector<D> list;
        std::string summary;
    };
    // Destinations come in the order sync, teams, archive, AI, and a blank webhook or a negative
    // AI count adds none. Up to two entries are named; with three the summary gives a total in
    // which AI counts by its number: Teams, Archive and 3 AI make 1 + 1 + 3 = 5 places. Archive
    // with 2 AI is still named, since that is two entries.
    const Case cases[] = {
        {"", false, 0, false, {}, "Nothing sent"},
        {" \n\t ", false, 0, false, {}, "Nothing sent"},
        {"", false, -2, false, {}, "Nothing sent"},
        {"", false, 0, true, {D::sync()}, "Synced to nembit, encrypted"},
        {"https://hook", false, 0, false, {D::teams()}, "+ Teams"},
        {"", false, 1, true, {D::sync(), D::ai(1)}, "+ Encrypted sync, 1 AI"},
        {"", true, 2, false, {D::archive(), D::ai(2)}, "+ Archive, 2 AI"},
        {"x", true, 1, false, {D::teams(), D::archive(), D::ai(1)}, "+ 3 places"},
        {"x", true, 3, false, {D::teams(), D::archive(), D::ai(3)}, "+ 5 places"},
        {"x", false, 2, true, {D::sync(), D::teams(), D::ai(2)}, "+ 4 places"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.summary);
        const auto p = PrivacyPosture::make(c.teams, c.archive, c.ai, c.sync);
        EXPECT_EQ(p.destinations(), c.list);
        EXPECT_EQ(p.isOnDeviceOnly(), c.list.empty());
        EXPECT_EQ(p.summary(), c.summary);
        EXPECT_EQ(p.headline(), "On device");
    }
}

TEST(PrivacyPosture, DetailAndStatusLine) {
    const auto none = PrivacyPosture::make("", false, 0, false);
    EXPECT_EQ(none, PrivacyPosture::onDeviceOnly());
    // The status line is the headline, a space and the summary.
    EXPECT_EQ(none.statusLine(), "On device Nothing sent");
    EXPECT_EQ(none.detail(), "Nothing is set up to send a recording off this computer.");
    // The sentence on encryption appears when sync is on; with only the archive the first sentence
    // stands alone.
    EXPECT_EQ(PrivacyPosture::make("", false, 0, true).detail(),
              "Recordings can leave this computer for what is named here. Synced notes are encrypted on this "
              "computer with a key only your devices hold.");
    EXPECT_EQ(PrivacyPosture::make("", true, 0, false).detail(),
              "Recordings can leave this computer for what is named here.");
}

TEST(PlatformWording, PathsUseTheSingleAngleSeparatorAndNoMacWords) {
    // Only the texts listed here are checked, so a new path constant must be added by hand.
    const std::string_view texts[] = {PlatformWording::deviceName,           PlatformWording::systemSettings,
                                      PlatformWording::microphonePrivacyPath, PlatformWording::aiModelsPath,
                                      PlatformWording::ownBucketPath,        PlatformWording::aiPermissionsPath,
                                      PlatformWording::ownWebhookPath,       PlatformWording::screenRecordingPrivacyPath,
                                      PlatformWording::speechPrivacyPath};
    for (auto t : texts) {
        SCOPED_TRACE(std::string(t));
        EXPECT_EQ(t.find("Mac"), std::string_view::npos);
        EXPECT_EQ(t.find("System Settings"), std::string_view::npos);
        // Paths are joined with U+203A, as the last check spells out, so a plain ">" means a
        // separator was typed differently.
        EXPECT_EQ(t.find(">"), std::string_view::npos);
    }
    EXPECT_EQ(PlatformWording::ownBucketPath, "Settings \u203A Account \u203A Your own R2 bucket");
}

TEST(NembitLinks, PrivacyPolicyIsAnHttpsPageAndItsLabelDropsTheScheme) {
    EXPECT_TRUE(NembitLinks::privacyPolicy.starts_with("https://"));
    EXPECT_TRUE(NembitLinks::privacyPolicy.ends_with("/privacy"));
    EXPECT_EQ(NembitLinks::withoutScheme(NembitLinks::privacyPolicy), "nembit.app/privacy");
}

} // namespace
} // namespace nembit
