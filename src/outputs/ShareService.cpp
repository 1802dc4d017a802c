/*
 * Turns one recording's notes into something that can leave the computer: a sealed private link,
 * an e-mail sent by the service, a mailto address or plain text. The static text builders share a
 * few helpers, so a to-do or a chat sender reads alike in each form. A request is built first,
 * with failures there reported through the completion before anything is sent; the reply is then
 * checked for status, decoded and handed on. Links are sealed here with a fresh secret that is
 * joined to the service's address only after the reply. Full links are cached in the keychain and
 * titles in the user defaults, both keyed by link id, and listing fills its records from the two.
 */
#include "outputs/ShareService.h"

#include "account/AccountError.h"
#include "account/AccountManager.h"
#include "account/NembitService.h"
#include "app/KeychainStore.h"
#include "app/PlatformWording.h"
#include "base/Base64.h"
#include "base/LocalDateText.h"
#include "base/Log.h"
#include "base/Text.h"
#include "base/UrlEncoding.h"
#include "base/UserDefaults.h"
#include "library/AudioRecordingSession.h"
#include "library/sync/JSONValue.h"
#include "library/sync/SyncCoding.h"
#include "sync/crypto/SyncCrypto.h"

#include <algorithm>

namespace nembit {

namespace {

constexpr std::chrono::seconds kTimeout{30};
// Serves both as the sentence for a serverError made without its own text and as the refusal of an
// e-mail reply whose shape is wrong.
constexpr const char* kUnexpectedReply = "The nembit server sent back something it should not have. Try again.";
constexpr std::string_view kNobodyReached = "The email was not sent: nembit named nobody it reached. Try again.";

// Two names cover the conversation: the user is "You", and whatever other sender a message has
// reads as "nembit".
std::string chatSender(const ChatMessage& message) {
    return message.sender == ChatMessage::MessageSender::user ? "You" : "nembit";
}

// A recording with no to-do list gives no lines. The lines do not tell whether a to-do is done;
// sharedText adds that itself with a check box.
std::vector<std::string> actionLines(const AudioRecordingSession& recording) {
    std::vector<std::string> lines;
    if (recording.actionItems)
        for (const auto& item : *recording.actionItems) lines.push_back(ShareService::actionItemLine(item));
    return lines;
}

// The error-body rule: the reply's own "error" text, else the operation's sentence.
ShareServiceError refusal(const ServiceReply& reply, std::string fallback) {
    if (auto message = NembitService::textIn(reply.body, "error")) return ShareServiceError::server(*message);
    return ShareServiceError::server(std::move(fallback));
}

bool isSuccess(int status) { return status >= 200 && status <= 299; }

std::optional<std::string> optionalText(const json::Json& j, const char* key) {
    return json::getOptional<std::string>(j, key);
}

// Decodes one entry of the list reply. `link` stays unset, since the service is not asked for it;
// listLinks fills it from the cache. An exception here ends the whole listing, not just this
// entry.
SharedLinkRecord recordFrom(const json::Json& j) {
    if (!j.is_object()) throw json::DecodeError("A private link is not an object.");
    SharedLinkRecord r;
    r.id = json::get<std::string>(j, "id");
    r.title = json::get<std::string>(j, "title");
    r.recordedAt = optionalText(j, "recordedAt");
    r.hasPasscode = json::get<bool>(j, "hasPasscode");
    r.expiresAt = optionalText(j, "expiresAt");
    r.revokedAt = optionalText(j, "revokedAt");
    r.createdAt = json::get<std::string>(j, "createdAt");
    return r;
}

// At this point `url` is the service's address without the key. createLink replaces it with the
// full link before anyone else sees the value.
CreatedShareLink createdFrom(const json::Json& j) {
    CreatedShareLink c;
    c.id = json::get<std::string>(j, "id");
    c.url = json::get<std::string>(j, "url");
    c.hasPasscode = json::get<bool>(j, "hasPasscode");
    c.expiresAt = optionalText(j, "expiresAt");
    c.createdAt = json::get<std::string>(j, "createdAt");
    return c;
}

// All or nothing: a value that is not an object, or one entry that is not text, gives an empty
// map. {"a":"x","b":1} therefore yields nothing, not just "a". Callers treat the empty map as a
// cache with no entries, so a damaged cache does not stop a link from being made or listed.
std::map<std::string, std::string> textMap(std::string_view bytes) {
    std::map<std::string, std::string> out;
    try {
        const json::Json j = json::parse(bytes);
        if (!j.is_object()) return {};
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (!it->is_string()) return {};
            out.emplace(it.key(), it->get<std::string>());
        }
    } catch (const json::DecodeError&) {
        return {};
    }
    return out;
}

// Writes the flat object that textMap reads back, one text value for each link id; both caches use
// this form.
std::string textMapJson(const std::map<std::string, std::string>& map) {
    json::Json j = json::Json::object();
    for (const auto& [k, v] : map) j[k] = v;
    return j.dump();
}

// RFC 6068: an address keeps "@" and the unreserved characters, nothing that
// could end it or start the query.
bool keepInAddress(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '@';
}

// Line breaks in a mail body travel as CRLF.
std::string withCrlf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Adds a carriage return only where one is lacking, so text that already has CRLF is not
        // doubled: "a\nb\r\nc" becomes "a\r\nb\r\nc". The test for i == 0 keeps a leading line
        // break from reading before the text.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

// Every run of line breaks and tabs becomes one space.
std::string oneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // A break is only remembered here, and its space is written when the next character other than
    // a space arrives. Breaks at the end thus leave nothing behind, and breaks at the start add
    // nothing because `out` is still empty. "Plan \r\n  Q3" becomes "Plan Q3": the space before
    // the break is already in `out`, and those after it are skipped.
    bool gap = false;
    for (const char c : text) {
        if (c == '\r' || c == '\n' || c == '\t' || c == '\v' || c == '\f') {
            gap = true;
            continue;
        }
        if (gap) {
            // Spaces beside a break fold into the one space that takes its place.
            if (c == ' ') continue;
            if (!out.empty() && out.back() != ' ') out += ' ';
            gap = false;
        }
        out += c;
    }
    return out;
}

