/*
 * Plays the Bluetooth side of the card in memory: a central holds simulated cards and answers
 * scans, connections and writes as each card's options dictate. Requests change state under a lock
 * and then hand their callbacks to the executor queue, directly or after a clock delay. A write is
 * recorded and then answered from its text, with reply lines, audio chunks or a recording passed
 * to the Wi-Fi port. start has to come before calls that lead to callbacks, since it stores the
 * delegate they use. The central's mutex guards its card list and state, and each card's own mutex
 * guards its connection flags, bound key and command record.
 */
#include "pocket/sim/SimulatedCard.h"

#include "pocket/sim/SimulatedWiFiPort.h"

#include "base/Clock.h"
#include "base/Executor.h"
#include "pocket/link/PocketCardIdentifiers.h"
#include "pocket/link/PocketProtocol.h"

#include <algorithm>
#include <cstdlib>

namespace nembit {

namespace {

// One service with three characteristics: commands are written to the first, while text replies
// and audio come back as notifications on separate ones.
const BleUuid kService = BleUuid::of("FFD0");
const BleCharacteristic kCommand{kService, BleUuid::of("FFD1"),
                                 BleCharacteristic::write | BleCharacteristic::writeWithoutResponse};
const BleCharacteristic kReply{kService, BleUuid::of("FFD2"), BleCharacteristic::notify};
const BleCharacteristic kAudio{kService, BleUuid::of("FFD3"), BleCharacteristic::notify};

// Empty fields are kept, so "APP&SK&" gives three fields with the last one empty and passes a
// check for three. Empty text gives one empty field.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto amp = text.find('&', start);
        out.push_back(text.substr(start, amp == std::string::npos ? std::string::npos : amp - start));
        if (amp == std::string::npos) return out;
        start = amp + 1;
    }
}

// Where the card stops sending this recording, if it does.
std::optional<std::size_t> stallOf(const SimulatedCardOptions& options, const SimulatedCard::File& file) {
    // A limit set for this file's name wins over the one for the whole card; with neither, the
    // recording is sent in full.
    if (const auto it = options.stallsAfter.find(file.name); it != options.stallsAfter.end()) return it->second;
    return options.stallAfterBytes;
}

// %g drops trailing zeros, so 12.0 becomes "12" and 12.5 stays "12.5". It keeps six significant
// digits.
std::string seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", s);
    return buf;
}

} // namespace

SimulatedCard::SimulatedCard(SimulatedCardOptions o) : options(std::move(o)) {}

// Returned as a copy, so the caller can read it while later writes are still being recorded.
std::vector<std::string> SimulatedCard::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}
std::optional<std::string> SimulatedCard::boundKey() const {
    std::lock_guard lock(mutex_);
    return bound_;
}
std::optional<Date> SimulatedCard::clockSetTo() const {
    std::lock_guard lock(mutex_);
    return clock_;
}
bool SimulatedCard::connected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

SimulatedCentral::SimulatedCentral(Executor& queue, Clock& clock, BleCentralState state)
    : queue_(queue), clock_(clock), state_(state) {}

SimulatedCentral::~SimulatedCentral() = default;

// The card is filled in before it joins the list, so its own lock is not needed yet. One held by
// another app starts out connected, which keeps it out of scans.
std::shared_ptr<SimulatedCard> SimulatedCentral::add(SimulatedCardOptions options) {
    auto card = std::make_shared<SimulatedCard>(std::move(options));
    card->bound_ = card->options.heldKey;
    if (card->options.heldByAnotherApp) card->connected_ = true;
    std::lock_guard lock(mutex_);
    cards_.push_back(card);
    return card;
}

// Work passes through the queue even after a delay, and alive_ is checked just before it runs, so
// work still waiting once alive_ is released is dropped. The queue is held by address and must
// outlive any waiting timer.
void SimulatedCentral::post(std::function<void()> work, double delay) {
    auto run = [q = &queue_, alive = std::weak_ptr<bool>(alive_), work = std::move(work)] {
        q->post([alive, work] {
            if (alive.lock()) work();
        });
    };
    if (delay <= 0) {
        run();
        return;
    }
    clock_.after(Clock::Duration(delay), run).release();
}

void SimulatedCentral::setState(BleCentralState state) {
    {
        std::lock_guard lock(mutex_);
        state_ = state;
    }
    // The state may be set before there is a delegate to tell; start then reports whatever it
    // finds.
    post([this, state] {
        if (delegate_) delegate_->centralDidUpdateState(state);
    });
}

