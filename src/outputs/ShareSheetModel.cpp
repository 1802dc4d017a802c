/*
 * Holds the state of the share sheet and turns its controls into service calls, mail addresses and
 * clipboard copies. Setters and actions change the fields and emit `changed`; replies come back
 * through callbacks that find the model by way of `self_`, update it and emit again. `isWorking_`
 * is shared by sending and link making, so one cannot start while the other runs. Lists of links
 * are numbered as they are asked for, and both a change of sign-in state and a late reply are
 * settled by comparing those numbers.
 */
#include "outputs/ShareSheetModel.h"

#include "account/AccountManager.h"
#include "app/PlatformWording.h"
#include "app/ToastState.h"
#include "base/Error.h"

#include <algorithm>

namespace nembit {

namespace {

Toast failure(std::string message) { return Toast{std::move(message), Toast::Kind::failure}; }
Toast success(std::string message) { return Toast{std::move(message), Toast::Kind::success}; }

std::string noMailProgram() {
    return "No mail program opened the email. Choose " + std::string(PlatformWording::mailProgram) +
           " in the desktop's default applications, or use Share as text.";
}

} // namespace

ShareSheetModel::ShareSheetModel(Dependencies deps, AudioRecordingSession recording, std::vector<ChatMessage> chat,
                                 Mode mode)
    : deps_(std::move(deps)), recording_(std::move(recording)), chat_(std::move(chat)), mode_(mode),
      toast_(std::make_unique<ToastState>(deps_.clock)), self_(std::make_shared<ShareSheetModel*>(this)) {
    toastChanged_ = toast_->changed.connect([this] { notify(); });
    // Taken before the account signal is connected, so `accountChanged` has a true baseline. Left
    // at false, the first signal for a user already signed in would look like a new sign-in.
    signedIn_ = isSignedIn();
    accountChanged_ = deps_.account.changed.connect([this] { accountChanged(); });
}

void ShareSheetModel::accountChanged() {
    const bool signedIn = isSignedIn();
    // A signal that leaves the sign-in state as it was only needs a redraw; the list and any
    // pending question stay.
    if (signedIn == signedIn_) return notify();
    signedIn_ = signedIn;
    // Another account's links are not this one's to show, and a link made before is not sent in its name.
    activeShares_.clear();
    // Passes over every list still on its way. With 3 asked and 2 shown this becomes 3, so reply 3
    // is dropped when it lands, while a later request, numbered 4, is accepted.
    listShown_ = listsAsked_;
    revoking_.reset();
    if (!signedIn) createdLink_.reset();
    notify();
    // Before `loadLinks` has run there is no list to refresh; that first call will ask for it.
    if (signedIn && started_) loadLinks();
}

// Callbacks hold their own copy of the shared pointer, so the slot outlives the model and they
// read null from it instead of a dangling address.
ShareSheetModel::~ShareSheetModel() { *self_ = nullptr; }

const std::optional<Toast>& ShareSheetModel::toast() const { return toast_->current(); }

bool ShareSheetModel::isSignedIn() const { return deps_.account.isSignedIn(); }

std::vector<SharedLinkRecord> ShareSheetModel::liveLinks() const {
    std::vector<SharedLinkRecord> live;
    for (const auto& record : activeShares_)
        if (!record.revokedAt) live.push_back(record);
    return live;
}

std::string ShareSheetModel::sharedText() const {
    return ShareService::sharedText(recording_, chat_, selection_,
                                    createdLink_ ? std::optional(createdLink_->url) : std::nullopt, personalNote_);
}

void ShareSheetModel::setMode(Mode mode) {
    if (mode_ == mode) return;
    mode_ = mode;
    notify();
}

void ShareSheetModel::setSelection(const ShareContentSelection& selection) {
    // While a link is being made the new choice is dropped without a notification. An equal choice
    // also returns here, which keeps the existing link.
    if (selection_ == selection || isMakingLink_) return;
    selection_ = selection;
    // The link sealed the earlier choice, so it is no longer offered.
    createdLink_.reset();
    notify();
}

void ShareSheetModel::setRecipientsText(std::string text) {
    recipientsText_ = std::move(text);
    notify();
}

void ShareSheetModel::setPersonalNote(std::string text) {
    personalNote_ = std::move(text);
    notify();
}

void ShareSheetModel::setPasscode(std::string text) {
    passcode_ = std::move(text);
    notify();
}

void ShareSheetModel::setExpiryDays(int days) {
    expiryDays_ = days;
    notify();
}

void ShareSheetModel::setToast(std::optional<Toast> toast) { toast_->set(std::move(toast)); }

void ShareSheetModel::loadLinks() {
    started_ = true;
    // Done even when signed out, so the expiry shown is one of the offered choices: 30 stays 30,
    // while 45 becomes never.
    expiryDays_ = ShareLifetime::normalised(expiryDays_);
    notify();
    if (!isSignedIn()) return;
    askForLinks([](ShareSheetModel& model, std::exception_ptr) { model.notify(); });
}

void ShareSheetModel::askForLinks(std::function<void(ShareSheetModel& model, std::exception_ptr error)> then) {
    // Numbers start at 1 and `listShown_` at 0, so the first successful reply is accepted unless
    // an account change or a newer list has overtaken it.
    const unsigned long long asked = ++listsAsked_;
    deps_.service.listLinks([self = self_, asked, then = std::move(then)](std::vector<SharedLinkRecord> links,
                                                                         std::exception_ptr error) {
        ShareSheetModel* model = *self;
        if (!model) return;
        // Replies can come back out of order: a list asked for before a link was made or turned off, or
        // before the account changed, never shows over a later one.
        if (!error && asked > model->listShown_) {
            model->activeShares_ = std::move(links);
            model->listShown_ = asked;
        }
        // Runs for failed and passed-over replies too, since callers finish their own work here,
        // such as clearing `isWorking_`.
        then(*model, error);
    });
}

void ShareSheetModel::sendThroughService() {
    if (isWorking_) return;
    const auto recipients = ShareService::parseRecipients(recipientsText_);
    // Checked before the busy flag is set, so this early return leaves the sheet usable.
    if (recipients.empty()) return setToast(failure("Enter at least one valid email address."));
    isWorking_ = true;
    toast_->dismiss();
    notify();
    deps_.service.sendEmail(
        recipients, recording_, chat_, selection_, createdLink_ ? std::optional(createdLink_->url) : std::nullopt,
        personalNote_,
        [self = self_](std::optional<ShareService::EmailOutcome> outcome, std::exception_ptr error) {
            ShareSheetModel* model = *self;
            if (!model) return;
            model->isWorking_ = false;
            // The outcome is read only when there is no error. A partly delivered mail, say two
            // sent and one failed, counts as a failure toast though its message comes from the
            // whole outcome.
            if (error)
                model->setToast(failure(sentenceOf(error)));
            else
                model->setToast(Toast{outcome->message(),
                                      outcome->failed.empty() ? Toast::Kind::success : Toast::Kind::failure});
            model->notify();
        });
}

void ShareSheetModel::writeInMail() {
    // Unlike sending through the service, an empty recipient list is not refused here; it is
    // passed on as it is.
    const auto url = ShareService::mailtoURL(ShareService::parseRecipients(recipientsText_), subject(), sharedText());
    const std::string cannot = "Could not build the email for " + std::string(PlatformWording::mailProgram) + ".";
    if (!url) return setToast(failure(cannot));
    openMail(*url);
}

void ShareSheetModel::openMail(const std::string& url) {
    if (!deps_.openURL) return setToast(failure(noMailProgram()));
    deps_.openURL(url, [self = self_](bool opened) {
        ShareSheetModel* model = *self;
        // Success stays silent. The answer may come after the sheet has closed, hence the check on
        // the model.
        if (model && !opened) model->setToast(failure(noMailProgram()));
    });
}

void ShareSheetModel::makeLink() {
    if (isWorking_ || !isSignedIn()) return;
    isWorking_ = true;
    // Separate from `isWorking_` because it also freezes the content selection, which sending an
    // email does not.
    isMakingLink_ = true;
    toast_->dismiss();
    notify();
    // Zero or less means no expiry and is passed as an empty optional; 7 is passed as 7.
    const std::optional<int> days = expiryDays_ >= 1 ? std::optional(expiryDays_) : std::nullopt;
    deps_.service.createLink(
        recording_, chat_, selection_, passcode_, days,
        [self = self_](std::optional<CreatedShareLink> link, std::exception_ptr error) {
            ShareSheetModel* model = *self;
            if (!model) return;
            // Lifted on success and failure alike, before the list is refreshed, so the selection
            // can change again while `isWorking_` still holds.
            model->isMakingLink_ = false;
            if (error) {
                model->isWorking_ = false;
                model->setToast(failure(sentenceOf(error)));
                model->notify();
                return;
            }
            model->createdLink_ = *link;
            // Copied before the list is asked for, so the link reaches the clipboard even if that
            // request fails.
            if (model->deps_.copyText) model->deps_.copyText(link->url);
            // The list error is ignored because the link already exists; the busy state ends only
            // with this second reply.
            model->askForLinks([](ShareSheetModel& model, std::exception_ptr) {
                model.isWorking_ = false;
                model.setToast(success("Private link made and copied."));
                model.notify();
            });
        });
}

void ShareSheetModel::copiedCreatedLink() {
    if (!createdLink_) return;
    if (deps_.copyText) deps_.copyText(createdLink_->url);
    setToast(success("Copied the private link."));
}

void ShareSheetModel::sendLinkByMail() {
    if (!createdLink_) return;
    // The body is the link alone, and the addresses typed in the sheet are not used.
    const auto url = ShareService::mailtoURL({}, subject(), createdLink_->url);
    if (!url) return setToast(failure(noMailProgram()));
    openMail(*url);
}

void ShareSheetModel::askToTurnOff(const SharedLinkRecord& record) {
    revoking_ = record;
    notify();
}

void ShareSheetModel::cancelTurnOff() {
    revoking_.reset();
    notify();
}

void ShareSheetModel::confirmTurnOff() {
    if (!revoking_) return;
    // Copied out first, because the reset destroys the stored record. Clearing it before the
    // request also means a second confirmation does nothing.
    SharedLinkRecord record = *revoking_;
    revoking_.reset();
    notify();
    turnOff(std::move(record));
}

void ShareSheetModel::turnOff(SharedLinkRecord record) {
    deps_.service.revokeLink(record.id, [self = self_, id = record.id](std::exception_ptr error) {
        ShareSheetModel* model = *self;
        if (!model) return;
        // The link was not turned off, so the list and the created link are left untouched.
        if (error) return model->setToast(failure(sentenceOf(error)));
        model->askForLinks([id](ShareSheetModel& model, std::exception_ptr error) {
            // The link is already off but no fresh list came, so its row is removed by hand.
            if (error) std::erase_if(model.activeShares_, [&](const SharedLinkRecord& r) { return r.id == id; });
            // Matched by id, so turning off an older link keeps the new one. Otherwise
            // `sharedText` and emails would go on carrying a link that no longer works.
            if (model.createdLink_ && model.createdLink_->id == id) model.createdLink_.reset();
            model.setToast(success("Private link turned off."));
            model.notify();
        });
    });
}

} // namespace nembit
