/*
 * Answers the sync routes over HTTP from an in-memory store that tests can also read and change
 * directly. Requests to these routes go through one wrapper, which logs them, may hold them or
 * give a prepared answer, then checks the bearer and calls the route's handler with that account's
 * record. An item write takes the next value of the account's counter as both revision and seq,
 * and the change feed finds it by that seq. Server threads and the test share the state under one
 * mutex. It is not recursive, so a handler must not call the public methods that lock it.
 */
#include "support/SyncServerStandIn.h"

#include "base/Clock.h"
#include "support/NembitServiceStandIn.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

namespace nembit::test {

namespace {

using Json = nlohmann::json;

// Returns nothing, so a handler can write "return reply(...)" to answer and leave in one
// statement.
void reply(httplib::Response& out, int status, const Json& body) {
    out.status = status;
    out.set_content(body.dump(), "application/json");
}

// Accepts a whole decimal number and nothing around it: "12" gives 12 and "-1" gives -1, while
// "12a", "+1", a quoted "\"5\"" and an empty text give nothing. Callers check the sign themselves
// where it matters.
std::optional<std::int64_t> integer(const std::string& text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

bool isKind(const std::string& kind) {
    return kind == "recording" || kind == "folder" || kind == "conversation" || kind == "library";
}

} // namespace

SyncServerStandIn::SyncServerStandIn(NembitServiceStandIn& service) : now_([] { return Clock::system().now(); }) {
    install(service);
}

// Reads now_, which setClock may replace, so the caller must hold mutex_. The clock function
// therefore runs under the lock and must not call back into this object.
std::string SyncServerStandIn::nowText() const { return iso8601::formatMillis(now_()); }

void SyncServerStandIn::setClock(std::function<Date()> now) {
    std::lock_guard lock(mutex_);
    now_ = std::move(now);
}
void SyncServerStandIn::setPageSize(std::optional<std::int64_t> size) {
    std::lock_guard lock(mutex_);
    pageSize_ = size;
}
void SyncServerStandIn::setHorizon(std::int64_t horizon) {
    std::lock_guard lock(mutex_);
    horizon_ = horizon;
}
void SyncServerStandIn::loseHistory() {
    std::lock_guard lock(mutex_);
    // One horizon serves all accounts, so it goes one past the highest counter. With counters 4
    // and 7 it becomes 8, and cursors 1 to 7 are refused. A cursor of 8, reached after one more
    // write, is served again. The max also keeps a higher horizon set earlier.
    for (const auto& [id, account] : accounts_) horizon_ = std::max(horizon_, account.counter + 1);
}
void SyncServerStandIn::setReportedLatest(std::optional<std::int64_t> latest) {
    std::lock_guard lock(mutex_);
    reportedLatest_ = latest;
}
void SyncServerStandIn::setEndlessFeed(bool endless) {
    std::lock_guard lock(mutex_);
    endlessFeed_ = endless;
}
void SyncServerStandIn::answerItemsWithPortal(int count) {
    std::lock_guard lock(mutex_);
    portalAnswers_ = count;
}
void SyncServerStandIn::expire(const std::string& accountId, const std::string& id, bool byHeader) {
    std::lock_guard lock(mutex_);
    auto& account = accounts_[accountId];
    // Throws std::out_of_range for an id the account does not hold.
    auto& item = account.items.at(id);
    item.expired = true;
    item.sealed.clear();
    // Only seq moves, which brings the item back into the feed; the revision stays. An item at
    // revision 3 under counter 5 gets seq 6, and a write with "If-Match" 3 is still accepted.
    item.seq = ++account.counter;
    item.updatedAt = nowText();
    expiredByHeader_[id] = byHeader;
}
void SyncServerStandIn::lose(const std::string& accountId, const std::string& id) {
    std::lock_guard lock(mutex_);
    // The counter does not move, so the feed shows no trace. A later PUT of this id must send
    // "If-Match" 0, as for a new item.
    accounts_[accountId].items.erase(id);
}
void SyncServerStandIn::oversize(const std::string& id) {
    std::lock_guard lock(mutex_);
    oversized_[id] = true;
}
void SyncServerStandIn::failRequest(int n, int status, std::string body, std::string contentType) {
    std::lock_guard lock(mutex_);
    // Keys are absolute request numbers: after 4 requests, n = 1 stores the answer under 5, the
    // number due() reaches next. A second answer for the same number replaces the first.
    canned_[requestCount_ + n] = {status, std::move(body), std::move(contentType), false};
}
void SyncServerStandIn::refuseWrites(int status, std::string body) {
    std::lock_guard lock(mutex_);
    writeRefusal_ = Canned{status, std::move(body), "application/json", false};
}
void SyncServerStandIn::cutOffRequest(int n) {
    std::lock_guard lock(mutex_);
    // The status and empty texts are placeholders here; the route wrapper looks at the cutOff flag
    // first and builds its own partial answer.
    canned_[requestCount_ + n] = {200, {}, {}, true};
}
void SyncServerStandIn::hold(std::string method, std::string pathStart, int skip) {
    std::lock_guard lock(mutex_);
    hold_ = {std::move(method), std::move(pathStart)};
    holdSkip_ = skip;
    // Both flags restart, since they keep their values after an earlier hold. A stale held_ would
    // satisfy waitUntilHeld at once and keep waitIfHeld from stopping a request.
    held_ = false;
    released_ = false;
}
bool SyncServerStandIn::waitUntilHeld(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Gives false when the timeout passes with no request held. held_ stays true after release(),
    // so a later call returns at once until hold() is called again.
    return cv_.wait_for(lock, timeout, [&] { return held_; });
}
void SyncServerStandIn::release() {
    std::lock_guard lock(mutex_);
    // Setting the flag as well as notifying matters because the waiting request checks released_
    // each time it wakes. Clearing hold_ lets later requests through even when none was held.
    released_ = true;
    hold_.reset();
    cv_.notify_all();
}
void SyncServerStandIn::reset() {
    // Stored items, devices, the request log, the request count and the clock keep their values.
    // Keeping the count does no harm to later failRequest calls, as they count from its present
    // value.
    std::lock_guard lock(mutex_);
    pageSize_.reset();
    horizon_ = 0;
    reportedLatest_.reset();
    endlessFeed_ = false;
    portalAnswers_ = 0;
    oversized_.clear();
    canned_.clear();
    writeRefusal_.reset();
    hold_.reset();
    // Lets a request that is still held go on; otherwise its server thread would keep waiting.
    released_ = true;
    cv_.notify_all();
}

std::optional<SyncServerStandIn::Item> SyncServerStandIn::item(const std::string& accountId,
                                                               const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto a = accounts_.find(accountId);
    if (a == accounts_.end()) return std::nullopt;
    const auto it = a->second.items.find(id);
    if (it == a->second.items.end()) return std::nullopt;
    return it->second;
}
std::map<std::string, SyncServerStandIn::Item> SyncServerStandIn::items(const std::string& accountId) const {
    std::lock_guard lock(mutex_);
    const auto a = accounts_.find(accountId);
    return a == accounts_.end() ? std::map<std::string, Item>{} : a->second.items;
}
std::int64_t SyncServerStandIn::latest(const std::string& accountId) const {
    std::lock_guard lock(mutex_);
    const auto a = accounts_.find(accountId);
    // The counter also moves when an item expires, so this can be higher than any item's revision.
    return a == accounts_.end() ? 0 : a->second.counter;
}
std::vector<SyncServerStandIn::Request> SyncServerStandIn::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}
void SyncServerStandIn::clearRequests() {
    std::lock_guard lock(mutex_);
    // Empties the log only. requestCount_ goes on, so answers already prepared stay due at the
    // same request.
    requests_.clear();
}
std::int64_t SyncServerStandIn::store(const std::string& accountId, const std::string& id, const std::string& kind,
                                      std::string sealed) {
    std::lock_guard lock(mutex_);
    // Writes without an "If-Match" check and outside the request log, so a test can put another
    // device's change in place unseen. An unknown account or id is created, and a deleted or
    // expired item becomes live again.
    auto& account = accounts_[accountId];
    auto& item = account.items[id];
    item.kind = kind;
    item.sealed = std::move(sealed);
    item.deleted = item.expired = false;
    item.revision = item.seq = ++account.counter;
    item.updatedAt = nowText();
    return item.revision;
}

std::vector<SyncServerStandIn::Device> SyncServerStandIn::devices(const std::string& accountId) const {
    std::lock_guard lock(mutex_);
    const auto a = accounts_.find(accountId);
    return a == accounts_.end() ? std::vector<Device>{} : a->second.devices;
}
void SyncServerStandIn::addDevice(const std::string& accountId, Device device) {
    std::lock_guard lock(mutex_);
    // Appends without looking for the same deviceId, whereas a registration over HTTP replaces the
    // earlier entry.
    accounts_[accountId].devices.push_back(std::move(device));
}

void SyncServerStandIn::swapRevealedKey(const std::string& accountId, const std::string& deviceId,
                                        std::string publicKey) {
    std::lock_guard lock(mutex_);
    // Has an effect only until the device reveals again, since the reveal step overwrites
    // publicKey. An unknown deviceId changes nothing.
    for (auto& d : accounts_[accountId].devices)
        if (d.deviceId == deviceId) d.publicKey = publicKey;
}

std::optional<SyncServerStandIn::Canned> SyncServerStandIn::due() {
    // Counts each request that gets here, answered normally or not, which keeps the numbering of
    // failRequest and cutOffRequest in step with arrival.
    ++requestCount_;
    const auto it = canned_.find(requestCount_);
    if (it == canned_.end()) return std::nullopt;
    auto canned = it->second;
    // Erased so that it is given once; a retry of the same request gets the next number and a
    // normal answer.
    canned_.erase(it);
    return canned;
}

void SyncServerStandIn::waitIfHeld(const httplib::Request& in, std::unique_lock<std::mutex>& lock) {
    // One hold() stops one request: once held_ is set, further matches pass.
    if (!hold_ || hold_->first != in.method || !in.path.starts_with(hold_->second) || held_) return;
    // Only matching requests use up the skip count. With a skip of 2, the first two matches pass
    // and the third waits.
    if (holdSkip_ > 0) {
        --holdSkip_;
        return;
    }
    held_ = true;
    cv_.notify_all();
    // Waiting gives up the mutex, so the test can inspect the state and other requests are served
    // meanwhile. The mutex is held again on return, as the wrapper expects.
    cv_.wait(lock, [&] { return released_; });
}

void SyncServerStandIn::install(NembitServiceStandIn& service) {
    auto& server = service.server();
    // Common to every sync route: the bearer, the log, holds and canned answers.
    auto route = [this, &service](auto handler) {
        return [this, &service, handler](const httplib::Request& in, httplib::Response& out) {
            std::unique_lock lock(mutex_);
            Request logged{in.method, in.path, in.get_header_value("If-Match")};
            // A parameter that is present but not a number is logged as -1, the same as one that
            // is absent.
            if (in.has_param("since")) logged.since = integer(in.get_param_value("since")).value_or(-1);
            if (in.has_param("limit")) logged.limit = integer(in.get_param_value("limit")).value_or(-1);
            requests_.push_back(logged);
            // The request is logged before it can be held, so requests() shows it while it waits.
            // It is counted only afterwards, so requests arriving during the hold get earlier
            // numbers.
            waitIfHeld(in, lock);
            auto canned = due();
            // An answer prepared for this very request wins over the standing refusal, which is
            // looked at for PUT alone.
            if (!canned && writeRefusal_ && in.method == "PUT") canned = writeRefusal_;
            // Prepared answers go out before the bearer is checked, so they reach requests without
            // a valid token too.
            if (canned) {
                if (canned->cutOff) {
                    // Promise more bytes than are sent, then close.
                    out.status = 200;
                    out.set_content_provider(
                        1000, "application/json", [](size_t offset, size_t, httplib::DataSink& sink) {
                            // The 12 bytes written fall short of the 1000 declared, and returning
                            // false ends the transfer there, so the client sees an incomplete
                            // body.
                            if (offset > 0) return false;
                            sink.write("{\"changes\":[", 12);
                            return false;
                        });
                    return;
                }
                out.status = canned->status;
                out.set_content(canned->body, canned->contentType);
                return;
            }
            lock.unlock();
            const auto account = service.accountFor(in);
            if (!account) return reply(out, 401, {{"error", "Sign in again."}});
            lock.lock();
            // The record is created on an account's first request. References into a std::map stay
            // valid when others are added.
            handler(accounts_[account->id], in, out);
        };
    };

    server.Get("/sync/changes", route([this](Account& account, const httplib::Request& in, httplib::Response& out) {
        const auto since = integer(in.get_param_value("since"));
        const auto limit = integer(in.get_param_value("limit"));
        if (!since || !limit || *since < 0 || *limit < 1) return reply(out, 400, {{"error", "Bad cursor."}});
        // Cursor 0 is exempt, so a client refused with 410 can always start over from the
        // beginning.
        if (*since > 0 && *since < horizon_)
            return reply(out, 410, {{"error", "History no longer available."}, {"code", "RESYNC_REQUIRED"}});
        std::vector<const std::pair<const std::string, Item>*> changed;
        for (const auto& entry : account.items)
            if (entry.second.seq > *since) changed.push_back(&entry);
        // The map is ordered by id, but the cursor only works if changes go out in seq order.
        std::sort(changed.begin(), changed.end(), [](auto* a, auto* b) { return a->second.seq < b->second.seq; });
        const std::int64_t size = std::min<std::int64_t>(*limit, pageSize_.value_or(*limit));
        Json changes = Json::array();
        std::int64_t next = *since;
        for (std::size_t i = 0; i < changed.size() && std::int64_t(i) < size; ++i) {
            const auto& [id, item] = *changed[i];
            changes.push_back({{"id", id}, {"kind", item.kind}, {"revision", item.revision}, {"seq", item.seq},
                               {"deleted", item.deleted}, {"updatedAt", item.updatedAt}, {"expired", item.expired}});
            // The cursor is the seq of the last change listed; an empty page leaves it where it
            // was. With seqs 2, 5 and 6, a cursor of 2 and a page size of 1, the page lists 5,
            // next is 5 and more is true.
            next = item.seq;
        }
        bool more = std::int64_t(changed.size()) > size;
        // The same changes again and again, the cursor one step on each time.
        if (endlessFeed_) {
            next = *since + 1;
            more = true;
        }
        reply(out, 200, {{"changes", changes}, {"next", next}, {"more", more},
                         {"latest", reportedLatest_.value_or(account.counter)}});
    }));

    server.Get(R"(/sync/items/([0-9a-f-]+))", route([this](Account& account, const httplib::Request& in,
                                                         httplib::Response& out) {
        const std::string id = in.matches[1];
        // Comes before the item lookup, so even a read of an unknown id uses up one of these
        // answers.
        if (portalAnswers_ > 0) {
            --portalAnswers_;
            out.status = 200;
            out.set_content("<html><body>Sign in to the hotel network</body></html>", "text/html");
            return;
        }
        const auto it = account.items.find(id);
        if (it == account.items.end()) return reply(out, 404, {{"error", "Not found"}});
        const Item& item = it->second;
        // A deleted item stays in the map, so its 404 can carry the deletion's revision; an id
        // never stored gets a plain 404.
        if (item.deleted)
            return reply(out, 404, {{"error", "Not found"}, {"deleted", true}, {"revision", item.revision}});
        if (item.expired) {
            // An expired copy is reported either by a header or by a code in the body, as expire()
            // was told, so tests can cover a client's handling of both.
            if (expiredByHeader_[id]) {
                out.set_header("X-Nembit-Backup", "expired");
                return reply(out, 404, {{"error", "This copy is no longer kept."}});
            }
            return reply(out, 404, {{"error", "This copy is no longer kept."}, {"code", "EXPIRED"}});
        }
        out.status = 200;
        out.set_header("X-Sync-Revision", std::to_string(item.revision));
        out.set_content(oversized_[id] ? std::string(kMaxItemBytes + 1, 'x') : item.sealed,
                        "application/octet-stream");
    }));

    server.Put(R"(/sync/items/([0-9a-f-]+))", route([this](Account& account, const httplib::Request& in,
                                                         httplib::Response& out) {
        const std::string id = in.matches[1];
        const auto ifMatch = integer(in.get_header_value("If-Match"));
        const std::string kind = in.get_header_value("X-Sync-Kind");
        if (!ifMatch || !isKind(kind)) return reply(out, 400, {{"error", "Bad request."}});
        if (in.body.size() > kMaxItemBytes)
            return reply(out, 413, {{"error", "This item is larger than the service accepts."}, {"code", "ITEM_TOO_LARGE"}});
        auto it = account.items.find(id);
        // An unknown id counts as revision 0, so creating an item takes "If-Match" 0. A deleted
        // item keeps its revision: if it was deleted at 9, writing it again takes 9, and 0 gets a
        // 409 naming 9 and deleted.
        const std::int64_t current = it == account.items.end() ? 0 : it->second.revision;
        if (*ifMatch != current)
            return reply(out, 409, {{"error", "Revision mismatch"}, {"code", "REVISION_MISMATCH"},
                                    {"revision", current},
                                    {"deleted", it != account.items.end() && it->second.deleted}});
        Item& item = account.items[id];
        item.kind = kind;
        item.sealed = in.body;
        item.deleted = item.expired = false;
        item.revision = item.seq = ++account.counter;
        item.updatedAt = nowText();
        reply(out, 200, {{"revision", item.revision}});
    }));

    server.Delete(R"(/sync/items/([0-9a-f-]+))", route([this](Account& account, const httplib::Request& in,
                                                            httplib::Response& out) {
        const std::string id = in.matches[1];
        const auto ifMatch = integer(in.get_header_value("If-Match"));
        if (!ifMatch) return reply(out, 400, {{"error", "Bad request."}});
        auto it = account.items.find(id);
        if (it == account.items.end()) return reply(out, 404, {{"error", "Not found"}});
        Item& item = it->second;
        // Checked before the revision, so repeating a deletion gets this 404 and not a 409,
        // whatever revision it sends.
        if (item.deleted)
            return reply(out, 404, {{"error", "Not found"}, {"deleted", true}, {"revision", item.revision}});
        if (*ifMatch != item.revision)
            return reply(out, 409, {{"error", "Revision mismatch"}, {"code", "REVISION_MISMATCH"},
                                    {"revision", item.revision}, {"deleted", false}});
        // The entry is kept as a marker with a new revision and seq; erasing it would leave the
        // feed nothing to tell other devices.
        item.deleted = true;
        item.expired = false;
        item.sealed.clear();
        item.revision = item.seq = ++account.counter;
        item.updatedAt = nowText();
        reply(out, 200, {{"revision", item.revision}});
    }));
    server.Get("/sync/devices", route([this](Account& account, const httplib::Request&, httplib::Response& out) {
        Json list = Json::array();
        const std::string at = nowText();
        for (const auto& d : account.devices) {
            Json entry{{"deviceId", d.deviceId},
                       {"name", d.name},
                       {"status", d.status},
                       {"hasKeyPackage", d.package.has_value()},
                       {"createdAt", at},
                       {"updatedAt", at}};
            // Absent values are left out, not sent as null. The key package is only flagged here
            // and is fetched from its own route.
            if (d.publicKey) entry["publicKey"] = *d.publicKey;
            if (d.commitment) entry["commitment"] = *d.commitment;
            if (d.deviceNonce) entry["deviceNonce"] = *d.deviceNonce;
            if (d.approverId) entry["approverId"] = *d.approverId;
            if (d.approverNonce) entry["approverNonce"] = *d.approverNonce;
            list.push_back(entry);
        }
        reply(out, 200, {{"devices", list}});
    }));

    server.Post("/sync/devices", route([](Account& account, const httplib::Request& in, httplib::Response& out) {
        // With exceptions turned off, malformed JSON gives a discarded value, which is not an
        // object and so gets the 400 below.
        const Json body = Json::parse(in.body, nullptr, false);
        if (!body.is_object() || !body.contains("deviceId") || !body["deviceId"].is_string() ||
            !body.contains("name") || !body.contains("trusted"))
            return reply(out, 400, {{"error", "Bad request."}});
        Device device;
        device.deviceId = body["deviceId"];
        device.name = body["name"];
        device.status = body["trusted"].get<bool>() ? "trusted" : "pending";
        if (body.contains("publicKey")) device.publicKey = body["publicKey"];
        if (body.contains("commitment")) device.commitment = body["commitment"];
        device.body = in.body;
        // Registering again replaces the entry and moves it to the end, dropping nonces, approver
        // and key package from an earlier pairing.
        std::erase_if(account.devices, [&](const Device& d) { return d.deviceId == device.deviceId; });
        account.devices.push_back(std::move(device));
        reply(out, 201, Json::object());
    }));

    // The pairing steps: the approver's nonce, the new device's reveal, the key package.
    server.Post(R"(/sync/devices/([0-9a-f-]+)/(approve|reveal|key))",
                route([](Account& account, const httplib::Request& in, httplib::Response& out) {
                    const std::string id = in.matches[1];
                    const std::string step = in.matches[2];
                    const Json body = Json::parse(in.body, nullptr, false);
                    auto it = std::find_if(account.devices.begin(), account.devices.end(),
                                           [&](const Device& d) { return d.deviceId == id; });
                    if (it == account.devices.end()) return reply(out, 404, {{"error", "Not found"}});
                    if (!body.is_object()) return reply(out, 400, {{"error", "Bad request."}});
                    // A missing or non-string field gives nothing, and the assignments below then
                    // clear any earlier value.
                    auto text = [&](const char* key) -> std::optional<std::string> {
                        if (!body.contains(key) || !body[key].is_string()) return std::nullopt;
                        return body[key].get<std::string>();
                    };
                    if (step == "approve") {
                        it->approverId = text("approverId");
                        it->approverNonce = text("nonce");
                    } else if (step == "reveal") {
                        it->publicKey = text("publicKey");
                        it->deviceNonce = text("nonce");
                    } else {
                        it->package = text("package");
                        it->packageApprover = text("approverId");
                        // Storing the package is what makes a pending device trusted. The steps
                        // are not checked for order, so a test can send them in any sequence.
                        it->status = "trusted";
                    }
                    reply(out, 200, Json::object());
                }));

    server.Get(R"(/sync/devices/([0-9a-f-]+)/key)", route([](Account& account, const httplib::Request& in,
                                                             httplib::Response& out) {
        const std::string id = in.matches[1];
        for (const auto& d : account.devices)
            if (d.deviceId == id && d.package)
                return reply(out, 200, {{"package", *d.package}, {"approverId", d.packageApprover.value_or("")}});
        reply(out, 404, {{"error", "Not found"}});
    }));

    server.Delete(R"(/sync/devices/([0-9a-f-]+))", route([](Account& account, const httplib::Request& in,
                                                             httplib::Response& out) {
        const std::string id = in.matches[1];
        // erase_if returns how many entries went, so zero means the id was unknown. The account's
        // items are untouched.
        if (!std::erase_if(account.devices, [&](const Device& d) { return d.deviceId == id; }))
            return reply(out, 404, {{"error", "Not found"}});
        reply(out, 200, Json::object());
    }));
}

} // namespace nembit::test
