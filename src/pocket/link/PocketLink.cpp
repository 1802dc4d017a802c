/*
 * Finds the card over Bluetooth, keeps the connection, and carries commands, listings, downloads
 * and deletions across it. A run starts in connect under a token and moves through scan, attach,
 * service and characteristic discovery; it then releases a waiting transfer or starts the
 * handshake on a worker. Connection state is handled in work posted to the link queue, while the
 * report and the published values change on the main queue. Calls that wait for the card block
 * their thread and must not run on the link queue, which delivers what they wait for. Blocked
 * transfers sleep on a Waiter that success, failure, timeout or stop can settle.
 */
#include "pocket/link/PocketLink.h"

#include "app/KeychainStore.h"
#include "app/PlatformWording.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/QuitStop.h"
#include "base/Text.h"
#include "base/UserDefaults.h"
#include "pocket/link/PocketCardIdentifiers.h"
#include "pocket/link/PocketCardMemory.h"
#include "pocket/link/PocketConnectionWording.h"
#include "pocket/link/PocketSyncLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>

namespace nembit {

namespace {

using Command = PocketProtocol::Command;
using Reply = PocketProtocol::Reply;
using CK = PocketProtocol::Command::Kind;
using RK = PocketProtocol::Reply::Kind;

const std::string kDeviceWord(PlatformWording::deviceName);

// A disconnect that carries no error is taken as this device having ended the link; that matters
// later, because such a drop does not lead to a reconnect.
PocketDrop dropFrom(const BleDisconnectError& error) {
    switch (error.code) {
    case BleDisconnectError::Code::none: return PocketDrop::byThisDevice;
    case BleDisconnectError::Code::connectionTimeout: return PocketDrop::outOfRange;
    case BleDisconnectError::Code::peripheralDisconnected: return PocketDrop::endedByCard;
    case BleDisconnectError::Code::other: break;
    }
    return PocketDrop::other;
}

std::string errorDescription(const BleDisconnectError& error) {
    // The platform's own text wins, and the sentences below stand in only when it gave none.
    if (!error.description.empty()) return error.description;
    switch (error.code) {
    case BleDisconnectError::Code::connectionTimeout: return "The connection has timed out unexpectedly.";
    case BleDisconnectError::Code::peripheralDisconnected: return "The specified device has disconnected from us.";
    default: return "Unknown error.";
    }
}

// Each line goes through maskedForLog before it is joined, so callers can log a whole answer
// without masking it themselves. An empty answer reads "nothing".
std::string joinedLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) {
        if (!out.empty()) out += " ";
        out += maskedForLog(line);
    }
    return out.empty() ? "nothing" : out;
}

// Returns the first line that both parses and satisfies pred; lines that do not parse are passed
// over.
template <typename Pred>
std::optional<Reply> firstReply(const std::vector<std::string>& lines, Pred pred) {
    for (const auto& line : lines)
        if (auto r = Reply::parse(line); r && pred(*r)) return r;
    return std::nullopt;
}

std::optional<Reply> firstOfKind(const std::vector<std::string>& lines, RK kind) {
    return firstReply(lines, [kind](const Reply& r) { return r.kind == kind; });
}

// Rounds down, so 12.9 seconds is written as "12".
std::string wholeSeconds(double seconds) { return std::to_string(static_cast<long long>(std::floor(seconds))); }

// Guards only the gShared pointer. The link's own state has its own mutexes and queues.
std::mutex gSharedMutex;
PocketLink* gShared = nullptr;

} // namespace

// The identifiers are joined in the order of the offer, so the same cards in another order give a
// different identity.
std::string PocketCardOffer::identity() const {
    std::string out;
    for (const auto& c : cards) {
        if (!out.empty()) out += "|";
        out += c.id;
    }
    return out;
}

// ---- Waiter

void PocketLink::Waiter::settle(std::optional<PocketTransferError> failure) {
    {
        std::lock_guard lock(mutex_);
        // The first outcome wins. A timeout, a disconnect and a success can all reach the same
        // waiter, and whatever comes after the first is ignored.
        if (settled_) return;
        settled_ = true;
        failure_ = std::move(failure);
    }
    // Called after the lock is released, so a woken thread can take the mutex at once.
    cv_.notify_all();
}

// Blocks the calling thread until settle is called. It returns normally when the waiter was
// settled without a failure and throws the stored failure otherwise; a quit ends the wait with an
// error of its own.
void PocketLink::Waiter::wait() {
    QuitStop quit;
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so a waiter settled before this call returns at
    // once. A false result means the stop was asked for while nothing had settled it.
    if (!cv_.wait(lock, quit.token(), [this] { return settled_; }))
        throw PocketTransferError::linkUnavailable("The transfer was stopped.");
    if (failure_) throw *failure_;
}

bool PocketLink::Waiter::isSettled() const {
    std::lock_guard lock(mutex_);
    return settled_;
}

// ---- construction

PocketLink::PocketLink(BleCentral& central, Executor& linkQueue, Executor& mainQueue, Executor& worker,
                       Executor& background, Clock& clock, PocketCardMemory& memory,
                       std::filesystem::path reportsFolder)
    : central_(central), linkQueue_(linkQueue), main_(mainQueue), worker_(worker), background_(background),
      clock_(clock), memory_(memory), reportsFolder_(std::move(reportsFolder)),
      report_(PocketDiscoveryReport::fresh(clock.now())), location_(std::make_shared<PocketLocationSink>()) {}

PocketLink::~PocketLink() = default;

PocketLink& PocketLink::shared() {
    // Held through the whole first construction, so two threads asking at the same time get the
    // same link.
    std::lock_guard lock(gSharedMutex);
    if (!gShared) {
        // Nothing installed a central: a link whose Bluetooth reports itself unsupported.
        struct NoCentral final : BleCentral {
            BleCentralDelegate* delegate = nullptr;
            void start(BleCentralDelegate& d) override {
                delegate = &d;
                // Reporting the state from within start lets the first connect fail with a message
                // about Bluetooth instead of waiting for an event that will not come.
                d.centralDidUpdateState(BleCentralState::unsupported);
            }
            BleCentralState state() const override { return BleCentralState::unsupported; }
            void scan() override {}
            void stopScan() override {}
            std::optional<BlePeripheral> retrieve(const Uuid&) override { return std::nullopt; }
            std::vector<BlePeripheral> connectedPeripherals(const std::vector<BleUuid>&) override { return {}; }
            void connect(const Uuid&) override {}
            void cancelConnection(const Uuid&) override {}
            bool isConnected(const Uuid&) const override { return false; }
            std::optional<std::string> peripheralName(const Uuid&) const override { return std::nullopt; }
            void discoverServices(const Uuid&) override {}
            void discoverCharacteristics(const Uuid&, const BleUuid&) override {}
            void setNotify(const Uuid&, const BleCharacteristic&, bool) override {}
            void write(const Uuid&, const BleCharacteristic&, const std::string&, bool) override {}
            void readRssi(const Uuid&) override {}
        };
        static NoCentral central;
        static SerialQueue queue("com.nembit.pocket.ble");
        PocketCardMemory& memory = PocketCardMemory::shared();
        // Declared after the central and the queue it refers to, so at exit it is destroyed before
        // them.
        static PocketLink fallback(central, queue, Executor::main(), Executor::background(), Executor::background(),
                                   Clock::system(), memory, AppPaths::shared().documents() / "PocketReports");
        gShared = &fallback;
    }
    return *gShared;
}

// The pointer is stored without taking ownership, so the caller keeps the link alive while it is
// installed. Installing null makes the next shared() fall back to the built-in link; references
// handed out earlier still point to the previous one.
void PocketLink::installShared(PocketLink* link) {
    std::lock_guard lock(gSharedMutex);
    gShared = link;
}

// The hooks are called later from work posted to the main queue, and each is tested first, so a
// hook left empty is simply skipped.
void PocketLink::useSettings(PocketLinkSettings settings) { settings_ = std::move(settings); }

void PocketLink::useLocationSink(std::shared_ptr<PocketLocationSink> sink) {
    // A null sink is replaced by a default one, because the callers use location_ without testing
    // it.
    location_ = sink ? std::move(sink) : std::make_shared<PocketLocationSink>();
}

// ---- shared steps

void PocketLink::onLinkQueue(std::function<void()> work) {
    // The weak pointer stops work that is still queued when the link is destroyed: alive_ goes
    // with the link, the lock fails, and the work is dropped before it touches a dead object.
    linkQueue_.post([alive = std::weak_ptr<bool>(alive_), work = std::move(work)] {
        if (alive.lock()) work();
    });
}

void PocketLink::onMain(std::function<void()> work) {
    main_.post([alive = std::weak_ptr<bool>(alive_), work = std::move(work)] {
        if (alive.lock()) work();
    });
}

// The way other threads change report_: the edit travels to the main queue, where the report
// lives, and changed() follows it there. Values the edit needs must be captured by copy, since it
// runs after the caller has moved on.
void PocketLink::updateReport(std::function<void(PocketDiscoveryReport&)> change) {
    onMain([this, change = std::move(change)] {
        change(report_);
        changed();
    });
}

// Writes the given report as it stands, or a copy of the current one when none is given.
void PocketLink::saveReport(std::optional<PocketDiscoveryReport> report) {
    auto write = [this](PocketDiscoveryReport copy) {
        // The folder and the report go along by value, so the file is written in the background
        // without touching the link.
        background_.post([folder = reportsFolder_, copy = std::move(copy)] { writeDiscoveryReport(folder, copy); });
    };
    if (report) {
        write(std::move(*report));
        return;
    }
    // Taken on the main queue, after every change asked for before it.
    onMain([this, write] { write(report_); });
}

