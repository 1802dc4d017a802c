#pragma once

#include "base/Clock.h"
#include "base/Signal.h"
#include "platform/location/LocationProvider.h"
#include "platform/location/ReverseGeocoder.h"
#include "pocket/link/PocketLink.h"
#include "pocket/transfer/PocketLocationRecord.h"
#include "pocket/transfer/ProximityLevel.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nembit {

class Executor;
class UserDefaults;
class UserNotifier;

// Remembers where this computer was when last in touch with the card, tells
// how near the card is now, and posts the left-behind notice. The link feeds
// it as its location sink; its state lives on the main thread.
class PocketLocationTracker final : public PocketLocationSink {
public:
    static constexpr const char* storageKey = "pocket.lastSeenLocation";
    static constexpr double freshSeconds = 120;
    static constexpr double signalRefreshSeconds = 300;

    PocketLocationTracker(LocationProvider& location, ReverseGeocoder& geocoder, UserNotifier* notifier,
                          UserDefaults& defaults, Clock& clock, Executor& main);
    ~PocketLocationTracker() override;

    // Published state, main thread.
    Signal<> changed;
    const std::optional<PocketLocationRecord>& lastSeenLocation() const { return lastSeen_; }
    std::optional<int> liveRSSI() const { return liveRSSI_; }
    ProximityLevel liveProximity() const { return liveProximity_; }

    // PocketLocationSink, main thread.
    void noteSignal(int rssi, const std::string& name) override;
    void recordLocation(const std::string& name, std::optional<int> rssi) override;
    void noteDisconnect(const std::string& name, bool outOfRange, std::optional<Date> keyAcceptedAt, Date at) override;
    void requestPermissions();
    // Left-behind notices still waiting to be posted.
    std::size_t pendingNotices() const { return notices_.size(); }

    // "12 Main Street, Springfield IL", or the coordinates when the placemark names nothing.
    static std::string addressLine(const Placemark& placemark, double latitude, double longitude);

private:
    struct Pending {
        std::string name;
        std::optional<int> rssi;
    };
    void onFixes(std::vector<LocationFix> fixes);
    void applyFix(const LocationFix& fix);
    void store(PocketLocationRecord record);
    void geocode(PocketLocationRecord record);

    LocationProvider& location_;
    ReverseGeocoder& geocoder_;
    UserNotifier* notifier_;
    UserDefaults& defaults_;
    Clock& clock_;
    Executor& main_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::optional<PocketLocationRecord> lastSeen_;
    std::optional<int> liveRSSI_;
    ProximityLevel liveProximity_ = ProximityLevel::unknown;
    std::optional<Pending> pending_;
    // The left-behind notices waiting for their second, by identifier; each leaves once posted.
    std::map<std::string, TimerHandle> notices_;
};

} // namespace nembit