void SimulatedCentral::start(BleCentralDelegate& delegate) {
    delegate_ = &delegate;
    // The state is read when the work runs, so a change made in between is the one reported.
    post([this] { delegate_->centralDidUpdateState(state()); });
}

BleCentralState SimulatedCentral::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::shared_ptr<SimulatedCard> SimulatedCentral::find(const Uuid& id) const {
    std::lock_guard lock(mutex_);
    for (const auto& c : cards_)
        if (c->id == id) return c;
    return nullptr;
}

void SimulatedCentral::scan() {
    std::vector<std::shared_ptr<SimulatedCard>> cards;
    {
        std::lock_guard lock(mutex_);
        ++scans_;
        // Copied so the central's lock is free while the cards are examined. A card added after
        // this point is found only by another scan.
        cards = cards_;
    }
    for (const auto& card : cards) {
        if (!card->options.inRange || card->connected()) continue; // a connected card stops advertising
        BleAdvertisement adv;
        if (!card->options.name.empty()) adv.localName = card->options.name;
        for (const auto& s : card->options.advertised) adv.serviceUuids.push_back(BleUuid::of(s));
        adv.rssi = card->options.rssi;
        post([this, card, adv] { delegate_->centralDidDiscover({card->id, adv.localName}, adv); });
    }
}

// Nothing to stop, since a scan is a single pass; advertisements already posted still arrive.
void SimulatedCentral::stopScan() {}

// Looks at the identifier alone, so a card that is out of range or already connected is found too.
std::optional<BlePeripheral> SimulatedCentral::retrieve(const Uuid& id) {
    auto card = find(id);
    if (!card) return std::nullopt;
    return BlePeripheral{card->id, peripheralName(id)};
}

// The requested services are ignored: a card is listed when another app holds it and it offers the
// card service. The name is worked out in place because peripheralName would take this same lock
// again through find.
std::vector<BlePeripheral> SimulatedCentral::connectedPeripherals(const std::vector<BleUuid>&) {
    std::vector<BlePeripheral> out;
    std::lock_guard lock(mutex_);
    for (const auto& c : cards_)
        if (c->options.heldByAnotherApp && c->options.offersCardService)
            out.push_back({c->id, c->options.name.empty() ? std::nullopt : std::optional(c->options.name)});
    return out;
}

// No failure is reported. An unknown id is ignored, and a card out of range only has the request
// remembered, for setInRange to complete or cancelConnection to clear.
void SimulatedCentral::connect(const Uuid& id) {
    auto card = find(id);
    if (!card) return;
    if (!card->options.inRange) {
        std::lock_guard lock(card->mutex_);
        card->connectPending_ = true; // until it comes back
        return;
    }
    {
        std::lock_guard lock(card->mutex_);
        card->connected_ = true;
    }
    post([this, card] {
        delegate_->centralDidConnect({card->id, peripheralName(card->id)});
        // Sent without checking audioNotifying_, so the delegate gets audio right after
        // connecting, with no subscription needed.
        if (card->options.strayAudioOnConnect)
            delegate_->peripheralDidUpdateValue(card->id, kAudio, std::string("\xFF\xF3\x48\xC4", 4), false);
    });
}

// The flags change when the posted work runs, not when the drop is requested. If two drops are
// waiting, the second finds the card unconnected and reports nothing, so the delegate hears of one
// loss once.
void SimulatedCentral::disconnect(const std::shared_ptr<SimulatedCard>& card, BleDisconnectError error, double delay) {
    post(
        [this, card, error] {
            {
                std::lock_guard lock(card->mutex_);
                if (!card->connected_) return;
                card->connected_ = false;
                // After a reconnect, audio needs a new setNotify.
                card->audioNotifying_ = false;
            }
            // Called outside the lock, because a delegate that asks whether the card is connected
            // takes the same mutex.
            delegate_->centralDidDisconnect({card->id, peripheralName(card->id)}, error);
        },
        delay);
}

void SimulatedCentral::drop(const std::shared_ptr<SimulatedCard>& card, BleDisconnectError::Code code) {
    disconnect(card, BleDisconnectError{code, {}});
}

// Covers both stages: a request still waiting for the card is forgotten, and a live link is
// dropped. The disconnect callback comes only in the second case.
void SimulatedCentral::cancelConnection(const Uuid& id) {
    if (auto card = find(id)) {
        {
            std::lock_guard lock(card->mutex_);
            card->connectPending_ = false;
        }
        disconnect(card, BleDisconnectError{});
    }
}