// Zero means that no run is under way. The number can be out of date as soon as it is returned,
// which is why endRun compares it again under the lock.
unsigned long long PocketLink::currentRun() const {
    std::lock_guard lock(runMutex_);
    return runToken_;
}

// With stillRunning true it only publishes the running state, because connect has already taken
// the token. With false it also gives the token back, which lets the next connect start a run.
void PocketLink::endRun(bool stillRunning, unsigned long long run) {
    if (!stillRunning) {
        std::lock_guard lock(runMutex_);
        // A run ends only itself: a step of an earlier run, or of none, leaves the current one alone.
        if (run == 0 || run != runToken_) return;
        // If run 3 has been replaced by run 4, a late endRun(false, 3) returns above and this line
        // is not reached.
        runToken_ = 0;
    }
    onMain([this, stillRunning] {
        isRunning_ = stillRunning;
        changed();
    });
}

void PocketLink::setAwaiting(std::optional<PocketAwaiting> awaiting) {
    onMain([this, awaiting] {
        // An unchanged value sends no notification, so repeated clearing costs nothing to whoever
        // listens.
        if (awaiting_ == awaiting) return;
        awaiting_ = awaiting;
        changed();
    });
}

void PocketLink::offerCards(std::optional<PocketCardOffer> offer) {
    onMain([this, offer = std::move(offer)] {
        cardOffer_ = offer;
        changed();
    });
}

// Records the message, ends the run and wakes blocked transfers. The waiters are settled whatever
// the run number is, so a failure reported with run 0 still reaches a transfer that is waiting.
void PocketLink::fail(const std::string& message, unsigned long long run) {
    onMain([this, message] {
        report_.failure = message;
        changed();
        // The copy is taken here, on the main queue, right after the message was set, so the saved
        // report contains it.
        saveReport(report_);
    });
    endRun(false, run);
    const auto failure = PocketTransferError::linkUnavailable(message);
    // take() empties the slot, so the event that would have settled this waiter later finds
    // nothing there.
    if (auto w = readinessSlot_.take()) w->settle(failure);
    if (auto w = downloadSlot_.take()) w->settle(failure);
}

// Keeps the sentence apart from the report as well, so that applyReplyState can withdraw exactly
// this failure once the card accepts a key and leave any other failure standing.
void PocketLink::failForMissingKey(const std::string& message, unsigned long long run) {
    onMain([this, message] { missingKeyFailure_ = message; });
    fail(message, run);
}

// Runs block on the link queue after the delay. There is no way to call it off, so each caller
// makes a late block harmless by checking a flag, a number or a settled state when it runs.
void PocketLink::after(double delay, std::function<void()> block) {
    // Captures the queue and the weak pointer rather than this, since the timer can fire after the
    // link is gone. The queue itself has to outlive the timer.
    auto timer = clock_.after(Clock::Duration(delay), [q = &linkQueue_, alive = std::weak_ptr<bool>(alive_),
                                                      block = std::move(block)] {
        q->post([alive, block] {
            if (alive.lock()) block();
        });
    });
    timer.release();
}

// Like after, but the block is dropped if the generation changed in the meantime. beginRun and
// tearDown raise it: a block armed at generation 4 does nothing once it is 5. Call it on the link
// queue, where generation_ is kept.
void PocketLink::schedule(double delay, std::function<void()> block) {
    const auto armedAt = generation_;
    after(delay, [this, armedAt, block = std::move(block)] {
        if (generation_ == armedAt) block();
    });
}

void PocketLink::log(const std::string& line) { appendPocketSyncLog(reportsFolder_, line, clock_.now()); }

void PocketLink::ensureCentral() {
    if (started_) return;
    // Set before start, because a central may report its state from inside that call, and the
    // handler must already see the link as started.
    started_ = true;
    central_.start(*this);
}

// Runs read on the link queue and blocks until it has a value. Called from the link queue itself
// it would wait for work queued behind it. It posts directly rather than through onLinkQueue,
// where dropped work would leave the future unfulfilled.
template <typename T>
T PocketLink::onLinkQueueSync(std::function<T()> read) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    linkQueue_.post([promise, read = std::move(read)] { promise->set_value(read()); });
    return future.get();
}

// Decides whether a stored key may be used for this device: either the user picked it, or its name
// is that of a card.
bool PocketLink::keyKnownToBeForCard(const std::optional<std::string>& name, bool chosen) const {
    return chosen || PocketProtocol::isCardName(name);
}

bool PocketLink::isConnected() const {
    std::optional<Uuid> id;
    {
        std::lock_guard lock(attachedMutex_);
        // Copied out so that the lock is not held while the central is asked.
        id = attachedId_;
    }
    return id && central_.isConnected(*id);
}

// keyAccepted_ is set when the card accepts a key and cleared when it disconnects; the change
// arrives through the main queue, slightly after the event.
bool PocketLink::isPaired() const { return isConnected() && keyAccepted_; }

// ---- connecting

void PocketLink::connect(const std::optional<Uuid>& card, Purpose purpose, double seconds) {
    // Stays 0 when another run already holds the token, which is how the code below tells joining
    // a run from starting one.
    unsigned long long run = 0;
    {
        std::lock_guard lock(runMutex_);
        if (runToken_ == 0) run = runToken_ = ++lastRunToken_;
    }
    if (run == 0) {
        // A run is under way. A transfer is released once that run has read the card.
        if (purpose == Purpose::transfer)
            onLinkQueue([this] {
                // Only a card whose characteristics have been read can take a transfer. If that
                // has not happened yet, the waiter stays in its slot and
                // peripheralDidDiscoverCharacteristics releases it.
                if (hasInterrogated_ && peripheral_)
                    if (auto w = readinessSlot_.take()) w->settle(std::nullopt);
            });
        return;
    }
    // Starting a connection lifts an earlier hold-off. Left in place, the flag would keep
    // waitToReconnect from acting after the next drop.
    memory_.defaults().remove(PocketCardMemory::heldOffKey);
    offerCards(std::nullopt);
    std::optional<Uuid> attached;
    {
        std::lock_guard lock(attachedMutex_);
        attached = attachedId_;
    }
    // The existing connection serves when no card was named or the named one is already attached,
    // so neither scan nor fresh report is needed.
    if (attached && central_.isConnected(*attached) && (!card || *card == *attached)) {
        {
            std::lock_guard lock(runMutex_);
            // The token is given back at once because no scan follows. The handshake below is
            // passed run 0, so its closing endRun leaves any later run alone.
            if (runToken_ == run) runToken_ = 0;
        }
        if (purpose == Purpose::transfer) {
            if (auto w = readinessSlot_.take()) w->settle(std::nullopt);
            return;
        }
        // Naming a card counts as permission to pair, so only then may the handshake make a new
        // key. It runs on a worker because each command blocks until the card answers.
        worker_.post([this, mayPair = card.has_value(), id = attached->toString()] { beginHandshake(mayPair, id, 0); });
        return;
    }
    updateReport([now = clock_.now()](PocketDiscoveryReport& r) { r = PocketDiscoveryReport::fresh(now); });
    // Publishes that the run is under way; the token itself was taken at the top of connect.
    endRun(true, run);
    onLinkQueue([this, card, purpose, seconds, run] { beginRun(card, purpose, seconds, run); });
}

// Clears what an earlier run left behind and either adopts a connected card, scans, or waits for
// Bluetooth to come on. It runs on the link queue, like the events that carry the run further.
void PocketLink::beginRun(std::optional<Uuid> card, Purpose purpose, double seconds, unsigned long long) {
    // Voids timers still pending from the previous run, such as its scan end or its describe
    // timeout.
    ++generation_;
    autoReconnectEnabled_ = true;
    seen_.clear();
    candidateQueue_.clear();
    candidateIndex_ = 0;
    candidateVerdicts_.clear();
    // Handles of a card that is still attached are kept. Without one they belong to a past
    // connection, and send would find a characteristic with no card behind it.
    if (!peripheral_) {
        commandCharacteristic_.reset();
        replyCharacteristic_.reset();
        audioCharacteristic_.reset();
        audioCharacteristics_.clear();
        servicesAwaitingCharacteristics_ = 0;
        hasInterrogated_ = false;
    }
    requestedPeripheralID_ = card;
    purpose_ = purpose;
    strayAudioFrames_ = 0;
    // Kept as a moment rather than a length, so time spent waiting for Bluetooth counts against
    // the scan.
    scanDeadline_ = clock_.now().adding(seconds);
    if (!started_) {
        // Set before the central starts, because its first state event reads this flag to decide
        // whether to scan.
        wantsScan_ = true;
        ensureCentral();
        return;
    }
    if (central_.state() == BleCentralState::poweredOn) {
        if (!adoptConnectedCard()) startScan(seconds);
    } else {
        wantsScan_ = true;
        // The state the central last gave decides at once.
        centralDidUpdateState(central_.state());
    }
}

// Scans for at least one second, even when the deadline has already passed and the delay is
// negative. finishScan then decides what to do with the devices that were seen.
void PocketLink::startScan(double delay) {
    central_.scan();
    schedule(std::max(1.0, delay), [this] { finishScan(); });
}

