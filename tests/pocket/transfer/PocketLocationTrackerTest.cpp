#include "pocket/transfer/PocketLocationTracker.h"

#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "platform/location/NoReverseGeocoder.h"
#include "platform/notifications/UserNotifier.h"

#include <gtest/gtest.h>

namespace nembit::test {
namespace {

// The system's location as a test plays it: a cached fix and a queue of answers.
class PlayedLocation final : public LocationProvider {
public:
    std::optional<LocationFix> cached;
    int requests = 0;
    std::optional<LocationFix> lastKnown() const override { return cached; }
    // Only counts. The position arrives when a test calls answer, so a test can let time pass or
    // send several fixes in between.
    void requestLocation() override { ++requests; }
    void answer(std::vector<LocationFix> fixes) { onLocations(std::move(fixes)); }
};

// Holds each callback instead of calling it, so that a test can answer late, after a newer fix has
// been stored, or not at all.
class PlayedGeocoder final : public ReverseGeocoder {
public:
    std::vector<std::function<void(std::vector<Placemark>)>> waiting;
    void reverseGeocode(double, double, std::function<void(std::vector<Placemark>)> done) override {
        waiting.push_back(std::move(done));
    }
};

// Keeps the notices in the order they were posted, which the tests use to tell which card's came
// first.
class KeptNotices final : public UserNotifier {
public:
    struct Notice {
        std::string identifier, title, body;
    };
    std::vector<Notice> posted;
    void post(const std::string& identifier, const std::string& title, const std::string& body) override {
        posted.push_back({identifier, title, body});
    }
};

class Tracker : public ::testing::Test {
protected:
    FakeClock clock{Date{800000000.0}};
    ManualExecutor main;
    UserDefaults defaults{""};
    PlayedLocation location;
    PlayedGeocoder geocoder;
    KeptNotices notices;
    // Must stay the last field. Its initializer calls make(), which hands the tracker the members
    // above, so they have to be constructed before it and destroyed after it.
    std::unique_ptr<PocketLocationTracker> tracker = make();