// A share id from the service names one link; "." and ".." would name a folder of the path instead.
bool isLinkId(std::string_view id) { return !id.empty() && id != "." && id != ".."; }

} // namespace

std::string ShareLifetime::label(int days) { return days == 0 ? "Never" : std::to_string(days) + " days"; }

// The fallback is whatever stands last in `choices`, so 0 has to stay at the end of that array. 30
// stays 30, while 45 becomes 0 and the link does not expire.
int ShareLifetime::normalised(int days) {
    return std::find(choices.begin(), choices.end(), days) != choices.end() ? days : choices.back();
}

// serverError has no fixed sentence of its own, so it leaves the switch and takes the general one
// below; server() is the way to give it a specific message.
ShareServiceError ShareServiceError::of(Case which) {
    switch (which) {
    case serverError: break;
    case missingHost:
        return {which, "The nembit server is not set. Sign out and sign in again in Settings, then Account."};
    case notSignedIn:
        return {which,
                "Sign in to nembit in Settings, then Account, to make a private link or send the email through nembit."};
    case invalidRecipients: return {which, "Enter at least one valid email address."};
    }
    return {serverError, kUnexpectedReply};
}

std::string ShareService::linkNotKeptNote() {
    return "Not kept on this " + std::string(PlatformWording::deviceName) + ", so it cannot be copied";
}

std::string ShareService::emailPrivacyNote() {
    return "Sending through nembit passes the note, and the link with its key, through nembit's server to be "
           "delivered. Nothing is kept. Writing it in " +
           std::string(PlatformWording::mailProgram) + " keeps them off it.";
}

// With one address reached and one not, the text names the first, then adds "It was not sent to"
// and the second. The bare "The email was sent." needs both lists empty, which emailOutcome
// refuses, so it is reached only by an outcome built elsewhere.
std::string ShareService::EmailOutcome::message() const {
    const auto joined = [](const std::vector<std::string>& addresses) {
        std::string out;
        for (std::size_t i = 0; i < addresses.size(); ++i) out += (i ? ", " : "") + addresses[i];
        return out;
    };
    // When it reached nobody, the sentence does not begin by saying it was sent.
    if (sent.empty() && !failed.empty())
        return "The email was not sent to " + joined(failed) + ". Check the address and try again.";
    std::string out = sent.empty() ? "The email was sent." : "Email sent to " + joined(sent) + ".";
    if (!failed.empty()) out += " It was not sent to " + joined(failed) + ". Check the address and try again.";
    return out;
}

