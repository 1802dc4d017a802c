/*
 * Keeps one record of where the computer was when it last heard from the card, and warns when the
 * card drops out of range. A signal or a disconnect leads to recordLocation, which stores a fresh
 * cached fix at once and also asks the provider for a new one. That fix returns through onFixes
 * and applyFix, which take it only while a request is pending. Both ways go through store, which
 * saves and announces the record, and then geocode, which later stores it again with its address.
 * Answers from other threads are posted to the main thread before they touch this state.
 */
#include "pocket/transfer/PocketLocationTracker.h"

#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "platform/location/ReverseGeocoder.h"
#include "platform/notifications/UserNotifier.h"

#include <algorithm>
#include <charconv>

namespace nembit {

namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The shortest text that reads back as the same double.
std::string shortest(double value) {
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::to_string(value);
}

} // namespace

// The references are kept, not copied, so those objects must outlive the tracker. The notifier may
// be null: then no permission is asked for notices and none is posted.
PocketLocationTracker::PocketLocationTracker(LocationProvider& location, ReverseGeocoder& geocoder,
                                             UserNotifier* notifier, UserDefaults& defaults, Clock& clock,
                                             Executor& main)
    : location_(location), geocoder_(geocoder), notifier_(notifier), defaults_(defaults), clock_(clock), main_(main) {
    std::weak_ptr<bool> alive = alive_;
    // Fixes may come on any thread; only plain values cross to the main thread.
    location_.onLocations = [this, alive](std::vector<LocationFix> fixes) {
        main_.post([this, alive, fixes = std::move(fixes)] {
            if (!alive.expired()) onFixes(fixes);
        });
    };
    if (const auto bytes = defaults_.data(storageKey)) lastSeen_ = PocketLocationRecord::decoded(*bytes);
}

// The provider's callback holds the tracker weakly, so it stays harmless after this.
PocketLocationTracker::~PocketLocationTracker() { alive_.reset(); }

// A missing region leaves a trailing blank that the final trim removes, so "Springfield" alone
// gives "Springfield". A number without a street is dropped, as is a region without a city.
std::string PocketLocationTracker::addressLine(const Placemark& placemark, double latitude, double longitude) {
    const std::string street = placemark.thoroughfare.value_or("");
    const std::string number = placemark.subThoroughfare.value_or("");
    const std::string city = placemark.locality.value_or("");
    const std::string region = placemark.administrativeArea.value_or("");
    std::string line;
    if (!street.empty()) {
        line = number.empty() ? street : number + " " + street;
        if (!city.empty()) line += ", " + city + " " + region;
    } else if (!city.empty()) {
        line = city + " " + region;
    } else {
        line = shortest(latitude) + ", " + shortest(longitude);
    }
    return trimmed(line);
}

void PocketLocationTracker::noteSignal(int rssi, const std::string& name) {
    liveRSSI_ = rssi;
    liveProximity_ = proximityLevel(rssi);
    changed.emit();
    const double now = clock_.now().secondsSinceReferenceDate;
    // The age is that of the stored fix, not of the last signal. With a fix at 1000 s, a signal at
    // 1300 s asks for nothing, while one at 1301 s records again.
    if (!lastSeen_ || now - lastSeen_->timestamp.secondsSinceReferenceDate > signalRefreshSeconds)
        recordLocation(name, rssi);
}

void PocketLocationTracker::requestPermissions() {
    location_.requestPermission();
    if (notifier_) notifier_->requestAuthorization();
}

void PocketLocationTracker::recordLocation(const std::string& name, std::optional<int> rssi) {
    requestPermissions();
    // noteDisconnect clears the live reading before it calls here, so it hands over the old one
    // itself; other callers may leave it out.
    if (!rssi) rssi = liveRSSI_;
    if (const auto cached = location_.lastKnown()) {
        if (clock_.now().secondsSinceReferenceDate - cached->timestamp.secondsSinceReferenceDate <= freshSeconds) {
            store(PocketLocationRecord{cached->latitude, cached->longitude, cached->timestamp, std::nullopt, name, rssi});
            geocode(*lastSeen_);
        }
    }
    // Set before the request so that a quick answer finds it. A newer call replaces the name and
    // signal of one still waiting.
    pending_ = Pending{name, rssi};
    location_.requestLocation();
}

