#pragma once

#include "base/Date.h"

#include <httplib.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nembit::test {

class NembitServiceStandIn;

// The sync routes of the Nembit service stand-in: per account, sealed items
// with kind, revision, deleted and expired flags under one revision counter;
// "If-Match" checked; a change feed listing each item's latest change once in
// `seq` order. Knobs let a test lose history, rewind the feed, expire items
// and fail, cut off or hold requests.
class SyncServerStandIn {
public:
    static constexpr std::size_t kMaxItemBytes = 4'194'304;

    struct Item {
        std::string kind;
        std::int64_t revision = 0;
        std::int64_t seq = 0;
        std::string sealed;
        bool deleted = false;
        bool expired = false;
        std::string updatedAt;
    };
    struct Request {
        std::string method;
        std::string path;
        std::string ifMatch;
        std::int64_t since = -1;
        std::int64_t limit = -1;
    };

    // One registered device, as the service keeps it.
    struct Device {
        std::string deviceId{};
        std::string name{};
        std::string status{};
        std::optional<std::string> publicKey{};
        std::optional<std::string> commitment{};
        std::string body{};
        std::optional<std::string> deviceNonce{};
        std::optional<std::string> approverId{};
        std::optional<std::string> approverNonce{};
        std::optional<std::string> package{};
        std::optional<std::string> packageApprover{};
    };

    explicit SyncServerStandIn(NembitServiceStandIn& service);

    // The service's clock for the feed's `updatedAt` (default: the system's).
    void setClock(std::function<Date()> now);
    // At most this many changes per page, whatever the client asks.
    void setPageSize(std::optional<std::int64_t> size);
    // A feed read from a cursor in (0, horizon) answers 410.
    void setHorizon(std::int64_t horizon);
    // Forgets the whole history before now: every cursor above 0 is refused.
    void loseHistory();
    // The feed reports this `latest`, as after a restore from an older copy.
    void setReportedLatest(std::optional<std::int64_t> latest);
    // Every page of the feed lists what follows its cursor, says more follows
    // and moves the cursor one step, for ever; `latest` stays what it is, or
    // what setReportedLatest says.
    void setEndlessFeed(bool endless);
    // The next `count` item reads answer a captive portal's page: 200, HTML, no revision.
    void answerItemsWithPortal(int count);
    // The item's stored copy expires; the feed lists it as expired.
    void expire(const std::string& accountId, const std::string& id, bool byHeader = false);
    // The service forgets an item outright, without a deletion in the feed.
    void lose(const std::string& accountId, const std::string& id);
    // Reads of this item answer a body one byte over the cap.
    void oversize(const std::string& id);
    // The n-th sync request from now (1 = the next) answers this instead.
    void failRequest(int n, int status, std::string body, std::string contentType = "application/json");
    // Every write answers this until reset().
    void refuseWrites(int status, std::string body);
    // The n-th sync request from now answers 200 with a body cut off mid-way.
    void cutOffRequest(int n);
    // The next request with this method (and path start), after `skip` such
    // requests, waits until release().
    void hold(std::string method, std::string pathStart = "/sync/", int skip = 0);
    bool waitUntilHeld(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void release();
    // All knobs off.
    void reset();

    std::optional<Item> item(const std::string& accountId, const std::string& id) const;
    std::map<std::string, Item> items(const std::string& accountId) const;
    std::int64_t latest(const std::string& accountId) const;
    std::vector<Request> requests() const;
    void clearRequests();
    // The account's devices in registration order, and one added as a device would register.
    std::vector<Device> devices(const std::string& accountId) const;
    void addDevice(const std::string& accountId, Device device);
    // A dishonest service: the device's revealed key is replaced.
    void swapRevealedKey(const std::string& accountId, const std::string& deviceId, std::string publicKey);
    // Puts an item as a device would, at the next revision.
    std::int64_t store(const std::string& accountId, const std::string& id, const std::string& kind,
                       std::string sealed);

private:
    struct Account {
        std::map<std::string, Item> items;
        std::int64_t counter = 0;
        std::vector<Device> devices;
    };
    struct Canned {
        int status = 200;
        std::string body;
        std::string contentType;
        bool cutOff = false;
    };

    void install(NembitServiceStandIn& service);
    // Under the lock: counts the request and gives a canned answer when one is due.
    std::optional<Canned> due();
    void waitIfHeld(const httplib::Request& in, std::unique_lock<std::mutex>& lock);
    std::string nowText() const;

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::map<std::string, Account> accounts_;
    std::function<Date()> now_;
    std::optional<std::int64_t> pageSize_;
    std::int64_t horizon_ = 0;
    std::optional<std::int64_t> reportedLatest_;
    bool endlessFeed_ = false;
    int portalAnswers_ = 0;
    std::map<std::string, bool> expiredByHeader_;
    std::map<std::string, bool> oversized_;
    std::map<int, Canned> canned_;
    std::optional<Canned> writeRefusal_;
    int requestCount_ = 0;
    std::optional<std::pair<std::string, std::string>> hold_;
    int holdSkip_ = 0;
    bool held_ = false;
    bool released_ = false;
    std::vector<Request> requests_;
};

} // namespace nembit::test