// Looks for a card this device is already connected to, since a connected card does not advertise
// and a scan would miss it. A requested card comes first, then the remembered one, then a lone
// card by name. Returns false when the caller should scan instead.
bool PocketLink::adoptConnectedCard() {
    auto services = PocketProtocol::pocketAdvertisedServiceUUIDs();
    const auto cardServices = PocketProtocol::pocketServiceUUIDs();
    services.insert(services.end(), cardServices.begin(), cardServices.end());
    const auto connected = central_.connectedPeripherals(services);
    const auto storedId = memory_.defaults().string(PocketCardMemory::peripheralIDKey);
    const auto cardName = memory_.currentCardName();
    std::optional<BlePeripheral> pick;
    if (requestedPeripheralID_) {
        for (const auto& p : connected)
            if (p.id == *requestedPeripheralID_) {
                pick = p;
                break;
            }
    } else if (storedId || cardName) {
        // Either the stored identifier or any known name is enough, so a card is still recognised
        // when only one of the two matches.
        const auto known = memory_.knownCardNames();
        for (const auto& p : connected)
            if ((storedId && p.id.toString() == *storedId) || (p.name && known.contains(*p.name))) {
                pick = p;
                break;
            }
    } else {
        std::vector<BlePeripheral> cards;
        for (const auto& p : connected)
            if (PocketProtocol::isCardName(p.name)) cards.push_back(p);
        // Two or more connected cards leave the pick empty, since nothing here says which is
        // meant; the caller then scans.
        if (cards.size() == 1) pick = cards.front();
        else if (cards.empty() && !connected.empty()) pick = connected.front();
    }
    if (!pick) return false;
    // No advertisement was heard, so there are no service identifiers and the signal strength is
    // entered as 0.
    PocketDiscoveryReport::SeenPeripheral entry{pick->id.toString(), pick->name, {}, 0,
                                                PocketProtocol::isCardName(pick->name)};
    seen_ = {entry};
    updateReport([entry](PocketDiscoveryReport& r) {
        r.seen = {entry};
        r.foundWhileHeldByAnotherApp = true;
    });
    attach(*pick, pick->name);
    return true;
}

// Ends the scan and chooses what to connect to. A requested card is tried directly, and without
// one connectionPlan picks from what was seen and what is remembered.
void PocketLink::finishScan() {
    central_.stopScan();
    // A card may have been attached during the scan, either because the requested one was spotted
    // or because a pending reconnect succeeded.
    if (peripheral_) return;
    const auto run = currentRun();
    if (requestedPeripheralID_) {
        // The requested card is tried even if the scan did not hear it, as long as the central
        // still knows its identifier.
        if (auto p = central_.retrieve(*requestedPeripheralID_)) attach(*p, p->name);
        else fail("That device did not answer this time. It may have gone to sleep, or moved out of range.", run);
        return;
    }
    const auto cardName = memory_.currentCardName();
    const auto plan = PocketProtocol::connectionPlan(seen_, memory_.defaults().string(PocketCardMemory::peripheralIDKey),
                                                     cardName, memory_.knownCardNames());
    using PK = PocketProtocol::ConnectionPlan::Kind;
    switch (plan.kind) {
    case PK::tryInOrder:
        // The queue, the index and the verdicts are reset together, because tryNextCandidate
        // resumes from them each time a device turns out not to be the card.
        candidateQueue_ = plan.candidates;
        candidateIndex_ = 0;
        candidateVerdicts_.clear();
        if (candidateQueue_.empty())
            fail("Nothing at all was in range. Check the Pocket is awake and nearby, and that the vendor's app is "
                 "closed: it takes the one Bluetooth connection the card allows, and a card in a connection stops "
                 "advertising, so no scan can find it.",
                 run);
        else tryNextCandidate();
        return;
    case PK::chooseCard:
        // Offers at most the five strongest cards and ends the run. The next step is the user's
        // choice, which comes back through acceptCardOffer.
        offerCards(cardOfferCards(5));
        failForMissingKey(PocketConnectionWording::cardInRange(plan.names, kDeviceWord), run);
        return;
    case PK::rememberedCardAbsent:
        fail(PocketConnectionWording::notPaired(cardName, memory_.cardNickname(cardName), plan.names, kDeviceWord),
             run);
        return;
    }
}

// Makes the device the attached one before it is connected, so events for other devices can be
// told apart from now on. The rest follows in centralDidConnect.
void PocketLink::attach(const BlePeripheral& peripheral, const std::optional<std::string>& name) {
    peripheral_ = peripheral;
    const auto ownName = central_.peripheralName(peripheral.id);
    const std::string display = name ? *name : ownName ? *ownName : peripheral.id.toString();
    // The central's own name is preferred for finding keys and settings, while the text shown to
    // the user prefers the name passed in.
    attachedCardName_ = ownName ? ownName : name;
    {
        std::lock_guard lock(attachedMutex_);
        attachedId_ = peripheral.id;
        attachedName_ = attachedCardName_;
    }
    updateReport([display](PocketDiscoveryReport& r) { r.connectedName = display; });
    central_.connect(peripheral.id);
    // Numbers the attachment, so a timer armed for the previous candidate cannot fail the one now
    // being tried.
    const auto attachment = ++attachGeneration_;
    schedule(timing_.describeTimeout, [this, attachment, display] { describeTimedOut(attachment, display); });
}

void PocketLink::describeTimedOut(unsigned long long attachment, const std::string& displayName) {
    // Nothing to report if the card has been read or another attachment has taken over since.
    if (hasInterrogated_ || attachGeneration_ != attachment) return;
    fail("Connected to " + displayName + ", but it did not finish describing itself within " +
             wholeSeconds(timing_.describeTimeout) + " seconds. Whatever it did say is in the report.",
         currentRun());
}

// Attaches the next device that can be retrieved and returns, leaving the answer to later events.
// If its services are not a card's, peripheralDidDiscoverServices adds a verdict and calls this
// again. The run fails once the queue is used up.
void PocketLink::tryNextCandidate() {
    while (candidateIndex_ < candidateQueue_.size()) {
        // The index moves on before the attempt, so the next call continues with the following
        // device.
        const auto candidate = candidateQueue_[candidateIndex_++];
        if (auto id = Uuid::parse(candidate.id)) {
            if (auto p = central_.retrieve(*id)) {
                attach(*p, candidate.name);
                return;
            }
        }
        candidateVerdicts_.push_back(candidate.name.value_or("(no name)") + " could not be retrieved to connect to");
    }
    std::string detail = "Nothing could be connected to.";
    if (!candidateVerdicts_.empty()) {
        // Two verdicts read as "Tried 2: first; second." in the message.
        detail = "Tried " + std::to_string(candidateVerdicts_.size()) + ": ";
        for (std::size_t i = 0; i < candidateVerdicts_.size(); ++i) detail += (i ? "; " : "") + candidateVerdicts_[i];
        detail += ".";
    }
    fail("No Pocket answered. Every device in range was tried, strongest first, and none of them offers the card's "
         "audio service. Check it is awake and that the vendor's app is closed: it takes the one Bluetooth connection "
         "the card allows. " +
             detail + " The full scan is in the report, and a row can still be tapped to try it again.",
         currentRun());
}

std::optional<PocketCardOffer> PocketLink::cardOfferCards(std::size_t limit) const {
    std::vector<PocketDiscoveryReport::SeenPeripheral> cards;
    for (const auto& p : seen_)
        if (p.looksLikePocket) cards.push_back(p);
    // Signal strengths are negative, so -50 comes before -80. Equal strengths keep the order in
    // which the cards were first seen.
    std::stable_sort(cards.begin(), cards.end(), [](const auto& a, const auto& b) { return a.rssi > b.rssi; });
    if (cards.size() > limit) cards.resize(limit);
    if (cards.empty()) return std::nullopt;
    PocketCardOffer offer;
    // A card without a name is shown under its identifier.
    for (const auto& c : cards) offer.cards.push_back({c.id, c.name.value_or(c.id)});
    return offer;
}

void PocketLink::waitToReconnect(std::optional<BlePeripheral> peripheral, const std::string& reason) {
    // Nothing is attempted while a card is attached, while the user holds the link off, or when no
    // card is remembered. centralDidDisconnect therefore has to detach before it calls this.
    if (!autoReconnectEnabled_ || peripheral_ || !memory_.isCardRemembered() ||
        memory_.defaults().boolean(PocketCardMemory::heldOffKey).value_or(false) ||
        central_.state() != BleCentralState::poweredOn)
        return;
    // The card just lost comes first, then the one already being waited for, and last the stored
    // identifier, which also works after a restart.
    std::optional<BlePeripheral> target = peripheral ? peripheral : reconnecting_;
    if (!target) {
        const auto stored = memory_.defaults().string(PocketCardMemory::peripheralIDKey);
        const auto id = stored ? Uuid::parse(*stored) : std::nullopt;
        if (id) target = central_.retrieve(*id);
    }
    if (!target) return;
    reconnecting_ = target;
    // Set to discovery so that a successful reconnect goes through the handshake again.
    purpose_ = Purpose::discovery;
    // No timeout is armed for this request; centralDidConnect takes over whenever the connection
    // comes about.
    central_.connect(target->id);
    log("waiting to reconnect to the card (" + reason + ")");
}

// Forgets the attached card and its characteristics but does not end the connection, which is the
// caller's task. attachedName_ is kept, so forget and enterPairingKey can still tell which card
// was last attached.
void PocketLink::detach() {
    peripheral_.reset();
    commandCharacteristic_.reset();
    replyCharacteristic_.reset();
    audioCharacteristic_.reset();
    audioCharacteristics_.clear();
    hasInterrogated_ = false;
    {
        std::lock_guard lock(attachedMutex_);
        attachedId_.reset();
    }
    updateReport([](PocketDiscoveryReport& r) { r.connectedName.reset(); });
}

void PocketLink::tearDown() {
    // Makes the pending scan end, describe timeout and stall check do nothing when they fire.
    ++generation_;
    autoReconnectEnabled_ = false;
    wantsScan_ = false;
    central_.stopScan();
    // Covers both the attached card and one a reconnect is still waiting for; otherwise that
    // request could connect after everything was stopped.
    for (const auto* p : {&peripheral_, &reconnecting_})
        if (*p) {
            // Marked before the cancel, so the disconnect event that follows is recognised as this
            // link's own doing.
            cancelledByUs_.insert((*p)->id);
            central_.cancelConnection((*p)->id);
        }
    reconnecting_.reset();
    if (peripheral_) detach();
    setAwaiting(std::nullopt);
    endRun(false, currentRun());
}