// Leaves a live connection as it is; going out of range hides the card from scans and makes a new
// connect wait.
void SimulatedCentral::setInRange(const std::shared_ptr<SimulatedCard>& card, bool inRange) {
    card->options.inRange = inRange;
    bool pending;
    {
        std::lock_guard lock(card->mutex_);
        pending = std::exchange(card->connectPending_, false);
    }
    // Done after the lock is released, since connect takes the card's mutex itself.
    if (inRange && pending) connect(card->id);
}

bool SimulatedCentral::isConnected(const Uuid& id) const {
    auto card = find(id);
    return card && card->connected();
}

std::optional<std::string> SimulatedCentral::peripheralName(const Uuid& id) const {
    auto card = find(id);
    if (!card || card->options.name.empty()) return std::nullopt;
    return card->options.name;
}

void SimulatedCentral::discoverServices(const Uuid& id) {
    auto card = find(id);
    if (!card) return;
    std::vector<BleUuid> services;
    // A card without this service still answers, with just its other services or an empty list.
    if (card->options.offersCardService) services.push_back(kService);
    for (const auto& s : card->options.otherServices) services.push_back(BleUuid::of(s));
    post([this, id, services] { delegate_->peripheralDidDiscoverServices(id, services, std::nullopt); },
         card->options.describeDelay);
}

void SimulatedCentral::discoverCharacteristics(const Uuid& id, const BleUuid& service) {
    auto card = find(id);
    if (!card) return;
    std::vector<BleCharacteristic> chars;
    // Any other service, or this one with noProtocolCharacteristics set, shows a single readable
    // characteristic, so discovery succeeds but offers nowhere to send a command.
    if (service == kService && !card->options.noProtocolCharacteristics) chars = {kCommand, kReply, kAudio};
    else chars = {BleCharacteristic{service, BleUuid::of("2A29"), BleCharacteristic::read}};
    post([this, id, service, chars] { delegate_->peripheralDidDiscoverCharacteristics(id, service, chars); });
}

void SimulatedCentral::setNotify(const Uuid& id, const BleCharacteristic& characteristic, bool on) {
    auto card = find(id);
    // Only audio subscriptions are tracked; replies reach the delegate without one.
    if (!card || characteristic.uuid != kAudio.uuid) return;
    std::lock_guard lock(card->mutex_);
    card->audioNotifying_ = on;
}

void SimulatedCentral::readRssi(const Uuid& id) {
    auto card = find(id);
    if (!card) return;
    post([this, id, rssi = card->options.rssi] { delegate_->peripheralDidReadRssi(id, rssi); });
}

// Each command is recorded before it is answered, so commands() also shows those the card leaves
// without a reply. A write to an unconnected card is neither recorded nor answered.
void SimulatedCentral::write(const Uuid& id, const BleCharacteristic&, const std::string& bytes, bool) {
    auto card = find(id);
    if (!card || !card->connected()) return;
    {
        std::lock_guard lock(card->mutex_);
        card->commands_.push_back(bytes);
    }
    answer(card, bytes);
}

// Delivers the same lines in one of two shapes: one value per line, or with crlfBatches a single
// value holding them all, each ended by CR LF.
void SimulatedCentral::notifyLines(const std::shared_ptr<SimulatedCard>& card, const std::vector<std::string>& lines,
                                   double delay) {
    std::vector<std::string> values;
    // The unreadable value goes ahead of the real reply, so the reader has to get past it.
    if (card->options.invalidUtf8First) values.push_back("MCU&\xFF\xFE");
    if (card->options.crlfBatches) {
        std::string joined;
        for (const auto& l : lines) joined += l + "\r\n";
        values.push_back(joined);
    } else {
        values.insert(values.end(), lines.begin(), lines.end());
    }
    post(
        [this, card, values] {
            // The connection is checked for each value as it is sent, since the link may have
            // dropped while the reply waited.
            for (const auto& v : values)
                if (card->connected()) delegate_->peripheralDidUpdateValue(card->id, kReply, v, false);
        },
        delay);
}