// The three references are kept, not owned, so what they refer to must outlive the service. The
// service must also outlive its requests, because the completions for making, listing and revoking
// links capture `this`.
ShareService::ShareService(Dependencies deps)
    : account_(deps.account), keychain_(deps.keychain), defaults_(deps.defaults) {}

ShareService& ShareService::shared() {
    // Built on the first call and kept until the program ends, which meets the lifetime that
    // pending completions need.
    static ShareService service(
        Dependencies{AccountManager::shared(), KeychainStore::shared(), UserDefaults::standard()});
    return service;
}

// Sign-in is checked before the server address, so a user who is signed out is told to sign in
// even when the address is missing too. The path is relative, as in "shares/email".
ServiceRequest ShareService::makeRequest(std::string path, std::string method, std::optional<json::Json> body) const {
    if (!account_.isSignedIn() || !account_.sessionToken()) throw ShareServiceError::of(ShareServiceError::notSignedIn);
    // Called only to find out whether the address can be formed; its value is dropped. The
    // account's own error is exchanged for one of this class, with a sentence that tells the user
    // what to do.
    try {
        (void)account_.baseURL();
    } catch (const AccountError&) {
        throw ShareServiceError::of(ShareServiceError::missingHost);
    }
    ServiceRequest request;
    request.method = std::move(method);
    request.path = std::move(path);
    request.body = std::move(body);
    request.bearerToken = account_.sessionToken();
    request.timeout = kTimeout;
    return request;
}

// ---- Texts

std::string ShareService::notesText(const AudioRecordingSession& recording) {
    // Blocks are parted by one blank line. A section whose points are all blank is left out
    // together with its heading. Each point brings its own leading line break, so the summary
    // "Budget agreed" and a section "Risks" with the points "Hiring" and " " give "Budget
    // agreed\n\n## Risks\n- Hiring".
    std::vector<std::string> blocks;
    if (recording.summary && !text::isBlank(*recording.summary)) blocks.push_back(text::trimmed(*recording.summary));
    if (recording.templateSections) {
        for (const auto& section : *recording.templateSections) {
            std::string points;
            for (const auto& point : section.points) {
                const std::string p = text::trimmed(point);
                if (p.empty()) continue;
                points += "\n- " + p;
            }
            if (!points.empty()) blocks.push_back("## " + section.title + points);
        }
    }
    std::string out;
    for (std::size_t i = 0; i < blocks.size(); ++i) out += (i ? "\n\n" : "") + blocks[i];
    return out;
}

// The brackets appear only when there is something to put in them: "Send draft (Design, due
// Friday)", "Send draft (due Friday)" or plain "Send draft". A blank assignee or date counts as
// none.
std::string ShareService::actionItemLine(const ActionItem& item) {
    std::vector<std::string> details;
    if (item.assignee && !text::isBlank(*item.assignee)) details.push_back(text::trimmed(*item.assignee));
    if (item.dueDate && !text::isBlank(*item.dueDate)) details.push_back("due " + text::trimmed(*item.dueDate));
    std::string line = item.task;
    if (!details.empty()) {
        line += " (";
        for (std::size_t i = 0; i < details.size(); ++i) line += (i ? ", " : "") + details[i];
        line += ")";
    }
    return line;
}