// Can be called from any thread that wants the transfer to end. The waiters are settled directly,
// so a blocked transfer wakes without waiting for the link queue, and the connection is taken down
// there afterwards.
void PocketLink::stopTransfer() {
    const auto stopped = PocketTransferError::linkUnavailable("The transfer was stopped.");
    if (auto w = readinessSlot_.current()) w->settle(stopped);
    if (auto w = downloadSlot_.current()) w->settle(stopped);
    onLinkQueue([this] { tearDown(); });
}

void PocketLink::connectToCard(const std::string& cardID, double seconds) {
    // Text that is not an identifier parses to nothing, and connect then runs without a chosen
    // card.
    connect(Uuid::parse(cardID), Purpose::discovery, seconds);
}

// Changes cardOffer_ directly rather than through onMain, so it belongs on the main queue, like
// dismissCardOffer.
void PocketLink::acceptCardOffer(const std::string& cardID) {
    cardOffer_.reset();
    changed();
    // The identifier counts as the user's choice, which is what allows a new key to be made for
    // this card.
    connect(Uuid::parse(cardID), Purpose::discovery, 4);
}

void PocketLink::dismissCardOffer() {
    cardOffer_.reset();
    changed();
}

// On a live connection it only asks for the battery, whose answer is published by applyReplyState.
// Without one it starts a run, unless one is already under way.
void PocketLink::refreshConnection(double seconds) {
    if (isConnected()) {
        worker_.post([this] {
            // Asked again because the card may have gone between the posting and the moment the
            // worker gets to it.
            if (isConnected()) send(Command::plain(CK::battery));
        });
        return;
    }
    if (currentRun() != 0) return;
    connect(std::nullopt, Purpose::discovery, seconds);
}

bool PocketLink::isHeldOff() { return memory_.defaults().boolean(PocketCardMemory::heldOffKey).value_or(false); }

bool PocketLink::shouldAutoConnect() {
    // A hold-off outranks every remembered card and lasts until connect removes it.
    if (isHeldOff()) return false;
    if (memory_.isCardRemembered()) return true;
    // Without a remembered card, known names alone are not enough; Bluetooth permission must
    // already be granted.
    return central_.authorizedAlways() && !memory_.knownCardNames().empty();
}

void PocketLink::holdOff() {
    // Stored before the link is taken down, so the events that follow already see the hold-off and
    // no reconnect starts.
    memory_.defaults().setBool(PocketCardMemory::heldOffKey, true);
    stopTransfer();
    updateReport([](PocketDiscoveryReport& r) { r.connectedName.reset(); });
}

void PocketLink::startProximityPolling() {
    onLinkQueue([this] {
        // A second start while polling is on would create a second chain of ticks and double the
        // readings.
        if (isPollingProximity_) return;
        isPollingProximity_ = true;
        proximityTick();
    });
}

void PocketLink::stopProximityPolling() {
    // Only clears the flag. The tick already waiting sees it and does not arm another.
    onLinkQueue([this] { isPollingProximity_ = false; });
}

// Asks for the signal strength once a second and re-arms itself. It keeps ticking while no card is
// connected, so readings resume by themselves after a reconnect.
void PocketLink::proximityTick() {
    if (!isPollingProximity_) return;
    if (peripheral_ && central_.isConnected(peripheral_->id)) central_.readRssi(peripheral_->id);
    after(1.0, [this] { proximityTick(); });
}

// Takes a key typed by the user, without the spaces around it, and stores it for the attached card
// or else the current one. An invalid key returns false and changes nothing. The key is not sent
// to the card here.
bool PocketLink::enterPairingKey(std::string_view typed) {
    const auto key = text::trimmed(typed);
    if (!PocketProtocol::isValidSessionKey(key)) return false;
    std::optional<std::string> card;
    {
        std::lock_guard lock(attachedMutex_);
        card = attachedName_;
    }
    rememberCard(key, card ? card : memory_.currentCardName());
    return true;
}

// ---- central events

void PocketLink::centralDidUpdateState(BleCentralState state) {
    const auto text = bleStateText(state);
    updateReport([text](PocketDiscoveryReport& r) { r.bluetoothState = text; });
    if (state == BleCentralState::poweredOn && wantsScan_) {
        // Cleared first, so a repeated powered-on event does not start a second scan.
        wantsScan_ = false;
        if (adoptConnectedCard()) return;
        // With a 10 second window and 3 seconds spent waiting for Bluetooth, 7 are left; startScan
        // raises anything under 1 to 1.
        const double left = scanDeadline_ ? scanDeadline_->secondsSince(clock_.now()) : 0;
        startScan(left);
    } else if (state == BleCentralState::poweredOn) {
        // A card that is connected but not yet read continues with service discovery. In every
        // other case a reconnect is considered.
        if (peripheral_ && central_.isConnected(peripheral_->id) && !hasInterrogated_)
            central_.discoverServices(peripheral_->id);
        else waitToReconnect(std::nullopt, "Bluetooth is on");
    } else if (wantsScan_) {
        // Fails only when a scan was waiting for Bluetooth. The flag stays set, so a scan still
        // starts if Bluetooth comes on later.
        fail("Bluetooth is " + text + ".", currentRun());
    }
}

void PocketLink::centralDidDiscover(const BlePeripheral& peripheral, const BleAdvertisement& advertisement) {
    // The name in the advertisement goes ahead of the one the platform remembers for the device.
    auto name = advertisement.localName ? advertisement.localName : peripheral.name;
    // The name is shown as the card's: nothing in it may reorder or hide the text around it.
    if (name) name = text::withoutControls(*name);
    std::vector<std::string> services;
    bool advertisesCard = false;
    const auto cardAdverts = PocketProtocol::pocketAdvertisedServiceUUIDs();
    for (const auto& s : advertisement.serviceUuids) {
        services.push_back(s.toString());
        if (std::find(cardAdverts.begin(), cardAdverts.end(), s) != cardAdverts.end()) advertisesCard = true;
    }
    const bool cardName = PocketProtocol::isCardName(name);
    if (cardName)
        onMain([this, rssi = advertisement.rssi, n = *name] { location_->noteSignal(rssi, n); });
    // Either sign is enough to mark a device as a card, its name or an advertised service, so a
    // card that sends no name is still recognised.
    PocketDiscoveryReport::SeenPeripheral entry{peripheral.id.toString(), name, services, advertisement.rssi,
                                                cardName || advertisesCard};
    // One entry per device: a repeated advertisement replaces the older reading in place and keeps
    // the order of first sight.
    auto it = std::find_if(seen_.begin(), seen_.end(), [&](const auto& s) { return s.id == entry.id; });
    if (it != seen_.end()) *it = entry;
    else seen_.push_back(entry);
    updateReport([entry](PocketDiscoveryReport& r) { r.upsertSeen(entry); });
    // A requested card ends the scan as soon as it is heard. Other devices wait for finishScan, so
    // that all of them can be compared.
    if (requestedPeripheralID_ && *requestedPeripheralID_ == peripheral.id && !peripheral_) {
        central_.stopScan();
        attach(peripheral, name);
    }
}

// Starts the connection with fresh state and asks for its services. It is reached from attach and
// also from a pending reconnect, which is why peripheral_ and attachedId_ are set again here.
void PocketLink::centralDidConnect(const BlePeripheral& peripheral) {
    if (reconnecting_ && reconnecting_->id == peripheral.id) log("reconnected to the card");
    reconnecting_.reset();
    setAwaiting(std::nullopt);
    peripheral_ = peripheral;
    // An old mark would make centralDidDisconnect treat the end of this new connection as already
    // dealt with.
    cancelledByUs_.erase(peripheral.id);
    {
        std::lock_guard lock(attachedMutex_);
        attachedId_ = peripheral.id;
        // Lets beginHandshake notice that the card dropped and came back while it waited for an
        // answer.
        ++connectionNumber_;
    }
    // Acceptance belongs to one connection, so the key has to be accepted again before
    // sendForgetReset will send anything.
    keyAcceptedAt_.reset();
    recordingStartedAt_.reset();
    // The recording mode and battery level describe one card. They are kept when the same card
    // returns and cleared for a different one.
    if (lastConnectedCardID_ != peripheral.id) {
        lastConnectedCardID_ = peripheral.id;
        onMain([this] {
            hardwareRecordingMode_.reset();
            latestBatteryPercent_.reset();
            changed();
        });
    }
    const auto name = central_.peripheralName(peripheral.id).value_or("Pocket card");
    updateReport([name](PocketDiscoveryReport& r) { r.connectedName = name; });
    onMain([this, name] { location_->recordLocation(name, std::nullopt); });
    central_.discoverServices(peripheral.id);
}

void PocketLink::centralDidFailToConnect(const BlePeripheral&, const std::optional<std::string>& error) {
    fail("Could not connect: " + error.value_or("no reason given") + ".", currentRun());
}