void SimulatedCentral::answer(const std::shared_ptr<SimulatedCard>& card, const std::string& command) {
    const auto& o = card->options;
    const double late = o.lateSeconds;
    // Tested first because it does not start with APP, and because a card set to answer everything
    // as unknown still obeys it. No reply line is sent; the link drops after 0.4.
    if (command == "TRA&FBA&HXIBD") {
        if (!o.ignoreReset) {
            {
                std::lock_guard lock(card->mutex_);
                card->bound_.reset();
            }
            disconnect(card, BleDisconnectError{BleDisconnectError::Code::peripheralDisconnected, {}}, 0.4);
        }
        return;
    }
    if (o.answerUnknown) {
        notifyLines(card, {"MCU&UNKNOWN"}, late);
        return;
    }
    const auto f = split(command);
    // Text that is not a command gets silence, unlike an unknown head, which gets MCU&UNKNOWN.
    if (f.size() < 2 || f[0] != "APP") return;
    const std::string& head = f[1];
    std::vector<std::string> lines;
    if (head == "SK" && f.size() >= 3) {
        std::optional<std::string> bound;
        {
            std::lock_guard lock(card->mutex_);
            // The first key offered to an unbound card becomes its key: "APP&SK&k1" binds k1 and
            // is accepted, and a later "APP&SK&k2" is refused.
            if (!card->bound_) card->bound_ = f[2];
            bound = card->bound_;
        }
        if (*bound == f[2]) {
            lines = {"MCU&SK&OK"};
        } else if (o.silentAfterWrongKey) {
            disconnect(card, BleDisconnectError{BleDisconnectError::Code::peripheralDisconnected, {}}, 1);
            return;
        } else {
            notifyLines(card, {"MCU&SK&ERR"}, late);
            // Dropped 0.1 after the refusal, because notifyLines sends nothing once the card is
            // unconnected.
            disconnect(card, BleDisconnectError{BleDisconnectError::Code::peripheralDisconnected, {}}, late + 0.1);
            return;
        }
    } else if (head == "BAT") {
        lines = {"MCU&BAT&" + std::to_string(card->battery)};
    } else if (head == "FW") {
        lines = {"MCU&FW&" + card->firmware};
    } else if (head == "SPACE") {
        lines = {"MCU&SPACE&" + std::to_string(card->freeMB) + "&" + std::to_string(card->totalMB)};
    } else if (head == "WIFI") {
        lines = {card->givesWifiDetails ? "MCU&WIFI&" + card->wifiName + "&" + card->wifiPass : "MCU&UNKNOWN"};
    } else if (head == "WIFIO") {
        lines = {"MCU&WIFIO"};
    } else if (head == "U" && f.size() == 3 && f[2] == "WIFI") {
        // Second step of a Wi-Fi download: an earlier "APP&U&folder&name" left the recording in
        // wifiChosen_, and this passes it to the port. It is taken out, so a repeated request is
        // still confirmed but serves nothing.
        std::optional<SimulatedCard::WiFiChoice> chosen;
        {
            std::lock_guard lock(card->mutex_);
            chosen = std::exchange(card->wifiChosen_, std::nullopt);
        }
        if (chosen && card->wifiPort) card->wifiPort->serve(std::move(chosen->audio), chosen->stallAfter);
        lines = {"MCU&U&WIFI"};
    } else if (head == "T" && f.size() >= 3) {
        if (o.confirmClock) {
            // A time that cannot be parsed leaves the clock alone, yet the reply is still OK.
            if (auto d = PocketProtocol::pocketTimestampDate(f[2])) {
                std::lock_guard lock(card->mutex_);
                card->clock_ = d;
            }
            lines = {"MCU&T&OK"};
        } else {
            // Without confirmClock the card answers with its battery line, so the sender sees a
            // reply that does not confirm the time.
            lines = {"MCU&BAT&" + std::to_string(card->battery)};
        }
    } else if (head == "LIST_DIRS") {
        std::vector<std::string> folders;
        for (const auto& file : card->files)
            if (std::find(folders.begin(), folders.end(), file.folder) == folders.end()) folders.push_back(file.folder);
        for (const auto& folder : folders) lines.push_back("MCU&DIRS&" + folder);
        // countSkew makes the total disagree with the lines before it: two folders and a skew of 1
        // give "MCU&DIRS_SUM&3".
        lines.push_back("MCU&DIRS_SUM&" + std::to_string(static_cast<int>(folders.size()) + o.countSkew));
    } else if (head == "LIST" && f.size() >= 3) {
        int count = 0;
        for (const auto& file : card->files)
            if (file.folder == f[2]) {
                lines.push_back("MCU&F&" + file.folder + "&" + file.name + "&" + seconds(file.seconds));
                ++count;
            }
        // The total is sent even for a folder with no files, where it is the whole reply.
        lines.push_back("MCU&LIST&" + std::to_string(count + o.countSkew));
    } else if (head == "D" && f.size() >= 4) {
        // Folder and name must both match. Deleting a file that is not there changes nothing and
        // is still answered OK.
        std::erase_if(card->files, [&](const auto& file) { return file.folder == f[2] && file.name == f[3]; });
        lines = {"MCU&D&OK"};
    } else if (head == "STA") {
        // The reply is fixed, and no file is added to the card.
        lines = {"MCU&STA&PH250131093000"};
    } else if (head == "STO") {
        lines = {"MCU&STO"};
    } else if (head == "U" && f.size() >= 4) {
        for (const auto& file : card->files)
            if (file.folder == f[2] && file.name == f[3]) {
                if (card->wifiPort && card->wifiPort->hasClient()) {
                    // Asked while a client waits on the file port: the bytes go there.
                    {
                        std::lock_guard lock(card->mutex_);
                        // Only set aside here; the bytes move when "APP&U&WIFI" follows.
                        card->wifiChosen_ = SimulatedCard::WiFiChoice{file.audio, stallOf(o, file)};
                    }
                    if (!o.omitSize)
                        lines = {"MCU&U&" + std::to_string(o.statedSize.value_or(static_cast<std::int64_t>(file.audio.size())))};
                    notifyLines(card, lines, late);
                    return;
                }
                sendAudio(card, file);
                return;
            }
        lines = {"MCU&UNKNOWN"};
    } else {
        lines = {"MCU&UNKNOWN"};
    }
    notifyLines(card, lines, late);
}