// Builds the plaintext that createLink seals. Every key is present whatever the selection: a part
// left out becomes an empty string or an empty array, so a reader need not tell "missing" from
// "not shared".
ShareService::Payload ShareService::sharePayload(const AudioRecordingSession& recording,
                                                 const std::vector<ChatMessage>& chat,
                                                 const ShareContentSelection& selection) {
    JSONValue::Array decisions, actions, messages;
    if (selection.includeDecisions && recording.keyDecisions)
        for (const auto& d : *recording.keyDecisions) decisions.emplace_back(d);
    if (selection.includeActionItems)
        for (auto& line : actionLines(recording)) actions.emplace_back(std::move(line));
    if (selection.includeChat)
        for (const auto& m : chat)
            messages.emplace_back(JSONValue::Object{{"sender", chatSender(m)}, {"text", m.text}});
    // Has to be taken before `actions` is moved into the note below, after which its size means
    // nothing. The count travels beside the sealed bytes, and is 0 when to-dos are not selected.
    const int count = static_cast<int>(actions.size());
    JSONValue::Object note{
        {"v", 1},
        {"title", recording.title},
        {"recordedAt", localDateTimeText(recording.createdAt)},
        {"durationSeconds", recording.duration},
        {"summary", selection.includeSummary ? notesText(recording) : std::string()},
        {"keyDecisions", std::move(decisions)},
        {"actionItems", std::move(actions)},
        {"transcript", selection.includeTranscript ? recording.transcriptText.value_or(std::string()) : std::string()},
        {"chatMessages", std::move(messages)},
    };
    return {SyncCoding::encode(JSONValue(std::move(note))), count};
}

std::vector<std::string> ShareService::parseRecipients(std::string_view typed) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The loop runs one step past the last character, so the end of the text closes the final
    // piece just as a separator does. Two addresses parted by a semicolon and a space leave an
    // empty piece between them, which the "@" test below drops. Order and repeats are kept.
    for (std::size_t i = 0; i <= typed.size(); ++i) {
        if (i < typed.size() && typed[i] != ',' && typed[i] != ';' && typed[i] != '\n' && typed[i] != ' ') continue;
        const std::string piece = text::trimmed(typed.substr(start, i - start));
        start = i + 1;
        if (piece.find('@') != std::string::npos && piece.find('.') != std::string::npos) out.push_back(piece);
    }
    return out;
}

std::string ShareService::sharedText(const AudioRecordingSession& recording, const std::vector<ChatMessage>& chat,
                                     const ShareContentSelection& selection, const std::optional<std::string>& link,
                                     const std::optional<std::string>& note) {
    // Lines are joined by single line breaks at the end, so an empty entry shows as a blank line.
    // Each part adds its blank line and heading only once it is known to have content, which keeps
    // a heading from standing over nothing.
    std::vector<std::string> lines;
    if (note && !text::isBlank(*note)) {
        lines.push_back(text::trimmed(*note));
        lines.emplace_back();
    }
    lines.push_back("Title: " + recording.title);
    lines.push_back("Date: " + localDateTimeText(recording.createdAt));
    if (link && !link->empty()) lines.push_back("Private link: " + *link);
    if (selection.includeSummary) {
        if (const std::string notes = notesText(recording); !notes.empty()) {
            lines.emplace_back();
            lines.emplace_back("Summary");
            lines.push_back(notes);
        }
    }
    if (selection.includeDecisions && recording.keyDecisions && !recording.keyDecisions->empty()) {
        lines.emplace_back();
        lines.emplace_back("Decisions");
        for (const auto& d : *recording.keyDecisions) lines.push_back("- " + d);
    }
    if (selection.includeActionItems && recording.actionItems && !recording.actionItems->empty()) {
        lines.emplace_back();
        lines.emplace_back("To-dos");
        for (const auto& item : *recording.actionItems)
            lines.push_back(std::string("- [") + (item.isCompleted ? "x" : " ") + "] " + actionItemLine(item));
    }
    if (selection.includeChat) {
        // Collected apart from `lines` because blank messages are skipped: a chat of nothing but
        // blanks must not leave its heading behind.
        std::vector<std::string> turns;
        for (const auto& m : chat)
            if (!text::isBlank(m.text)) turns.push_back(chatSender(m) + ": " + text::trimmed(m.text));
        if (!turns.empty()) {
            lines.emplace_back();
            lines.emplace_back("Questions asked");
            lines.insert(lines.end(), turns.begin(), turns.end());
        }
    }
    if (selection.includeTranscript && recording.transcriptText && !recording.transcriptText->empty()) {
        lines.emplace_back();
        lines.emplace_back("Transcript");
        lines.push_back(*recording.transcriptText);
    }
    lines.emplace_back();
    lines.push_back("Notes from nembit (" + std::string(makerDomain) + ")");
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
}

