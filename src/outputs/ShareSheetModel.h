#pragma once

#include "app/Toast.h"
#include "base/Signal.h"
#include "library/AudioRecordingSession.h"
#include "library/ChatMessage.h"
#include "outputs/ShareService.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nembit {

class AccountManager;
class Clock;
class ToastState;

// The state and actions of the "Share notes" sheet, without widgets: the sheet
// draws this and forwards its controls here. Lives while the sheet is shown;
// an answer that arrives after it is gone changes nothing. Main thread.
class ShareSheetModel {
public:
    enum class Mode { email, link };

    struct Dependencies {
        ShareService& service;
        AccountManager& account;
        Clock& clock;
        // Hands a mailto address to the desktop; `done` gets false when nothing
        // took it (at once, or later when the desktop's opener gave up).
        std::function<void(const std::string& url, std::function<void(bool opened)> done)> openURL;
        std::function<void(const std::string& text)> copyText;
    };

    static constexpr std::string_view signedOutNote =
        "Sign in under Settings to send email through nembit or make a private link.";

    ShareSheetModel(Dependencies deps, AudioRecordingSession recording, std::vector<ChatMessage> chat, Mode mode);
    ~ShareSheetModel();
    ShareSheetModel(const ShareSheetModel&) = delete;
    ShareSheetModel& operator=(const ShareSheetModel&) = delete;

    // Told after every change of the state below, the toast included.
    Signal<> changed;

    const AudioRecordingSession& recording() const { return recording_; }
    const std::vector<ChatMessage>& chatMessages() const { return chat_; }
    Mode mode() const { return mode_; }
    const ShareContentSelection& selection() const { return selection_; }
    const std::string& recipientsText() const { return recipientsText_; }
    const std::string& personalNote() const { return personalNote_; }
    const std::string& passcode() const { return passcode_; }
    int expiryDays() const { return expiryDays_; }
    const std::optional<CreatedShareLink>& createdLink() const { return createdLink_; }
    const std::vector<SharedLinkRecord>& activeShares() const { return activeShares_; }
    // The links not turned off, in the service's order.
    std::vector<SharedLinkRecord> liveLinks() const;
    const std::optional<SharedLinkRecord>& revoking() const { return revoking_; }
    bool isWorking() const { return isWorking_; }
    // While a link is being made the content rows hold still, so the link
    // seals what the sheet shows.
    bool isMakingLink() const { return isMakingLink_; }
    const std::optional<Toast>& toast() const;
    bool isSignedIn() const;

    // The notes as text, as they stand now, and the subject a mail takes.
    std::string sharedText() const;
    std::string subject() const { return "Notes: " + recording_.title; }

    void setMode(Mode mode);
    // A new choice clears the link made from the earlier one.
    void setSelection(const ShareContentSelection& selection);
    void setRecipientsText(std::string text);
    void setPersonalNote(std::string text);
    void setPasscode(std::string text);
    void setExpiryDays(int days);
    void setToast(std::optional<Toast> toast);

    // ---- Actions
    // Once, when the sheet is first shown.
    void loadLinks();
    void sendThroughService();
    void writeInMail();
    void makeLink();
    void copiedCreatedLink();
    // The link just made, in a new mail message.
    void sendLinkByMail();
    void askToTurnOff(const SharedLinkRecord& record);
    void cancelTurnOff();
    void confirmTurnOff();

private:
    void notify() { changed.emit(); }
    void turnOff(SharedLinkRecord record);
    void accountChanged();
    void openMail(const std::string& url);
    // Asks for the account's links and shows them, then tells `then`.
    void askForLinks(std::function<void(ShareSheetModel& model, std::exception_ptr error)> then);

    Dependencies deps_;
    AudioRecordingSession recording_;
    std::vector<ChatMessage> chat_;
    Mode mode_;
    ShareContentSelection selection_;
    std::string recipientsText_;
    std::string personalNote_;
    std::string passcode_;
    int expiryDays_ = 30;
    std::optional<CreatedShareLink> createdLink_;
    std::vector<SharedLinkRecord> activeShares_;
    std::optional<SharedLinkRecord> revoking_;
    bool isWorking_ = false;
    bool isMakingLink_ = false;
    bool signedIn_ = false;
    bool started_ = false;
    // Lists asked for, and the newest one shown (or passed over by a change of account).
    unsigned long long listsAsked_ = 0;
    unsigned long long listShown_ = 0;
    std::unique_ptr<ToastState> toast_;
    Connection toastChanged_;
    Connection accountChanged_;
    // Answers that arrive after the sheet closed find this gone.
    std::shared_ptr<ShareSheetModel*> self_;
};

} // namespace nembit