// Sorts out whose disconnect this is, publishes the end, wakes whatever was waiting and, for the
// user's own card, waits for it to return. The connection's times are copied into a snapshot
// first, because the resets below clear them and the log and the reconnect still need them.
void PocketLink::centralDidDisconnect(const BlePeripheral& peripheral, const BleDisconnectError& error) {
    const auto drop = dropFrom(error);
    const bool attachedHere = peripheral_ && peripheral_->id == peripheral.id;
    const auto name = peripheral.name ? peripheral.name : central_.peripheralName(peripheral.id);
    const bool ownCard = PocketProtocol::isCardName(name) || attachedHere;
    if (!attachedHere && (cancelledByUs_.erase(peripheral.id) > 0 || peripheral_)) {
        // A peripheral this link let go of, or not the attached one: its late
        // disconnect leaves the next attachment and the run alone.
        if (resetSentAt_) reportForgetDrop(true, drop, false);
        return;
    }
    const bool interrogated = hasInterrogated_;
    const auto now = clock_.now();
    Snapshot snapshot;
    if (interrogated && drop == PocketDrop::endedByCard) {
        // A card that ends the link within ten seconds of starting a recording is taken to be
        // recording. Three seconds after the start gives recording; forty seconds, or no start at
        // all, gives cardEnded.
        const double since = recordingStartedAt_ ? now.secondsSince(*recordingStartedAt_) : -1;
        snapshot.awaiting = recordingStartedAt_ && since >= 0 && since <= 10 ? PocketAwaiting::recording
                                                                               : PocketAwaiting::cardEnded;
    }
    snapshot.keyAcceptedAt = keyAcceptedAt_;
    snapshot.recordingStartedAt = recordingStartedAt_;
    keyAcceptedAt_.reset();
    recordingStartedAt_.reset();
    onMain([this] {
        isHardwareRecording_ = false;
        hardwareRecordingMode_.reset();
        keyAccepted_ = false;
        changed();
    });
    // Has to come before waitToReconnect, which does nothing while a card is attached.
    detach();
    std::string reason;
    switch (drop) {
    case PocketDrop::endedByCard: reason = "the card ended the link"; break;
    case PocketDrop::outOfRange: reason = "the card went out of range"; break;
    case PocketDrop::byThisDevice: reason = "this device ended the link"; break;
    case PocketDrop::other: reason = errorDescription(error); break;
    }
    if (ownCard) {
        std::string suffix;
        if (snapshot.awaiting == PocketAwaiting::recording && drop == PocketDrop::endedByCard)
            suffix = " " + wholeSeconds(now.secondsSince(*snapshot.recordingStartedAt)) + " s after it started recording";
        log("the card disconnected: " + reason + suffix);
        onMain([this, n = name.value_or("Pocket card"), out = drop == PocketDrop::outOfRange,
                accepted = snapshot.keyAcceptedAt, now] { location_->noteDisconnect(n, out, accepted, now); });
    }
    const std::string cause = error.code == BleDisconnectError::Code::none
                                  ? ". The vendor's app may have taken the connection back."
                                  : ": " + errorDescription(error);
    if (interrogated) {
        auto download = activeDownloadSlot_.current();
        // A finished download is left to return its own result; only an unfinished one is ended as
        // stalled, with the bytes received so far.
        if (download && !download->finished()) {
            updateReport([cause](PocketDiscoveryReport& r) { r.failure = "The card disconnected during the transfer" + cause; });
            if (auto w = downloadSlot_.take()) w->settle(PocketTransferError::stalled(download->received(), download->expected()));
        }
    } else {
        // The card dropped before its characteristics were read, so this is a failed connection
        // attempt and not an interrupted transfer.
        fail("The device disconnected before it answered anything" + cause, currentRun());
    }
    if (auto w = readinessSlot_.take()) w->settle(PocketTransferError::linkUnavailable("The card disconnected."));
    endRun(false, currentRun());
    // A drop this device caused is not followed by a reconnect, and neither is one after tearDown,
    // which turns autoReconnectEnabled_ off.
    if (ownCard && autoReconnectEnabled_ && drop != PocketDrop::byThisDevice) {
        setAwaiting(snapshot.awaiting);
        waitToReconnect(peripheral, reason);
    }
    // A reset was on its way to the card, so this disconnect is the answer that sendForgetReset
    // was waiting for.
    if (resetSentAt_) reportForgetDrop(true, drop, false);
}

// ---- peripheral events

void PocketLink::peripheralDidDiscoverServices(const Uuid& id, const std::optional<std::vector<BleUuid>>& services,
                                               const std::optional<std::string>& error) {
    // Late answers from a device tried earlier must not be mixed with those of the one attached
    // now.
    if (!peripheral_ || peripheral_->id != id) return;
    if (!services) {
        fail("Services could not be read: " + error.value_or("no reason given") + ".", currentRun());
        return;
    }
    if (services->empty()) {
        fail("The device connected but offers no services at all, so there is nothing to speak to.", currentRun());
        return;
    }
    std::vector<std::string> texts;
    for (const auto& s : *services) texts.push_back(s.toString());
    if (PocketProtocol::isCardService(texts)) {
        // Counts the characteristic answers still to come, one for each service; the card is
        // judged only after the last.
        servicesAwaitingCharacteristics_ = static_cast<int>(services->size());
        for (const auto& s : *services) central_.discoverCharacteristics(id, s);
        return;
    }
    const auto label = central_.peripheralName(id).value_or(id.toString());
    candidateVerdicts_.push_back(label + " offered " + std::to_string(services->size()) + " service" +
                                 (services->size() == 1 ? "" : "s") + " and none was the card's");
    cancelledByUs_.insert(id);
    central_.cancelConnection(id);
    // Detaching has to come first. tryNextCandidate attaches the next device, and a detach after
    // it would wipe that one instead.
    detach();
    tryNextCandidate();
}

std::vector<std::string> pocketPropertyNames(std::uint8_t properties) {
    std::vector<std::string> names;
    if (properties & BleCharacteristic::read) names.push_back("read");
    if (properties & BleCharacteristic::write) names.push_back("write");
    if (properties & BleCharacteristic::writeWithoutResponse) names.push_back("write without response");
    if (properties & BleCharacteristic::notify) names.push_back("notify");
    if (properties & BleCharacteristic::indicate) names.push_back("indicate");
    // A characteristic with none of the five flags still gets an entry, so the report does not
    // show an empty list.
    if (names.empty()) names.push_back("none");
    return names;
}

void PocketLink::peripheralDidDiscoverCharacteristics(const Uuid& id, const BleUuid& service,
                                                      const std::vector<BleCharacteristic>& characteristics) {
    if (!peripheral_ || peripheral_->id != id) return;
    PocketDiscoveryReport::DiscoveredService entry{service.toString(), {}};
    for (const auto& c : characteristics) {
        entry.characteristics.push_back({c.uuid.toString(), pocketPropertyNames(c.properties)});
        switch (PocketProtocol::pocketCharacteristicRole(c.uuid)) {
        case PocketCharacteristicRole::command: commandCharacteristic_ = c; break;
        case PocketCharacteristicRole::reply:
            replyCharacteristic_ = c;
            // Replies are subscribed to for the whole connection, whereas audio is switched on
            // only for the length of a download.
            central_.setNotify(id, c, true);
            break;
        case PocketCharacteristicRole::audio:
            audioCharacteristic_ = c;
            // Discovery can deliver the same characteristic again, and a repeated entry would be
            // subscribed to twice in each download.
            if (std::find(audioCharacteristics_.begin(), audioCharacteristics_.end(), c) == audioCharacteristics_.end())
                audioCharacteristics_.push_back(c);
            break;
        case PocketCharacteristicRole::other: break;
        }
    }
    updateReport([entry](PocketDiscoveryReport& r) { r.upsertService(entry); });
    // Held at zero, so an extra answer cannot push the count below it.
    servicesAwaitingCharacteristics_ = std::max(0, servicesAwaitingCharacteristics_ - 1);
    // Waits for the last service, and hasInterrogated_ lets what follows run once per attachment.
    if (servicesAwaitingCharacteristics_ > 0 || hasInterrogated_) return;
    // One of the two is enough, because send writes to the reply characteristic when there is no
    // command characteristic.
    if (!commandCharacteristic_ && !replyCharacteristic_) {
        fail("Connected and read the whole device, but none of the protocol's characteristics are on it, so there is "
             "nowhere to send a command. The services it does offer are listed in the report, which is the useful "
             "part: this is what a changed protocol looks like.",
             currentRun());
        return;
    }
    hasInterrogated_ = true;
    if (auto name = central_.peripheralName(id)) attachedCardName_ = name;
    {
        std::lock_guard lock(attachedMutex_);
        attachedName_ = attachedCardName_;
    }
    // True when the user picked this very card, which allows a new key to be made for it in the
    // handshake.
    const bool chosen = requestedPeripheralID_ && *requestedPeripheralID_ == id;
    if (attachedCardName_) {
        const auto name = *attachedCardName_;
        updateReport([name](PocketDiscoveryReport& r) {
            if (!r.connectedName) r.connectedName = name;
        });
        // Only a device known to be a card takes the key an older version kept without a card name.
        if (keyKnownToBeForCard(name, chosen)) memory_.adoptLegacyCardSettings(name);
        memory_.defaults().setString(pocketCardNameKey, name);
        onMain([this] {
            if (settings_.adoptCurrentCard) settings_.adoptCurrentCard();
        });
    }
    memory_.defaults().setString(PocketCardMemory::peripheralIDKey, id.toString());
    // Called without a report, so the copy is taken after the service entries queued above have
    // been added.
    saveReport();
    // A transfer that waits is released whichever run read the card.
    if (auto w = readinessSlot_.take()) w->settle(std::nullopt);
    if (purpose_ == Purpose::discovery) {
        // Runs on a worker, because the handshake blocks on replies that arrive through events
        // like this one.
        worker_.post([this, chosen, idText = id.toString(), run = currentRun()] { beginHandshake(chosen, idText, run); });
    }
}

void PocketLink::peripheralDidUpdateValue(const Uuid&, const BleCharacteristic& characteristic,
                                          const std::optional<std::string>& value, bool error) {
    if (error || !value) return;
    switch (PocketProtocol::pocketCharacteristicRole(characteristic.uuid)) {
    case PocketCharacteristicRole::reply:
        // One notification can hold several lines, and each is routed separately.
        if (auto lines = PocketProtocol::replyLines(*value))
            for (const auto& line : *lines) routeReplyLine(line);
        return;
    case PocketCharacteristicRole::audio:
        if (auto download = activeDownloadSlot_.current()) {
            download->acceptAudio(*value, clock_.now());
            // The wait is ended without a failure here; download() then finds the write failure
            // itself and words the error.
            if (download->failedToWrite())
                if (auto w = downloadSlot_.take()) w->settle(std::nullopt);
        } else {
            // Audio with no download to take it is counted and dropped.
            ++strayAudioFrames_;
        }
        return;
    default: return;
    }
}