std::optional<std::string> ShareService::mailtoURL(const std::vector<std::string>& recipients,
                                                   std::string_view subject, std::string_view body) {
    // Text that is not valid UTF-8 gives no address at all; the same holds for each recipient
    // below.
    if (!text::isValidUtf8(subject) || !text::isValidUtf8(body)) return std::nullopt;
    std::string url = "mailto:";
    for (std::size_t i = 0; i < recipients.size(); ++i) {
        if (!text::isValidUtf8(recipients[i])) return std::nullopt;
        // The comma between recipients is written as it is, while keepInAddress rejects a comma
        // inside one, so an address cannot split in two. With no recipients the result starts
        // "mailto:?subject=", a draft not yet addressed.
        url += (i ? "," : "") + percentEncoded(recipients[i], keepInAddress);
    }
    // A title (a calendar event's, say) may hold a line break; a mail header may not.
    url += "?subject=" + percentEncoded(oneLine(subject), UrlPart::queryValue);
    // The body keeps its line breaks, unlike the subject, but they must be CRLF before they are
    // percent-encoded.
    url += "&body=" + percentEncoded(withCrlf(body), UrlPart::queryValue);
    return url;
}

// Carries the same content as sharePayload but as readable fields, not sealed, since the service
// has to write the message. Parts not selected are sent empty.
json::Json ShareService::emailBody(const std::vector<std::string>& recipients, const std::string& senderName,
                                   const AudioRecordingSession& recording, const std::vector<ChatMessage>& chat,
                                   const ShareContentSelection& selection, const std::optional<std::string>& shareLink,
                                   const std::optional<std::string>& note) {
    json::Json decisions = json::Json::array(), actions = json::Json::array(), messages = json::Json::array();
    if (selection.includeDecisions && recording.keyDecisions)
        for (const auto& d : *recording.keyDecisions) decisions.push_back(d);
    if (selection.includeActionItems)
        for (auto& line : actionLines(recording)) actions.push_back(std::move(line));
    if (selection.includeChat)
        for (const auto& m : chat) messages.push_back({{"sender", chatSender(m)}, {"text", m.text}});
    json::Json body = json::Json::object();
    body["recipients"] = recipients;
    body["senderName"] = senderName;
    body["title"] = recording.title;
    body["recordedAt"] = localDateTimeText(recording.createdAt);
    body["summary"] = selection.includeSummary ? notesText(recording) : std::string();
    body["keyDecisions"] = std::move(decisions);
    body["actionItems"] = std::move(actions);
    body["transcript"] = selection.includeTranscript ? recording.transcriptText.value_or(std::string()) : std::string();
    body["chatMessages"] = std::move(messages);
    // The link and the note are left out when empty, unlike the fields above. A link given here
    // goes to the service whole, with its key if it has one, which is what emailPrivacyNote tells
    // the user.
    if (shareLink && !shareLink->empty()) body["shareUrl"] = *shareLink;
    if (note && !text::isBlank(*note)) body["note"] = text::trimmed(*note);
    return body;
}

ShareService::EmailOutcome ShareService::emailOutcome(const json::Json& body) {
    // A reply that does not say whom it reached never reads as a sent e-mail.
    const auto sent = body.find("sent");
    if (!body.is_object() || sent == body.end() || !sent->is_array())
        throw ShareServiceError::server(kUnexpectedReply);
    EmailOutcome outcome;
    for (const auto& address : *sent) {
        // One entry that is not text rejects the whole reply, since the list of those reached
        // could no longer be relied on.
        if (!address.is_string()) throw ShareServiceError::server(kUnexpectedReply);
        outcome.sent.push_back(address.get<std::string>());
    }
    // The failures are read leniently: the list may be absent, and an entry without a text
    // "recipient" is passed over. Only the list of those reached is required.
    if (const auto failed = body.find("failed"); failed != body.end() && failed->is_array())
        for (const auto& entry : *failed)
            if (entry.is_object())
                if (const auto r = entry.find("recipient"); r != entry.end() && r->is_string())
                    outcome.failed.push_back(r->get<std::string>());
    // Naming nobody as reached is no delivery, whatever the status said.
    if (outcome.sent.empty() && outcome.failed.empty()) throw ShareServiceError::server(std::string(kNobodyReached));
    return outcome;
}

