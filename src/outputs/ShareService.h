#pragma once

#include "base/Error.h"
#include "base/Json.h"

#include <array>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

class AccountManager;
class KeychainStore;
class UserDefaults;
struct ActionItem;
struct AudioRecordingSession;
struct ChatMessage;
struct ServiceRequest;

// Which parts of a recording's notes a share carries.
struct ShareContentSelection {
    bool includeSummary = true;
    bool includeDecisions = true;
    bool includeActionItems = true;
    bool includeChat = true;
    bool includeTranscript = false;

    friend bool operator==(const ShareContentSelection&, const ShareContentSelection&) = default;
};

// How long a private link lives, in whole days; 0 is never.
struct ShareLifetime {
    static constexpr std::array<int, 4> choices{7, 30, 90, 0};
    static std::string label(int days);
    // One of the choices unchanged; anything else becomes never.
    static int normalised(int days);
};

// One link as the service lists it; `link` comes only from this computer's cache.
struct SharedLinkRecord {
    std::string id;
    std::string title;
    std::optional<std::string> recordedAt;
    bool hasPasscode = false;
    std::optional<std::string> expiresAt;
    std::optional<std::string> revokedAt;
    std::string createdAt;
    std::optional<std::string> link;

    friend bool operator==(const SharedLinkRecord&, const SharedLinkRecord&) = default;
};

// A link just made; `url` is the full private link with its key.
struct CreatedShareLink {
    std::string id;
    std::string url;
    bool hasPasscode = false;
    std::optional<std::string> expiresAt;
    std::string createdAt;

    friend bool operator==(const CreatedShareLink&, const CreatedShareLink&) = default;
};

class ShareServiceError : public CaseError<int> {
public:
    enum Case : int { serverError, missingHost, notSignedIn, invalidRecipients };
    // A refusal whose sentence is the service's own message or the operation's.
    static ShareServiceError server(std::string message) { return {serverError, std::move(message)}; }
    static ShareServiceError of(Case which);

private:
    ShareServiceError(Case which, std::string sentence) : CaseError(which, std::move(sentence)) {}
};

// Private links sealed end to end, and notes sent by e-mail through the
// service. Requests run on the background executor; every completion runs on
// the main thread, where the caches are read and written in one stretch.
class ShareService {
public:
    struct Dependencies {
        AccountManager& account;
        KeychainStore& keychain;
        UserDefaults& defaults;
    };

    struct EmailOutcome {
        std::vector<std::string> sent;
        std::vector<std::string> failed;
        std::string message() const;
        friend bool operator==(const EmailOutcome&, const EmailOutcome&) = default;
    };

    struct Payload {
        std::string bytes;
        int actionItemCount = 0;
    };

    static constexpr std::string_view linkCacheItem = "nembit.shares.links.v1";
    static constexpr std::string_view titleCacheKey = "nembit.shares.titles.v1";
    static constexpr std::string_view linkPrivacyNote =
        "Encrypted end to end: anyone with the whole link can read the note, and nembit cannot.";
    static constexpr std::string_view untitledTitle = "Shared note";
    static std::string linkNotKeptNote();
    static std::string emailPrivacyNote();
    static constexpr std::string_view makerDomain = "nembit.app";

    explicit ShareService(Dependencies deps);
    static ShareService& shared();

    using LinkDone = std::function<void(std::optional<CreatedShareLink>, std::exception_ptr)>;
    using ListDone = std::function<void(std::vector<SharedLinkRecord>, std::exception_ptr)>;
    using Done = std::function<void(std::exception_ptr)>;
    using EmailDone = std::function<void(std::optional<EmailOutcome>, std::exception_ptr)>;

    void createLink(const AudioRecordingSession& recording, const std::vector<ChatMessage>& chat,
                    const ShareContentSelection& selection, const std::optional<std::string>& passcode,
                    std::optional<int> expiresInDays, LinkDone done);
    void listLinks(ListDone done);
    void revokeLink(const std::string& id, Done done);
    void sendEmail(const std::vector<std::string>& recipients, const AudioRecordingSession& recording,
                   const std::vector<ChatMessage>& chat, const ShareContentSelection& selection,
                   const std::optional<std::string>& shareLink, const std::optional<std::string>& note,
                   EmailDone done);

    // Throws notSignedIn or missingHost.
    ServiceRequest makeRequest(std::string path, std::string method, std::optional<json::Json> body) const;

    // ---- The texts, pure but for the user's locale and time zone in dates.
    static Payload sharePayload(const AudioRecordingSession& recording, const std::vector<ChatMessage>& chat,
                                const ShareContentSelection& selection);
    static std::string notesText(const AudioRecordingSession& recording);
    static std::string actionItemLine(const ActionItem& item);
    static std::vector<std::string> parseRecipients(std::string_view typed);
    static std::string sharedText(const AudioRecordingSession& recording, const std::vector<ChatMessage>& chat,
                                  const ShareContentSelection& selection, const std::optional<std::string>& link,
                                  const std::optional<std::string>& note);
    static std::optional<std::string> mailtoURL(const std::vector<std::string>& recipients, std::string_view subject,
                                                std::string_view body);
    static json::Json emailBody(const std::vector<std::string>& recipients, const std::string& senderName,
                                const AudioRecordingSession& recording, const std::vector<ChatMessage>& chat,
                                const ShareContentSelection& selection, const std::optional<std::string>& shareLink,
                                const std::optional<std::string>& note);
    // The outcome of a 2xx e-mail reply; a reply with no list of those sent is a failure.
    static EmailOutcome emailOutcome(const json::Json& body);

private:
    std::map<std::string, std::string> readLinkCache() const;
    // Reads the cached links, edits them, and queues their write when `edit` changed them.
    void editLinkCache(const std::function<bool(std::map<std::string, std::string>&)>& edit);
    std::map<std::string, std::string> readTitleCache() const;

    AccountManager& account_;
    KeychainStore& keychain_;
    UserDefaults& defaults_;
};

} // namespace nembit