void PocketLink::routeReplyLine(const std::string& line) {
    if (auto download = activeDownloadSlot_.current())
        if (download->acceptReplyLine(line, clock_.now()))
            if (auto w = downloadSlot_.take()) w->settle(std::nullopt);
    // A line goes to the running download, to the published state and to the command waiting for
    // an answer. None of them uses it up, so a battery reply, for example, both updates the
    // display and completes the command.
    if (auto reply = Reply::parse(line)) applyReplyState(*reply);
    if (replyHandler_) replyHandler_->onLine(line);
}

// Publishes what a reply says, whether it answers a command or came unasked from the card. That is
// why the handshake can ignore the results of its own battery and storage queries.
void PocketLink::applyReplyState(const Reply& reply) {
    switch (reply.kind) {
    case RK::battery:
        // A reading outside 0-100 counts as unknown and changes nothing.
        if (auto percent = PocketProtocol::usableBatteryPercent(reply.number))
            onMain([this, p = *percent] {
                latestBatteryPercent_ = p;
                changed();
            });
        return;
    case RK::recordingStarted:
        // Read by centralDidDisconnect to tell whether the card dropped the link because it began
        // recording.
        recordingStartedAt_ = clock_.now();
        onMain([this] {
            isHardwareRecording_ = true;
            changed();
        });
        return;
    case RK::recordingMode:
        onMain([this, mode = reply.mode] {
            hardwareRecordingMode_ = mode;
            changed();
        });
        return;
    case RK::storageSpace:
        onMain([this, free = reply.number, total = reply.totalMB] {
            storageFreeMB_ = free;
            storageTotalMB_ = total;
            changed();
        });
        return;
    case RK::sessionAccepted:
        // Kept on the link side as well as published, because sendForgetReset needs the answer
        // there without waiting for the main queue.
        keyAcceptedAt_ = clock_.now();
        onMain([this] {
            keyAccepted_ = true;
            forgetOutcome_.reset();
            // The card holds the key now: what an earlier attempt said of its missing key is over.
            if (missingKeyFailure_ && report_.failure == missingKeyFailure_) report_.failure.reset();
            missingKeyFailure_.reset();
            changed();
        });
        return;
    case RK::wifiRaised:
    case RK::wifiClosed:
        onMain([this, on = reply.kind == RK::wifiRaised] {
            isWifiActive_ = on;
            changed();
        });
        return;
    case RK::recordingStopped:
        onMain([this] {
            isHardwareRecording_ = false;
            changed();
        });
        // The new recording should appear in the list. Refreshing sends commands and waits for
        // their replies, so it is handed to a worker instead of blocking the event that delivers
        // them.
        worker_.post([this] { refreshCardFiles(); });
        return;
    default: return;
    }
}

void PocketLink::peripheralDidReadRssi(const Uuid& id, std::optional<int> rssi) {
    // A reading that arrives after polling was stopped is dropped.
    if (!rssi || !isPollingProximity_) return;
    const auto name = central_.peripheralName(id) ? central_.peripheralName(id) : attachedCardName_;
    onMain([this, value = *rssi, n = name.value_or("Pocket card")] { location_->noteSignal(value, n); });
}

// ---- commands

PocketDiscoveryReport::Exchange PocketLink::send(const Command& command) {
    // Starts out as timed out, so a command that is not sent reads as unanswered to the caller.
    PocketDiscoveryReport::Exchange exchange{Uuid::random(), command.text(), {}, true};
    // Folder and file names come from the card and become part of the command text, so a payload
    // that could alter the command is not written.
    if (!command.hasSafePayload()) {
        log("not sent: a name from the card would have changed the command");
        return exchange;
    }
    // One command at a time, because there is a single reply handler and replies carry no mark of
    // the command they belong to. The lock is held until the handler's removal has been queued.
    commandLock_.acquireBlocking();
    struct Gate {
        std::mutex mutex;
        std::condition_variable_any cv;
        bool done = false;
        bool wrote = false;
        std::vector<std::string> lines;
        void finish() {
            {
                std::lock_guard lock(mutex);
                done = true;
            }
            cv.notify_all();
        }
    };
    // Shared by the reply handler, the timer and this thread; the timer can fire after send has
    // returned, so the gate must outlive the call.
    auto gate = std::make_shared<Gate>();
    unsigned long long handlerId = 0;
    onLinkQueue([this, gate, command, &handlerId] {
        // Without a characteristic or an attached card the gate is finished at once, and the
        // caller gets an empty answer instead of waiting out the timeout.
        const auto characteristic = commandCharacteristic_ ? commandCharacteristic_ : replyCharacteristic_;
        if (!characteristic || !peripheral_) {
            gate->finish();
            return;
        }
        const auto id = ++nextHandlerId_;
        {
            std::lock_guard lock(gate->mutex);
            handlerId = id;
            gate->wrote = true;
        }
        // Installed before the write, so an answer that comes back immediately is collected.
        replyHandler_ = ReplyHandler{id, [gate, command](const std::string& line) {
                                         bool completes = false;
                                         if (auto reply = Reply::parse(line))
                                             completes = PocketProtocol::completes(command, *reply);
                                         {
                                             std::lock_guard lock(gate->mutex);
                                             // Once the window has closed, a late line is not collected,
                                             // however long the waiting thread takes to read the lines.
                                             if (gate->done) return;
                                             gate->lines.push_back(line);
                                         }
                                         if (completes) gate->finish();
                                     }};
        // Asks for a write response unless the characteristic offers writing without one.
        const bool withResponse = !(characteristic->properties & BleCharacteristic::writeWithoutResponse);
        central_.write(peripheral_->id, *characteristic, command.text(), withResponse);
        // The window is fixed from the moment of the write. Lines that arrive do not extend it,
        // and finishing a gate that is already done changes nothing.
        after(timing_.replyTimeout, [gate] { gate->finish(); });
    });
    {
        // The reply window's timer runs on the main loop; after a quit the card's silence ends it.
        QuitStop quit;
        std::unique_lock lock(gate->mutex);
        gate->cv.wait(lock, quit.token(), [&] { return gate->done; });
        exchange.received = gate->lines;
        // Timed out means that not one line came. An answer cut short by the window counts as
        // answered, so listings must still be checked against the card's own count.
        exchange.timedOut = gate->lines.empty();
    }
    bool wrote;
    {
        std::lock_guard lock(gate->mutex);
        wrote = gate->wrote;
    }
    const auto id = [&] {
        std::lock_guard lock(gate->mutex);
        return handlerId;
    }();
    onLinkQueue([this, id] {
        // Compared by number, so only this command's handler is removed and not one that belongs
        // to another command.
        if (replyHandler_ && replyHandler_->id == id) replyHandler_.reset();
    });
    // Only commands that were handed to the central appear in the report.
    if (wrote) updateReport([exchange](PocketDiscoveryReport& r) { r.appendExchange(exchange); });
    commandLock_.release();
    return exchange;
}

// Shows the card the key stored for it and returns the firmware text, if the card gave one. Throws
// when no key is stored, when the card refuses it and when it does not answer. Unlike
// beginHandshake it does not make a new key.
std::optional<std::string> PocketLink::presentKey() {
    std::optional<std::string> name;
    std::optional<Uuid> id;
    {
        std::lock_guard lock(attachedMutex_);
        name = attachedName_;
        id = attachedId_;
    }
    const auto key = memory_.storedSessionKey(name, keyKnownToBeForCard(name, false));
    // With nothing stored, the card is offered for pairing and the link is taken down; the same
    // sentence serves the report and the thrown error.
    if (!key)
        throw PocketTransferError::linkUnavailable(
            offerUnpairedCard(id ? std::optional<std::string>(id->toString()) : std::nullopt, currentRun()));
    updateReport([key](PocketDiscoveryReport& r) { r.sessionKey = key; });
    const auto keyExchange = send(Command::sessionKey(*key));
    // Asked before the key's answer is judged, so that a refusal can carry the firmware with it.
    const auto firmwareExchange = send(Command::plain(CK::firmware));
    std::optional<std::string> firmware;
    if (auto r = firstOfKind(firmwareExchange.received, RK::firmware)) firmware = r->text;
    if (firstOfKind(keyExchange.received, RK::sessionRefused)) throw PocketTransferError::sessionRefused(firmware);
    if (!firstOfKind(keyExchange.received, RK::sessionAccepted))
        throw PocketTransferError::plain(PocketTransferError::Case::sessionUnanswered);
    // Stored only after the card accepted the key, so a refused key is not remembered from here.
    rememberCard(*key, name);
    setCardClock(clock_.now());
    return firmware;
}

std::optional<int> PocketLink::readBattery() {
    const auto exchange = send(Command::plain(CK::battery));
    // A reading outside the usable range gives the same empty result as no answer.
    if (auto r = firstOfKind(exchange.received, RK::battery)) return PocketProtocol::usableBatteryPercent(r->number);
    return std::nullopt;
}

bool PocketLink::startRecording() {
    if (!isConnected()) return false;
    // Success rests on the card's own confirmation; a command that was sent but not confirmed
    // returns false.
    if (!firstOfKind(send(Command::plain(CK::startRecording)).received, RK::recordingStarted)) return false;
    onMain([this] {
        isHardwareRecording_ = true;
        changed();
    });
    return true;
}

