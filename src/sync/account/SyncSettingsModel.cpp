/*
 * Turns the account's state into what the sync settings show, and passes button presses back to
 * the account. The getters read the account, its engine or the archiver anew, so a view refreshes
 * by calling them again when `changed` fires. The state held here is the typed recovery key, the
 * flag that opens its field, and the refresh loop. Callbacks handed to the account hold a weak
 * reference to `alive_` and do nothing once the model is gone, while `loop_` tells a current
 * refresh pass from a stale one.
 */
#include "sync/account/SyncSettingsModel.h"

#include "library/RecordingFileFacts.h"
#include "outputs/AudioArchiver.h"
#include "sync/account/SyncWording.h"
#include "sync/engine/SyncEngine.h"

#include <algorithm>

namespace nembit {

namespace {

// True for an empty string too. Only spaces and tabs count as blank, so a line feed is content.
bool blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

std::string problemText(const SyncEngine::Problem& problem) {
    switch (problem.which) {
    case SyncEngine::Problem::Case::offline:
        return std::string(SyncWording::syncOffline);
    case SyncEngine::Problem::Case::server:
        return problem.text;
    case SyncEngine::Problem::Case::signedOut:
        return std::string(SyncWording::syncSignedOut);
    case SyncEngine::Problem::Case::unsent:
        return std::string(SyncWording::unsentChanges);
    }
    // Reached only by a value outside the four cases. With no default in the switch, a compiler
    // can warn when a case is added.
    return problem.text;
}

} // namespace

// The account and the clock are held by reference and must outlive the model. A null archiver
// leaves its signal unconnected and its notes out of the status.
SyncSettingsModel::SyncSettingsModel(SyncAccount& account, Clock& clock, AudioArchiver* archiver)
    : account_(account), clock_(clock), archiver_(archiver) {
    accountConnection_ = account_.changed.connect([this] { accountChanged(); });
    if (archiver_) archiverConnection_ = archiver_->changed.connect([this] { changed(); });
}

void SyncSettingsModel::accountChanged() {
    // Signed out or turned off: a key typed for joining has no use any more.
    if (layout() == Layout::off && (!recoveryKeyEntry_.empty() || enteringRecoveryKey_)) {
        // Cleared directly, not through setRecoveryKeyEntry, so the single `changed` below covers
        // both the key and the account's change.
        recoveryKeyEntry_.clear();
        enteringRecoveryKey_ = false;
    }
    changed();
}

void SyncSettingsModel::forgetTypedKey() {
    // With nothing to forget there is no signal, so repeated calls cause no redraw.
    if (recoveryKeyEntry_.empty() && !enteringRecoveryKey_) return;
    recoveryKeyEntry_.clear();
    enteringRecoveryKey_ = false;
    changed();
}

SyncSettingsModel::~SyncSettingsModel() = default;

SyncSettingsModel::Layout SyncSettingsModel::layout() const {
    switch (account_.setup().which) {
    case SyncAccount::Setup::Case::off:
        return Layout::off;
    case SyncAccount::Setup::Case::mustJoin:
        return Layout::mustJoin;
    case SyncAccount::Setup::Case::waitingForApproval:
        return Layout::waitingForApproval;
    case SyncAccount::Setup::Case::on:
        return Layout::on;
    }
    return Layout::off;
}

std::string SyncSettingsModel::title() const {
    switch (layout()) {
    case Layout::mustJoin:
        return std::string(SyncWording::mustJoinTitle);
    case Layout::waitingForApproval:
        return std::string(waitingTitle);
    default:
        return std::string(SyncWording::sectionTitle);
    }
}

const std::string& SyncSettingsModel::notice() const { return SyncWording::encryptionNotice(); }

void SyncSettingsModel::turnOn() {
    // Tested again here, so a press that arrives while the account is working does nothing.
    if (turnOnEnabled()) account_.turnOn();
}

// With other devices and the flag unset, the card offers approval and the button that opens the
// key field. After enterRecoveryKey the field and the join button replace that button, and
// approval stays. With no other devices the field shows at once, since there is nothing to approve
// from.
SyncSettingsModel::JoinCard SyncSettingsModel::joinCard() const {
    JoinCard card;
    const bool others = account_.setup().hasOtherDevices;
    card.approveButton = others;
    card.keyField = !(others && !enteringRecoveryKey_);
    card.enterKeyButton = !card.keyField;
    card.joinButton = card.keyField;
    card.joinEnabled = card.joinButton && !blank(recoveryKeyEntry_) && !account_.isWorking();
    return card;
}

void SyncSettingsModel::setRecoveryKeyEntry(std::string text) {
    // Unchanged text sends no signal, so a view that writes the field back on `changed` does not
    // loop.
    if (text == recoveryKeyEntry_) return;
    recoveryKeyEntry_ = std::move(text);
    changed();
}

void SyncSettingsModel::enterRecoveryKey() {
    // Stays set after a successful join, which clears only the text. Closing the section,
    // forgetTypedKey or sync turning off resets it.
    enteringRecoveryKey_ = true;
    changed();
}

void SyncSettingsModel::joinWithRecoveryKey() {
    // Uses the card's own rule, so the action and the button's enabled state cannot disagree.
    if (!joinCard().joinEnabled) return;
    // If the set-up is not on when the account calls back, the typed key stays in the field for
    // another try.
    account_.joinWithRecoveryKey(recoveryKeyEntry_, [this, alive = std::weak_ptr<int>(alive_)] {
        // A key that worked has no reason to stay on screen.
        if (alive.lock() && account_.setup() == SyncAccount::Setup::on()) setRecoveryKeyEntry({});
    });
}

// waitingNote picks its sentence by whether this holds a value, so the digits and the question
// about them appear together.
std::optional<std::string> SyncSettingsModel::waitingCode() const {
    if (layout() != Layout::waitingForApproval) return std::nullopt;
    return account_.setup().code;
}

std::string SyncSettingsModel::waitingNote() const {
    return std::string(waitingCode() ? SyncWording::joinCodeQuestion : SyncWording::waitingForApprovalMessage);
}

std::string SyncSettingsModel::approvalTitle() const {
    const auto& a = account_.approval();
    return a ? "Add " + a->device.name : std::string("Add this device");
}

std::string SyncSettingsModel::libraryQuestionMessage() const {
    const auto& q = account_.libraryQuestion();
    return q ? SyncWording::libraryQuestionMessage(q->notes, q->others) : std::string();
}

std::string SyncSettingsModel::statusSubtitle() const {
    const auto& engine = account_.engine();
    // Without an engine there is no last time, which reads as not synced yet.
    return SyncWording::syncedStatus(engine ? engine->lastSyncedAt() : std::nullopt, clock_.now());
}

bool SyncSettingsModel::isSyncing() const { return account_.engine() && account_.engine()->isSyncing(); }

std::vector<SyncSettingsModel::StatusNote> SyncSettingsModel::statusNotes() const {
    std::vector<StatusNote> notes;
    const auto& engine = account_.engine();
    if (engine && engine->problem()) notes.push_back({problemText(*engine->problem())});
    // A run under way hides the last run's problem until it ends.
    if (archiver_ && archiver_->isArchiving())
        notes.push_back({SyncWording::archivingAudioFromThisComputer(), false});
    else if (archiver_ && archiver_->lastProblem())
        notes.push_back({*archiver_->lastProblem()});
    if (engine) {
        // Each cause in its own words, and whether changes made here wait on them.
        const auto& kept = engine->unreadable();
        if (kept.cannotOpen > 0) notes.push_back({SyncWording::unreadableItems(kept.cannotOpen)});
        if (kept.tooLarge > 0) notes.push_back({SyncWording::tooLargeItems(kept.tooLarge)});
        if (kept.notStored > 0) notes.push_back({SyncWording::unstoredItems(kept.notStored)});
        // The sentence says "of them", so it has to follow the lines that name the items.
        if (kept.heldBack > 0) notes.push_back({SyncWording::heldChanges(kept.heldBack)});
        if (engine->stateSetAside())
            notes.push_back({engine->stateStartedOver() ? SyncWording::stateStartedOver()
                                                         : SyncWording::statePartlyRead()});
        if (engine->expiredCount() > 0) notes.push_back({SyncWording::expiredItems(engine->expiredCount()), false});
    }
    if (account_.message()) notes.push_back({*account_.message()});
    return notes;
}

// Lists trusted devices only. With no stored id, no row is marked as this device.
std::vector<SyncSettingsModel::DeviceRow> SyncSettingsModel::deviceRows() const {
    std::vector<DeviceRow> rows;
    // Asking for the id would make one; the rows only compare with a stored one.
    const auto self = account_.knownDeviceId();
    for (const auto& device : account_.devices())
        if (device.status == "trusted") rows.push_back({device, self && *self == device.deviceId});
    return rows;
}

bool SyncSettingsModel::showsRemoved() const {
    return !account_.removed().empty() || account_.looseRemovedAudio() > 0;
}

std::vector<SyncSettingsModel::RemovedRow> SyncSettingsModel::removedRows() const {
    std::vector<RemovedRow> rows;
    for (const auto& entry : account_.removed())
        rows.push_back({entry, SyncWording::removedEntryLine(entry.kind, entry.removedAt)});
    return rows;
}

std::optional<SyncSettingsModel::LooseAudioRow> SyncSettingsModel::looseAudioRow() const {
    // No row at all rather than one that counts zero files.
    if (account_.looseRemovedAudio() < 1) return std::nullopt;
    return LooseAudioRow{SyncWording::audioFiles(account_.looseRemovedAudio()),
                         RecordingFileFacts::sizeText(account_.looseRemovedBytes())};
}

// Each real change takes a new loop number and drops the waiting timer. If the section is hidden
// and shown again while a request from loop 1 is out, `loop_` reaches 3, so that late reply stops
// and one chain of passes goes on.
void SyncSettingsModel::setVisible(bool visible) {
    if (visible == refreshing_) return;
    refreshing_ = visible;
    ++loop_;
    sleep_.cancel();
    if (visible) refreshPass();
}

// The next pass is timed from the reply, not from the request, so a slow answer never makes the
// loop's own requests overlap. The removed items are refreshed after the devices.
void SyncSettingsModel::refreshPass() {
    const int loop = loop_;
    account_.refreshDevices([this, loop, alive = std::weak_ptr<int>(alive_)] {
        // `alive` must be tested first, because the other two tests read members.
        if (!alive.lock() || loop != loop_ || !refreshing_) return;
        account_.refreshRemoved();
        sleep_ = clock_.after(Clock::Duration(kRefreshSeconds), [this, loop] {
            if (loop == loop_ && refreshing_) refreshPass();
        });
    });
}

void SyncSettingsModel::close() {
    setVisible(false);
    recoveryKeyEntry_.clear();
    enteringRecoveryKey_ = false;
    changed();
}

} // namespace nembit