// ---- Caches

std::map<std::string, std::string> ShareService::readLinkCache() const {
    const auto stored = keychain_.read(linkCacheItem);
    return stored ? textMap(*stored) : std::map<std::string, std::string>{};
}

void ShareService::editLinkCache(const std::function<bool(std::map<std::string, std::string>&)>& edit) {
    const auto stored = keychain_.lookup(linkCacheItem);
    // Links the keyring holds locked are not known: written over, they would be lost.
    if (stored.found == KeychainStore::Found::unknown) return;
    auto links = stored.text ? textMap(*stored.text) : std::map<std::string, std::string>{};
    // `edit` answers whether it changed anything. Revoking a link that was never cached here
    // returns false, and no keychain write is queued.
    if (edit(links)) keychain_.queueWrite(textMapJson(links), std::string(linkCacheItem));
}

std::map<std::string, std::string> ShareService::readTitleCache() const {
    // The titles sit in the defaults, while the links go to the keychain because a full link
    // carries the key that opens the note.
    const auto stored = defaults_.data(titleCacheKey);
    return stored ? textMap(*stored) : std::map<std::string, std::string>{};
}

// ---- Requests

void ShareService::createLink(const AudioRecordingSession& recording, const std::vector<ChatMessage>& chat,
                              const ShareContentSelection& selection, const std::optional<std::string>& passcode,
                              std::optional<int> expiresInDays, LinkDone done) {
    ServiceRequest request;
    // Shared ownership lets the secret outlive this call until the reply comes, and copies of the
    // completion refer to the same bytes.
    std::shared_ptr<SecretBytes> linkSecret;
    // A failure while sealing or building the request goes to `done` before createLink returns,
    // and nothing is sent.
    try {
        const Payload payload = sharePayload(recording, chat, selection);
        linkSecret = std::make_shared<SecretBytes>(SyncCrypto::newShareSecret());
        const std::string sealed = SyncCrypto::sealShare(payload.bytes, *linkSecret);
        // The service gets the sealed bytes and the to-do count, but neither the secret nor a
        // readable title. That is why the title is cached here for later listings.
        json::Json body{{"sealed", base64::encode(sealed)}, {"actionItemCount", payload.actionItemCount}};
        if (passcode && !text::isBlank(*passcode)) body["passcode"] = text::trimmed(*passcode);
        // 0 stands for never, so it is left out just like no value at all.
        if (expiresInDays && *expiresInDays > 0) body["expiresInDays"] = *expiresInDays;
        request = makeRequest("shares", "POST", std::move(body));
    } catch (...) {
        done(std::nullopt, std::current_exception());
        return;
    }
    // The title is copied into the completion because `recording` is only a reference and may be
    // gone when the reply arrives.
    account_.service().sendAsync(
        std::move(request), [this, linkSecret, title = recording.title, done = std::move(done)](
                                std::optional<ServiceReply> reply, std::exception_ptr error) {
            // The reply may be read only after this check; a failed request need not have one.
            if (error) return done(std::nullopt, error);
            try {
                if (!isSuccess(reply->status))
                    throw refusal(*reply, "The private link could not be made (HTTP " +
                                              std::to_string(reply->status) + ").");
                CreatedShareLink created = createdFrom(reply->body);
                auto titles = readTitleCache();
                titles[created.id] = title;
                defaults_.setData(titleCacheKey, textMapJson(titles));
                // The key is joined to the address before the link is cached, so a later listing
                // can offer the complete link.
                created.url = SyncCrypto::shareURL(created.url, *linkSecret);
                // When the keyring is locked this edit does nothing, yet the link is still handed
                // to the caller. It then appears in listings without `link`.
                editLinkCache([&created](std::map<std::string, std::string>& links) {
                    links[created.id] = created.url;
                    return true;
                });
                done(std::move(created), nullptr);
            } catch (...) {
                done(std::nullopt, std::current_exception());
            }
        });
}