    std::unique_ptr<PocketLocationTracker> make() {
        return std::make_unique<PocketLocationTracker>(location, geocoder, &notices, defaults, clock, main);
    }
    // The age is counted back from the fake clock's present, so fix(5) called again without moving
    // the clock carries the same timestamp.
    LocationFix fix(double ageSeconds, double lat = 52.37, double lon = 4.89) {
        return {lat, lon, clock.now().adding(-ageSeconds)};
    }
};

TEST(ProximityLevels, ReadingsFallIntoTheirBands) {
    // Each band is pinned at both edges: -60 is still immediate and -61 near, -75 near and -76
    // approximate, -88 approximate and -89 far. Zero is not a very strong signal but out of range,
    // while a positive reading such as 4 counts as immediate.
    const std::vector<std::pair<int, ProximityLevel>> cases = {
        {-60, ProximityLevel::immediate}, {-61, ProximityLevel::near},        {-75, ProximityLevel::near},
        {-76, ProximityLevel::approximate}, {-88, ProximityLevel::approximate}, {-89, ProximityLevel::far},
        {0, ProximityLevel::outOfRange},  {4, ProximityLevel::immediate}};
    for (const auto& [rssi, level] : cases) EXPECT_EQ(proximityLevel(rssi), level) << rssi;
    EXPECT_EQ(proximityText(ProximityLevel::near), "Nearby (1\u20133m)");
}

TEST(PocketLocationAddress, LinesFromPlacemarks) {
    // The coordinates are fixed for all cases, since they only show up when a placemark has
    // nothing to print.
    auto line = [](Placemark p) { return PocketLocationTracker::addressLine(p, 52.37, 4.89); };
    // The house number goes before the street, and the comma separates street from town but not
    // town from state. Missing parts take their separators with them.
    EXPECT_EQ(line({"Main Street", "12", "Springfield", "IL"}), "12 Main Street, Springfield IL");
    EXPECT_EQ(line({"Main Street", {}, {}, {}}), "Main Street");
    EXPECT_EQ(line({{}, {}, "Springfield", "IL"}), "Springfield IL");
    EXPECT_EQ(line({{}, {}, "Springfield", {}}), "Springfield");
    EXPECT_EQ(line({}), "52.37, 4.89");
}

TEST_F(Tracker, AFreshFixIsStoredOnceAndItsAddressFollows) {
    // There is no cached fix here, so the tracker has to ask for one.
    tracker->recordLocation("PKT-7F3A", -70);
    EXPECT_EQ(location.requests, 1);
    location.answer({fix(10, 1, 1), fix(5, 52.37, 4.89), fix(5, 9, 9)}); // the latest, the first among equals
    main.drain();
    ASSERT_TRUE(tracker->lastSeenLocation());
    EXPECT_EQ(tracker->lastSeenLocation()->latitude, 52.37);
    EXPECT_EQ(tracker->lastSeenLocation()->deviceName, "PKT-7F3A");
    EXPECT_EQ(tracker->lastSeenLocation()->lastRSSI, -70);
    // A fix no newer than the stored one is ignored.
    location.answer({fix(5)});
    main.drain();
    // A single waiting lookup shows that the repeated fix was dropped before geocoding as well as
    // before storing.
    ASSERT_EQ(geocoder.waiting.size(), 1u);
    geocoder.waiting[0]({Placemark{"Main Street", "12", "Springfield", "IL"}});
    main.drain();
    EXPECT_EQ(tracker->lastSeenLocation()->address, "12 Main Street, Springfield IL");
    // It survives a restart.
    tracker.reset();
    // The new tracker shares the defaults with the old one, so finding the address here means it
    // was saved again after the lookup and not just with the position.
    tracker = make();
    ASSERT_TRUE(tracker->lastSeenLocation());
    EXPECT_EQ(tracker->lastSeenLocation()->address, "12 Main Street, Springfield IL");
}

TEST_F(Tracker, StaleFixesAndLateAddressesAreDropped) {
    // The age limit applies to the cached fix and to delivered ones alike: 121 seconds is too old
    // in both places, and 30 seconds is accepted.
    location.cached = fix(121);
    tracker->recordLocation("PKT", std::nullopt);
    EXPECT_FALSE(tracker->lastSeenLocation()) << "a cached fix 121 s old is not used";
    EXPECT_EQ(location.requests, 1);
    location.answer({fix(121)});
    main.drain();
    EXPECT_FALSE(tracker->lastSeenLocation());
    location.answer({fix(30)});
    main.drain();
    ASSERT_EQ(geocoder.waiting.size(), 1u);
    // Starts a second recording while the first lookup is still open. The fix of one second then
    // replaces the one of thirty, and waiting[0] still belongs to the older.
    tracker->recordLocation("PKT", std::nullopt);
    location.answer({fix(1)});
    main.drain();
    geocoder.waiting[0]({Placemark{"Old Street", {}, {}, {}}});
    main.drain();
    // Without this check on late answers, the new position would be shown with the old street.
    EXPECT_FALSE(tracker->lastSeenLocation()->address) << "the answer for the older fix is dropped";
}

TEST_F(Tracker, ReadingsAskForALocationOnlyWhenTheRecordIsOld) {
    tracker->noteSignal(-50, "PKT");
    EXPECT_EQ(location.requests, 1) << "no record yet";
    location.answer({fix(0)});
    main.drain();
    // The record is as old as its fix, which was taken at zero. At 299 seconds a reading asks for
    // nothing; two more make 301, and the next reading sends a request.
    clock.advance(Clock::Duration(299));
    tracker->noteSignal(-50, "PKT");
    EXPECT_EQ(location.requests, 1);
    clock.advance(Clock::Duration(2));
    tracker->noteSignal(-50, "PKT");
    EXPECT_EQ(location.requests, 2);
    EXPECT_EQ(tracker->liveProximity(), ProximityLevel::immediate);
}

TEST_F(Tracker, TheLeftBehindNoticeFollowsAnOutOfRangeDisconnect) {
    struct Case {
        const char* what;
        bool outOfRange;
        // How long before the disconnect the key was accepted. A negative value puts it after the
        // disconnect, and empty means there was no key.
        std::optional<double> keyAcceptedSecondsBefore;
        bool hasRecord;
        bool notice;
    };
    // A disconnect 3 seconds after the key posts nothing, and one after 5 seconds does. A key time
    // later than the disconnect does not hold the notice back. Without a record there is no
    // position to point to, so nothing is posted.
    const std::vector<Case> cases = {
        {"out of range", true, std::nullopt, true, true},
        {"ended by this computer", false, std::nullopt, true, false},
        {"3 s after the key", true, 3.0, true, false},
        {"5 s after the key", true, 5.0, true, true},
        {"key accepted later", true, -2.0, true, true},
        {"no record", true, std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        // The record has to be removed before make(), because the tracker loads it when it is
        // built; otherwise the case without a record would inherit the previous one.
        defaults.remove(PocketLocationTracker::storageKey);
        notices.posted.clear();
        tracker = make();
        if (c.hasRecord) {
            tracker->recordLocation("PKT", -60);
            location.answer({fix(1)});
            main.drain();
        }
        // Gives the tracker a live reading, so that the checks after the disconnect show it being
        // cleared.
        tracker->noteSignal(-80, "PKT");
        const Date at = clock.now();
        std::optional<Date> key;
        // Subtracts the value from the disconnect time: 3.0 gives three seconds earlier, -2.0 two
        // seconds later.
        if (c.keyAcceptedSecondsBefore) key = at.adding(-*c.keyAcceptedSecondsBefore);
        tracker->noteDisconnect("PKT", c.outOfRange, key, at);
        EXPECT_EQ(tracker->liveProximity(), ProximityLevel::outOfRange) << c.what;
        EXPECT_FALSE(tracker->liveRSSI()) << c.what;
        EXPECT_TRUE(notices.posted.empty()) << "posted a second later: " << c.what;
        clock.advance(Clock::Duration(1));
        // Asserted rather than expected, since the lines below read the first element.
        ASSERT_EQ(notices.posted.size(), c.notice ? 1u : 0u) << c.what;
        if (c.notice) {
            EXPECT_EQ(notices.posted[0].identifier, "pocket.leftBehind.PKT");
            EXPECT_EQ(notices.posted[0].title, "PKT left behind");
            EXPECT_EQ(notices.posted[0].body, "Your Pocket card disconnected near your last recorded position.");
        }
    }
}

// The record comes back from the stored settings at start, where a damaged or
// edited file can put anything.
TEST_F(Tracker, AStoredRecordIsReadBackOnlyWhenEveryFieldIsSound) {
    // The braces are left off so that each case can add its optional fields before closing the
    // object.
    const std::string good = R"("latitude":52.37,"longitude":4.89,"timestamp":800000000.5,"deviceName":"PKT")";
    struct Case {
        const char* what;
        std::string stored;
        bool readBack;
    };
    // One bad field rejects the whole record, even an optional one, though optional fields may be
    // missing or null. The value 4294967226 is 2^32 - 70, so cut down to 32 bits it would pass as
    // a believable -70; the range must be checked before the conversion. The deeply nested text
    // has to be refused without bringing the parser down.
    const std::vector<Case> cases = {
        {"whole record", "{" + good + R"(,"address":"12 Main Street","lastRSSI":-70})", true},
        {"no address, no signal", "{" + good + "}", true},
        {"nulls for the optional fields", "{" + good + R"(,"address":null,"lastRSSI":null})", true},
        {"signal beyond an int", "{" + good + R"(,"lastRSSI":3e9})", false},
        {"signal that wraps as an int", "{" + good + R"(,"lastRSSI":4294967226})", false},
        {"signal with a fraction", "{" + good + R"(,"lastRSSI":-60.5})", false},
        {"signal beyond a byte of dBm", "{" + good + R"(,"lastRSSI":-300})", false},
        {"signal as text", "{" + good + R"(,"lastRSSI":"-70"})", false},
        {"latitude beyond the pole", R"({"latitude":91,"longitude":0,"timestamp":0,"deviceName":""})", false},
        {"longitude beyond the date line", R"({"latitude":0,"longitude":-180.5,"timestamp":0,"deviceName":""})", false},
        {"no timestamp", R"({"latitude":0,"longitude":0,"deviceName":""})", false},
        {"name as a number", R"({"latitude":0,"longitude":0,"timestamp":0,"deviceName":7})", false},
        {"address as a list", "{" + good + R"(,"address":["x"]})", false},
        {"not an object", "[1,2]", false},
        {"not JSON", "latitude=1", false},
        {"nested past any file of ours", std::string(5000, '[') + std::string(5000, ']'), false},
    };
    for (const auto& c : cases) {
        // Stored before make(), as the record is read at construction.
        defaults.setData(PocketLocationTracker::storageKey, c.stored);
        tracker = make();
        EXPECT_EQ(tracker->lastSeenLocation().has_value(), c.readBack) << c.what;
    }
    // Acceptance alone does not show that the values landed in the right fields, so the complete
    // record is compared, including the half second in its timestamp.
    defaults.setData(PocketLocationTracker::storageKey, cases[0].stored);
    tracker = make();
    ASSERT_TRUE(tracker->lastSeenLocation());
    EXPECT_EQ(*tracker->lastSeenLocation(),
              (PocketLocationRecord{52.37, 4.89, Date{800000000.5}, std::string("12 Main Street"), "PKT", -70}));
}

TEST_F(Tracker, PostedNoticesLeaveNothingBehindAndOneCardsQuickDropsPostOneNotice) {
    tracker->recordLocation("PKT", -60);
    location.answer({fix(1)});
    main.drain();
    // Each drop leaves one notice pending until its second is over and none after that, so
    // finished notices do not pile up over a long run.
    for (int drop = 0; drop < 5; ++drop) {
        tracker->noteDisconnect("PKT", true, std::nullopt, clock.now());
        EXPECT_EQ(tracker->pendingNotices(), 1u);
        clock.advance(Clock::Duration(1));
        EXPECT_EQ(tracker->pendingNotices(), 0u) << "drop " << drop;
    }
    EXPECT_EQ(notices.posted.size(), 5u);
    // Two drops within its second: the card's newer notice takes the older one's place.
    notices.posted.clear();
    tracker->noteDisconnect("PKT", true, std::nullopt, clock.now());
    // The first drop would be due at 1.0 s and the second is due at 1.5 s. By the end of the next
    // advance both times have passed, so a first notice that had not been replaced would show up
    // as a third post.
    clock.advance(Clock::Duration(0.5));
    tracker->noteDisconnect("PKT", true, std::nullopt, clock.now());
    // The replacement goes by card, so another card's notice waits beside this one.
    tracker->noteDisconnect("Other card", true, std::nullopt, clock.now());
    EXPECT_EQ(tracker->pendingNotices(), 2u);
    clock.advance(Clock::Duration(1));
    ASSERT_EQ(notices.posted.size(), 2u);
    EXPECT_EQ(notices.posted[0].identifier, "pocket.leftBehind.PKT");
    EXPECT_EQ(notices.posted[1].identifier, "pocket.leftBehind.Other card");
    EXPECT_EQ(tracker->pendingNotices(), 0u);
}

TEST_F(Tracker, NoGeocoderMeansTheLastRecordedPosition) {
    // Declared before the tracker that uses it, so that it is destroyed after it.
    NoReverseGeocoder none;
    PocketLocationTracker plain(location, none, &notices, defaults, clock, main);
    plain.recordLocation("PKT", -60);
    location.answer({fix(1)});
    main.drain();
    ASSERT_TRUE(plain.lastSeenLocation());
    // The position is kept even though no address arrives.
    EXPECT_FALSE(plain.lastSeenLocation()->address);
}

} // namespace
} // namespace nembit::test