// Cuts the recording up beforehand, then plays it back in one piece of posted work: the size line,
// the chunks and the closing "MCU&OFF".
void SimulatedCentral::sendAudio(const std::shared_ptr<SimulatedCard>& card, const SimulatedCard::File& file) {
    const auto& o = card->options;
    std::vector<std::string> chunks;
    const std::string& audio = file.audio;
    std::size_t pos = 0, i = 0;
    const std::optional<std::size_t> stall = stallOf(o, file);
    std::size_t limit = stall ? std::min(*stall, audio.size()) : audio.size();
    while (pos < limit) {
        // The sizes are used in rotation and the last chunk is cut to fit: sizes 100 and 50 with a
        // limit of 220 give 100, 50 and 70. The list must not be empty, since its length is the
        // divisor.
        const auto size = std::min(o.chunkSizes[i++ % o.chunkSizes.size()], limit - pos);
        chunks.push_back(audio.substr(pos, size));
        pos += size;
    }
    // Sends the last chunk twice, so more bytes arrive than were cut from the recording.
    if (o.repeatClosing && !chunks.empty()) chunks.push_back(chunks.back());
    std::vector<std::string> before;
    if (!o.omitSize)
        before.push_back("MCU&U&" + std::to_string(o.statedSize.value_or(static_cast<std::int64_t>(audio.size()))));
    std::optional<BleDisconnectError::Code> dropCode = o.dropDuringDownload;
    // A drop code for the whole card wins; a file listed by name is always lost to a timeout.
    if (!dropCode && o.dropsDuring.count(file.name)) dropCode = BleDisconnectError::Code::connectionTimeout;
    post(
        [this, card, chunks, before, stalls = stall.has_value(), dropCode] {
            for (const auto& line : before) delegate_->peripheralDidUpdateValue(card->id, kReply, line, false);
            for (std::size_t k = 0; k < chunks.size(); ++k) {
                // The link is lost halfway: of 5 chunks, 2 go out first. The closing line is never
                // sent, and a recording with no chunks does not drop at all.
                if (dropCode && k == chunks.size() / 2) {
                    {
                        std::lock_guard lock(card->mutex_);
                        card->connected_ = false;
                    }
                    delegate_->centralDidDisconnect({card->id, peripheralName(card->id)}, BleDisconnectError{*dropCode, {}});
                    return;
                }
                // Looked up again for each chunk; those sent while audio is unsubscribed or the
                // card unconnected are lost, not kept for later.
                bool notifying;
                {
                    std::lock_guard lock(card->mutex_);
                    notifying = card->audioNotifying_ && card->connected_;
                }
                if (notifying) delegate_->peripheralDidUpdateValue(card->id, kAudio, chunks[k], false);
            }
            // Having a limit is enough to hold back the closing line: a limit of 1000 on a
            // 400-byte recording sends all 400 bytes and still no "MCU&OFF".
            if (!stalls) delegate_->peripheralDidUpdateValue(card->id, kReply, "MCU&OFF", false);
        },
        o.lateSeconds);
}

} // namespace nembit