bool PocketLink::stopRecording() {
    if (!isConnected()) return false;
    if (!firstOfKind(send(Command::plain(CK::stopRecording)).received, RK::recordingStopped)) return false;
    onMain([this] {
        isHardwareRecording_ = false;
        changed();
    });
    // The recording that just ended is new on the card, so the list is read again before
    // returning.
    refreshCardFiles();
    return true;
}

// Returns the newest recording in the folder whose name sorts last, looking at that one folder
// only. Each way of finding nothing throws its own error, so the user can be told a silent card
// from an empty or unreadable one.
PocketFile PocketLink::listCardFiles() {
    const auto dirs = send(Command::plain(CK::listDirectories));
    if (dirs.received.empty()) throw PocketTransferError::plain(PocketTransferError::Case::listingUnanswered);
    const auto folders = PocketProtocol::directories(dirs.received);
    if (folders.empty()) throw PocketTransferError::listingUnreadable(dirs.received);
    const auto list = send(Command::list(folders.front()));
    if (list.received.empty()) throw PocketTransferError::plain(PocketTransferError::Case::listingUnanswered);
    const auto files = PocketProtocol::files(list.received);
    if (!files.empty()) return files.front();
    // A stated count of 0 means the listing was understood and is empty. Without it the lines are
    // reported as unreadable.
    if (firstReply(list.received, [](const Reply& r) { return r.kind == RK::listCount && r.number == 0; }))
        throw PocketTransferError::plain(PocketTransferError::Case::nothingOnCard);
    throw PocketTransferError::listingUnreadable(list.received);
}

// Reads every folder or nothing. One unanswered command, or one count that does not match, gives
// up the whole listing, because a partial list would make recordings look deleted.
std::optional<std::vector<PocketFile>> PocketLink::readCardListing() {
    if (!isConnected()) return std::nullopt;
    const auto dirs = send(Command::plain(CK::listDirectories));
    if (dirs.timedOut) return std::nullopt;
    const auto folders = PocketProtocol::completeDirectories(dirs.received);
    if (!folders) return std::nullopt;
    std::vector<PocketFile> all;
    for (const auto& folder : *folders) {
        const auto list = send(Command::list(folder));
        if (list.timedOut) return std::nullopt;
        auto files = PocketProtocol::completeFiles(list.received);
        if (!files) return std::nullopt;
        all.insert(all.end(), files->begin(), files->end());
    }
    // The link may have dropped after the last answer, so the result is kept only if the card is
    // still there.
    if (!isConnected()) return std::nullopt;
    // Each folder arrives sorted by itself; the joined list needs one order across all of them.
    PocketProtocol::sortNewestFirst(all);
    return all;
}

// Publishes a complete listing and returns it. An incomplete one leaves the published list alone
// and returns nothing, which deleteFromCard passes on to its verdict.
std::optional<std::vector<PocketFile>> PocketLink::refreshCardFiles() {
    auto listing = readCardListing();
    if (!listing) {
        log("the card's listing was incomplete, so the list was kept as it was");
        return std::nullopt;
    }
    onMain([this, files = *listing] {
        cardFiles_ = files;
        // Rises with each published listing, even when the files in it are the same as before.
        ++cardFilesListings_;
        changed();
    });
    return listing;
}

bool PocketLink::setCardClock(Date moment) {
    // Sent in UTC, the same zone in which the file names are read back.
    const auto exchange = send(Command::timeSync(moment));
    if (firstOfKind(exchange.received, RK::timeSynced)) {
        log("the card's clock was set (UTC)");
        return true;
    }
    log("the card did not confirm the clock: " + joinedLines(exchange.received));
    return false;
}

// ---- handshake

void PocketLink::rememberCard(const std::string& key, const std::optional<std::string>& card) {
    memory_.rememberAcceptedKey(key, card);
    // This flag is what waitToReconnect and shouldAutoConnect look for through isCardRemembered,
    // so storing a key also turns on automatic reconnection.
    memory_.defaults().setBool(PocketCardMemory::cardRememberedKey, true);
    onMain([this, key] {
        if (settings_.setPairingKey) settings_.setPairingKey(key);
    });
}

// Offers the connected card for pairing, records why the attempt ended and takes the link down.
// Returns the sentence so that presentKey can throw the same words.
std::string PocketLink::offerUnpairedCard(std::optional<std::string> peripheralID, unsigned long long run) {
    std::optional<std::string> attached;
    {
        std::lock_guard lock(attachedMutex_);
        attached = attachedName_;
    }
    const auto name = attached.value_or("Pocket card");
    if (peripheralID) offerCards(PocketCardOffer{{{*peripheralID, name}}});
    const auto sentence = PocketConnectionWording::cardInRange({name}, kDeviceWord);
    failForMissingKey(sentence, run);
    stopTransfer();
    return sentence;
}

// Presents a key on a connection that has just been read, then collects the firmware, battery,
// storage, file list and Wi-Fi details. mayPair says that the user chose this card; without it and
// without a stored key the card is only offered. It blocks on each command, so it runs on a
// worker.
void PocketLink::beginHandshake(bool mayPair, std::optional<std::string> peripheralID, unsigned long long run) {
    std::optional<std::string> name;
    unsigned long long connection;
    {
        std::lock_guard lock(attachedMutex_);
        name = attachedName_;
        // Remembered before the key is sent, to be compared once the answer is in.
        connection = connectionNumber_;
    }
    auto key = memory_.storedSessionKey(name, keyKnownToBeForCard(name, mayPair));
    if (!key && !mayPair) {
        offerUnpairedCard(peripheralID, run);
        return;
    }
    // A new key is made only for a card the user chose and that has none stored.
    if (!key) key = PocketProtocol::makeSessionKey(16);
    updateReport([key](PocketDiscoveryReport& r) { r.sessionKey = key; });
    const auto exchange = send(Command::sessionKey(*key));
    bool sameConnection;
    {
        std::lock_guard lock(attachedMutex_);
        sameConnection = connectionNumber_ == connection;
    }
    // A reconnection in between is not the connection the key was shown on.
    switch (PocketProtocol::handshakeVerdict(exchange.received, sameConnection && isConnected())) {
    case PocketProtocol::Handshake::refused:
        // Called before stopTransfer so that a waiting transfer gets this reason; stopTransfer
        // would settle it with the general "stopped" message.
        fail(PocketConnectionWording::keyRefused(name, kDeviceWord), run);
        stopTransfer();
        return;
    case PocketProtocol::Handshake::unanswered:
        fail(PocketConnectionWording::endedWithoutAnswer(name, kDeviceWord), run);
        stopTransfer();
        return;
    case PocketProtocol::Handshake::accepted:
        rememberCard(*key, name);
        setCardClock(clock_.now());
        break;
    // Neither accepted nor refused: the queries below still go out, but the key is not stored.
    case PocketProtocol::Handshake::undecided: break;
    }
    // The answers are not looked at here. They reach the report through send and the published
    // state through applyReplyState.
    send(Command::plain(CK::firmware));
    send(Command::plain(CK::battery));
    send(Command::plain(CK::space));
    refreshCardFiles();
    send(Command::plain(CK::wifiCredentials));
    saveReport();
    // Does nothing to the token when the run is 0, as it is when connect reused an existing
    // connection.
    endRun(false, run);
}

// ---- transfers

void PocketLink::waitUntilReady(double seconds) {
    // The claim lets one caller at a time wait for readiness; a second is told the link is busy.
    // It is given back as soon as the wait ends and is not held during the download.
    const auto claim = transferClaim_.tryTake();
    if (!claim) throw PocketTransferError::plain(PocketTransferError::Case::busy);
    auto waiter = std::make_shared<Waiter>();
    // Placed before connect is called, because an existing connection settles the waiter from
    // inside that call.
    readinessSlot_.set(waiter);
    // Bounded: the scan window and the time the card has to describe itself.
    const double bound = seconds + timing_.describeTimeout;
    // If the card becomes ready first, this late settle is ignored, since the waiter keeps its
    // first outcome.
    after(bound, [waiter, bound] {
        waiter->settle(PocketTransferError::linkUnavailable("The card was not ready for the transfer within " +
                                                            wholeSeconds(bound) + " seconds."));
    });
    connect(std::nullopt, Purpose::transfer, seconds);
    auto finish = [&] {
        // Removes only this call's own waiter, in case another has taken the slot since.
        readinessSlot_.clearIfSame(waiter);
        transferClaim_.release(*claim);
    };
    try {
        waiter->wait();
    } catch (...) {
        finish();
        throw;
    }
    // The characteristics belong to the link queue, so they are read there and not from this
    // thread.
    const bool canCommand = onLinkQueueSync<bool>([this] { return commandCharacteristic_ || replyCharacteristic_; });
    finish();
    if (!canCommand) throw PocketTransferError::plain(PocketTransferError::Case::noCommandCharacteristic);
}

void PocketLink::watchDownloadStall(std::shared_ptr<PocketDownload> download, std::shared_ptr<Waiter> waiter,
                                    double every) {
    schedule(every, [this, download, waiter, every] {
        // Ends the chain of checks once the download has finished or is no longer the active one.
        if (activeDownloadSlot_.current() != download || download->finished()) return;
        // Checks come only once per interval, so a stall is noticed between one and two intervals
        // after the last data. With 10 seconds and data last seen at 4, the check at 10 finds 6
        // and re-arms, and the one at 20 finds 16 and ends it.
        if (clock_.now().secondsSince(download->lastDataAt()) >= every) {
            waiter->settle(PocketTransferError::stalled(download->received(), download->expected()));
            return;
        }
        watchDownloadStall(download, waiter, every);
    });
}