void PocketLocationTracker::onFixes(std::vector<LocationFix> fixes) {
    if (fixes.empty()) return;
    // The latest; among equals, the first.
    const LocationFix* latest = &fixes.front();
    for (const auto& fix : fixes)
        if (fix.timestamp.secondsSinceReferenceDate > latest->timestamp.secondsSinceReferenceDate) latest = &fix;
    applyFix(*latest);
}

// Stale fixes and fixes no newer than the record return before pending_ is cleared, so the request
// stays open for a better one. If the cached fix of 1000 s was stored and the provider repeats it,
// nothing happens; a fix of 1005 s is then taken.
void PocketLocationTracker::applyFix(const LocationFix& fix) {
    if (!pending_) return;
    if (clock_.now().secondsSinceReferenceDate - fix.timestamp.secondsSinceReferenceDate > freshSeconds) return;
    if (lastSeen_ && lastSeen_->timestamp.secondsSinceReferenceDate >= fix.timestamp.secondsSinceReferenceDate) return;
    // Taking the request out makes it good for one fix; later ones are ignored until
    // recordLocation runs again.
    const Pending pending = *std::exchange(pending_, std::nullopt);
    store(PocketLocationRecord{fix.latitude, fix.longitude, fix.timestamp, std::nullopt, pending.name, pending.rssi});
    geocode(*lastSeen_);
}

void PocketLocationTracker::store(PocketLocationRecord record) {
    lastSeen_ = std::move(record);
    // A record with a coordinate that is not finite encodes to nothing; the settings then keep the
    // previous record while memory holds the new one.
    if (const auto bytes = lastSeen_->encoded(); !bytes.empty()) defaults_.setData(storageKey, bytes);
    changed.emit();
}

void PocketLocationTracker::geocode(PocketLocationRecord record) {
    std::weak_ptr<bool> alive = alive_;
    geocoder_.reverseGeocode(record.latitude, record.longitude, [this, alive, record](std::vector<Placemark> found) {
        if (found.empty()) return;
        PocketLocationRecord addressed = record;
        addressed.address = addressLine(found.front(), record.latitude, record.longitude);
        main_.post([this, alive, addressed] {
            if (alive.expired()) return;
            // A newer fix has taken this one's place.
            if (!lastSeen_ || lastSeen_->timestamp != addressed.timestamp) return;
            store(addressed);
        });
    });
}

void PocketLocationTracker::noteDisconnect(const std::string& name, bool outOfRange, std::optional<Date> keyAcceptedAt,
                                           Date at) {
    // Read before the reset below, so the record can still hold the last signal heard.
    const auto reading = liveRSSI_;
    liveRSSI_.reset();
    liveProximity_ = ProximityLevel::outOfRange;
    changed.emit();
    recordLocation(name, reading);
    if (!outOfRange) return;
    if (keyAcceptedAt) {
        const double since = at.secondsSinceReferenceDate - keyAcceptedAt->secondsSinceReferenceDate;
        // A disconnect within 5 seconds of the key being accepted gives no notice: accepted at 100
        // s, a drop at 104.9 s is silent and one at 105 s is not. A negative span does not silence
        // it.
        if (since >= 0 && since < 5) return;
    }
    if (!lastSeen_ || !notifier_) return;
    const std::string place = lastSeen_->address.value_or("your last recorded position");
    const std::string title = name + " left behind";
    const std::string body = "Your Pocket card disconnected near " + place + ".";
    const std::string identifier = "pocket.leftBehind." + name;
    // Copied to a local so that the delayed call posts without going through the tracker.
    UserNotifier* notifier = notifier_;
    std::weak_ptr<bool> alive = alive_;
    // Posted a second later; the same card's notice replaces its last one, here as on the desktop.
    notices_.insert_or_assign(
        identifier, clock_.after(Clock::Duration(1.0), [this, alive, notifier, identifier, title, body] {
            notifier->post(identifier, title, body);
            if (!alive.expired()) notices_.erase(identifier);
        }));
}

} // namespace nembit