void ShareService::listLinks(ListDone done) {
    ServiceRequest request;
    try {
        request = makeRequest("shares", "GET", std::nullopt);
    } catch (...) {
        done({}, std::current_exception());
        return;
    }
    account_.service().sendAsync(std::move(request), [this, done = std::move(done)](std::optional<ServiceReply> reply,
                                                                                  std::exception_ptr error) {
        if (error) return done({}, error);
        try {
            // Uses a fixed sentence here, without looking for the reply's own error text as the
            // other requests do.
            if (!isSuccess(reply->status)) throw ShareServiceError::server("Your private links could not be loaded.");
            const auto shares = reply->body.find("shares");
            if (shares == reply->body.end() || !shares->is_array())
                throw json::DecodeError("The required value \"shares\" is missing.");
            // Both caches are read once, before the loop, so all records are filled from the same
            // state.
            const auto titles = readTitleCache();
            const auto links = readLinkCache();
            std::vector<SharedLinkRecord> records;
            for (const auto& entry : *shares) {
                SharedLinkRecord record = recordFrom(entry);
                // A title from the service wins; otherwise the one cached when the link was made
                // is used, and failing that "Shared note".
                if (text::isBlank(record.title)) {
                    const auto cached = titles.find(record.id);
                    record.title = cached != titles.end() ? cached->second : std::string(untitledTitle);
                }
                if (const auto link = links.find(record.id); link != links.end()) record.link = link->second;
                records.push_back(std::move(record));
            }
            done(std::move(records), nullptr);
        } catch (...) {
            done({}, std::current_exception());
        }
    });
}

void ShareService::revokeLink(const std::string& id, Done done) {
    ServiceRequest request;
    try {
        // Checked before the id becomes part of the path, so an empty id cannot turn this into a
        // DELETE on "shares/" itself.
        if (!isLinkId(id)) throw ShareServiceError::server("The private link could not be turned off.");
        request = makeRequest("shares/" + percentEncoded(id, UrlPart::pathSegment), "DELETE", std::nullopt);
    } catch (...) {
        done(std::current_exception());
        return;
    }
    account_.service().sendAsync(std::move(request), [this, id, done = std::move(done)](
                                                         std::optional<ServiceReply> reply, std::exception_ptr error) {
        if (error) return done(error);
        if (!isSuccess(reply->status))
            return done(std::make_exception_ptr(refusal(*reply, "The private link could not be turned off.")));
        // The cached link is dropped only after the service has confirmed, so a failed attempt
        // leaves it available to copy. The cached title stays, and a listing that still includes
        // the revoked link can name it.
        editLinkCache([&id](std::map<std::string, std::string>& links) { return links.erase(id) > 0; });
        done(nullptr);
    });
}

void ShareService::sendEmail(const std::vector<std::string>& recipients, const AudioRecordingSession& recording,
                             const std::vector<ChatMessage>& chat, const ShareContentSelection& selection,
                             const std::optional<std::string>& shareLink, const std::optional<std::string>& note,
                             EmailDone done) {
    ServiceRequest request;
    try {
        if (recipients.empty()) throw ShareServiceError::of(ShareServiceError::invalidRecipients);
        // Being without an account or a full name is no error here; the sender's name is then sent
        // empty. Whether the user is signed in is left to makeRequest.
        const std::string sender =
            account_.account() ? account_.account()->fullName.value_or(std::string()) : std::string();
        request = makeRequest("shares/email", "POST",
                              emailBody(recipients, sender, recording, chat, selection, shareLink, note));
    } catch (...) {
        done(std::nullopt, std::current_exception());
        return;
    }
    // This completion touches no cache and so does not capture `this`, unlike the other three.
    account_.service().sendAsync(std::move(request), [done = std::move(done)](std::optional<ServiceReply> reply,
                                                                            std::exception_ptr error) {
        if (error) return done(std::nullopt, error);
        try {
            if (!isSuccess(reply->status))
                throw refusal(*reply, "The email was not sent (HTTP " + std::to_string(reply->status) + ").");
            // A success status alone is not enough: emailOutcome throws when the reply names
            // nobody, and the catch below passes that on as a failure.
            done(emailOutcome(reply->body), nullptr);
        } catch (...) {
            done(std::nullopt, std::current_exception());
        }
    });
}

} // namespace nembit