// Fetches one recording into a file and blocks until it ends, fails or stalls. The audio and reply
// events feed the PocketDownload through activeDownloadSlot_, and the waiter in downloadSlot_
// wakes this thread. The clean-up runs before any failure from the wait is thrown, so the next
// download finds both slots empty.
std::shared_ptr<PocketDownload> PocketLink::download(const PocketFile& file, const std::filesystem::path& url,
                                                     double stallSeconds, PocketDownload::Progress progress) {
    struct Link {
        bool attached = false;
        std::vector<BleCharacteristic> audio;
        std::optional<BleCharacteristic> command;
    };
    // All the handles are read in one visit to the link queue, so they describe the same
    // connection.
    const auto link = onLinkQueueSync<Link>([this] {
        Link l;
        l.attached = peripheral_.has_value();
        l.audio = audioCharacteristics_;
        if (l.audio.empty() && audioCharacteristic_) l.audio.push_back(*audioCharacteristic_);
        l.command = commandCharacteristic_ ? commandCharacteristic_ : replyCharacteristic_;
        return l;
    });
    if (!link.attached) throw PocketTransferError::linkUnavailable("The card is not connected.");
    if (link.audio.empty()) throw PocketTransferError::plain(PocketTransferError::Case::noAudioCharacteristic);
    if (!link.command) throw PocketTransferError::plain(PocketTransferError::Case::noCommandCharacteristic);
    const auto command = Command::download(file.date, file.timestamp);
    if (!command.hasSafePayload())
        throw PocketTransferError::linkUnavailable(
            "The card listed a recording whose name cannot be sent back to it safely, so it was not fetched.");
    // One download at a time: a second never takes the first one's place.
    if (activeDownloadSlot_.current()) throw PocketTransferError::plain(PocketTransferError::Case::busy);
    auto download = std::make_shared<PocketDownload>(file, url, clock_.now(), std::move(progress));
    // The check above only answers early; when two callers get past it together, this step decides
    // which one goes on.
    if (!activeDownloadSlot_.setIfEmpty(download)) throw PocketTransferError::plain(PocketTransferError::Case::busy);
    auto waiter = std::make_shared<Waiter>();
    // Set before the command goes out, so a refusal or a disconnect straight after it finds
    // someone to wake.
    downloadSlot_.set(waiter);
    onLinkQueue([this, link, command, download, waiter, stallSeconds] {
        if (!peripheral_) {
            waiter->settle(PocketTransferError::linkUnavailable("The card is not connected."));
            return;
        }
        // Subscribed before the command is written, otherwise the first audio could arrive
        // unheard.
        for (const auto& c : link.audio) central_.setNotify(peripheral_->id, c, true);
        const bool withResponse = !(link.command->properties & BleCharacteristic::writeWithoutResponse);
        central_.write(peripheral_->id, *link.command, command.text(), withResponse);
        watchDownloadStall(download, waiter, stallSeconds);
    });
    std::optional<PocketTransferError> failure;
    try {
        waiter->wait();
    } catch (const PocketTransferError& e) {
        // Held back rather than thrown at once, so that the notifications, the file and the slots
        // below are dealt with first.
        failure = e;
    }
    onLinkQueue([this, audio = link.audio] {
        if (peripheral_)
            for (const auto& c : audio) central_.setNotify(peripheral_->id, c, false);
    });
    download->close();
    activeDownloadSlot_.clearIfSame(download);
    downloadSlot_.clearIfSame(waiter);
    // Entered in the report for failed transfers too, together with the lines the card sent.
    PocketDiscoveryReport::Exchange exchange{Uuid::random(), command.text(), download->replyLines(), false};
    exchange.timedOut = exchange.received.empty() && download->received() == 0;
    updateReport([exchange](PocketDiscoveryReport& r) { r.appendExchange(exchange); });
    // The order decides which reason the user sees: a broken wait first, then the card's refusal,
    // then a local write failure, and only then the verdict on the byte counts.
    if (failure) throw *failure;
    if (auto refusal = download->refusal()) throw PocketTransferError::linkUnavailable(*refusal);
    if (auto writeFailure = download->writeFailure())
        throw PocketTransferError::linkUnavailable("The transfer could not be written to this computer: " + *writeFailure);
    const auto verdict = download->verdict();
    using VK = PocketDownload::Verdict::Kind;
    switch (verdict.kind) {
    case VK::complete:
    // The card gave no size to compare with, so the recording is returned as it arrived.
    case VK::endedWithoutSize:
        if (download->duplicatesDropped() > 0)
            log(file.id() + ": left out " + std::to_string(download->duplicatesDropped()) +
                " repeated closing notifications");
        return download;
    case VK::overran:
        // More bytes than stated still counts as a result; the difference is logged and the file
        // is returned.
        log(file.id() + ": the card sent " + std::to_string(verdict.received) + " bytes where it stated " +
            std::to_string(verdict.expected));
        return download;
    case VK::truncated: throw PocketTransferError::truncated(verdict.received, verdict.expected);
    case VK::nothingArrived: break;
    }
    throw PocketTransferError::plain(PocketTransferError::Case::nothingArrived);
}

// Deletes one recording and judges the outcome by reading the card's listing again, not by the
// card's answer, which is only logged. Returns failed without sending anything when the card is
// gone or the name cannot be put into a command.
PocketDeletion PocketLink::deleteFromCard(const PocketFile& file) {
    const auto command = Command::deleteFile(file.date, file.timestamp);
    if (!isConnected() || !command.hasSafePayload()) return PocketDeletion::failed;
    const auto exchange = send(command);
    const auto listing = refreshCardFiles();
    const auto outcome = cardDeletionVerdict(true, listing, file.id());
    log("delete " + file.id() + ": the card answered " + joinedLines(exchange.received) + "; " +
        std::string(pocketDeletionLogWord(outcome)));
    // A deletion changes the free space, so it is asked for again; applyReplyState publishes the
    // answer.
    if (outcome == PocketDeletion::deleted) send(Command::plain(CK::space));
    return outcome;
}

// ---- forgetting

void PocketLink::forget(bool sendReset) {
    // Removes the card's key, record and settings on this device first and then turns to the card
    // itself, so the device forgets even when the card is out of reach. With sendReset the card is
    // also told to reset, if it can be.
    std::optional<std::string> card;
    {
        std::lock_guard lock(attachedMutex_);
        card = attachedName_;
    }
    // With no attached name to go by, the remembered one is used, so a card can be forgotten while
    // it is away.
    if (!card) card = memory_.currentCardName();
    memory_.deleteSingleCardKey();
    if (card) memory_.clearCardKey(*card);
    onMain([this] {
        if (settings_.clearPairingKey) settings_.clearPairingKey();
    });
    if (card) memory_.forgetCardRecord(*card, clock_.now().unixSeconds());
    memory_.defaults().remove(PocketCardMemory::cardRememberedKey);
    memory_.defaults().remove(PocketCardMemory::peripheralIDKey);
    memory_.defaults().remove(pocketCardNameKey);
    onMain([this] {
        if (settings_.clearNickname) settings_.clearNickname();
        forgetOutcome_.reset();
        cardOffer_.reset();
        changed();
    });
    onLinkQueue([this, sendReset] { sendForgetReset(sendReset); });
}

void PocketLink::sendForgetReset(bool sendReset) {
    // Turned off first, because the card is expected to drop the link after the reset and that
    // must not start a reconnect.
    autoReconnectEnabled_ = false;
    const auto characteristic = commandCharacteristic_ ? commandCharacteristic_ : replyCharacteristic_;
    const bool usable = peripheral_ && central_.isConnected(peripheral_->id) && characteristic;
    const bool accepted = keyAcceptedAt_.has_value();
    // The reset goes out only on a live connection on which this card accepted the key, and only
    // if the caller asked for it.
    if (!(usable && accepted && sendReset)) {
        // The last argument is true when the reset could have been sent but was not asked for,
        // which is reported as heldBack rather than nothingSent.
        reportForgetDrop(false, std::nullopt, usable && accepted);
        return;
    }
    const auto at = clock_.now();
    // Set before the write, so a disconnect that follows at once is already recognised as the
    // answer.
    resetSentAt_ = at;
    const bool withResponse = characteristic->properties & BleCharacteristic::write;
    central_.write(peripheral_->id, *characteristic, Command::plain(CK::bleReset).text(), withResponse);
    after(timing_.forgetCheck, [this, at] {
        // Whichever comes first reports the outcome, the disconnect or this check. The disconnect
        // clears resetSentAt_, and the comparison then fails here.
        if (resetSentAt_ == at) reportForgetDrop(true, std::nullopt, false);
    });
}

void PocketLink::reportForgetDrop(bool sent, std::optional<PocketDrop> drop, bool heldBack) {
    const auto at = resetSentAt_;
    // Cleared at the start, so the disconnect caused by stopTransfer at the end does not report a
    // second time.
    resetSentAt_.reset();
    PocketForgetOutcome outcome = heldBack ? PocketForgetOutcome::heldBack : PocketForgetOutcome::nothingSent;
    if (sent) {
        // Only a link that the card itself ended confirms the reset. Any other drop, or none
        // before the check, is reported as unconfirmed.
        const bool ended = drop == PocketDrop::endedByCard;
        PocketDiscoveryReport::Exchange exchange{Uuid::random(), Command::plain(CK::bleReset).text(), {}, !ended};
        onMain([this, exchange] {
            report_.appendExchange(exchange);
            changed();
            saveReport(report_);
        });
        char elapsed[32];
        std::snprintf(elapsed, sizeof elapsed, "%.2f", at ? clock_.now().secondsSince(*at) : 0.0);
        log(std::string("Forget sent the card the reset, and the card ") + (ended ? "ended" : "had not ended") +
            " the link " + elapsed + " s later");
        outcome = ended ? PocketForgetOutcome::cardEndedLink : PocketForgetOutcome::unconfirmed;
    }
    onMain([this, outcome] {
        forgetOutcome_ = outcome;
        changed();
    });
    // The link is taken down in every case, including those where no reset was sent.
    stopTransfer();
}

} // namespace nembit
