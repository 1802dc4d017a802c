/*
 * Keeps the state of the Teams webhook, two calendar lists and two imported memory texts, mirrored
 * between member fields and the user defaults. The constructor restores that state; after that,
 * public calls change a field, store it and emit changed. The Outlook and Google methods are thin
 * wrappers over shared helpers that take a CalendarList, and the ChatGPT and Claude ones do the
 * same with a Memory. The webhook URL and the delivery switch live in the settings instead, whose
 * own signal is passed on through changed. Slow work, the test card and the calendar import,
 * finishes in callbacks guarded by alive_.
 */
#include "account/ConnectionsManager.h"

#include "account/CalendarManager.h"
#include "account/TeamsWebhookHosts.h"
#include "app/AppSettings.h"
#include "base/Error.h"
#include "base/Executor.h"
#include "base/Text.h"
#include "base/UserDefaults.h"
#include "library/ActionItem.h"
#include "account/TeamsWebhookDispatcher.h"

#include <algorithm>
#include <cctype>
#include <unicode/unistr.h>

namespace nembit {

namespace {

// Not owned: the dispatcher must outlive the manager that shared() builds from it.
TeamsWebhookDispatcher* installedTeams = nullptr;

// Works byte by byte, which is enough for URL schemes and host names. The lambda takes unsigned
// char because std::tolower is undefined for negative values.
std::string lowerCased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Unicode lower-casing, for the source titles of calendars.
std::string foldedCase(std::string_view text) {
    // Case folding goes further than lower-casing: "Straße" and "STRASSE" both become "strasse".
    // The results are for comparing, not for showing.
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.foldCase();
    std::string out;
    u.toUTF8String(out);
    return out;
}

struct ParsedUrl {
    std::string scheme;
    std::optional<std::string> host;
};

// A URL's scheme and host, or none when the text is not a URL.
std::optional<ParsedUrl> parseUrl(const std::string& url) {
    // Spaces, control characters and the listed punctuation may not stand unescaped in a URL.
    // Bytes above 0x7f pass.
    for (const char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
            c == '{' || c == '|' || c == '}')
            return std::nullopt;
    }
    // The scheme's colon must come before any "/", "?" or "#". In "/a:b" the colon belongs to the
    // path, so there is no scheme.
    const auto colon = url.find(':');
    const auto firstDelimiter = url.find_first_of("/?#");
    if (colon == std::string::npos || colon == 0 || (firstDelimiter != std::string::npos && firstDelimiter < colon))
        return std::nullopt;
    ParsedUrl parsed;
    parsed.scheme = url.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(parsed.scheme[0]))) return std::nullopt;
    for (const char c : parsed.scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    if (url.compare(colon + 1, 2, "//") != 0) return parsed;
    const auto authorityStart = colon + 3;
    const auto authorityEnd = url.find_first_of("/?#", authorityStart);
    std::string authority = url.substr(authorityStart, authorityEnd == std::string::npos ? std::string::npos
                                                                                         : authorityEnd - authorityStart);
    // User information ends at the last "@", so what follows it is the host that is really
    // contacted.
    if (const auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
    std::string host = authority;
    // An IPv6 address keeps its brackets, and the colons inside them must not be taken for the
    // start of a port.
    if (!host.empty() && host[0] == '[') {
        const auto close = host.find(']');
        if (close == std::string::npos) return std::nullopt;
        host = host.substr(0, close + 1);
    } else if (const auto portColon = host.rfind(':'); portColon != std::string::npos) {
        // An empty port passes, since all_of is true for an empty range: "host:" gives "host",
        // while "host:80a" is refused.
        const auto port = host.substr(portColon + 1);
        if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
            return std::nullopt;
        host = host.substr(0, portColon);
    }
    parsed.host = host;
    return parsed;
}

} // namespace

ConnectionsManager::ConnectionsManager(Dependencies deps)
    : settings_(deps.settings), defaults_(deps.defaults), teams_(deps.teams), calendar_(deps.calendar) {
    // The old automatic-delivery switch becomes the settings' own, once.
    if (defaults_.contains("nembit_teams_auto_dispatch")) {
        // A choice already stored under the new key wins. The old key is removed either way, which
        // is what keeps this from running again.
        if (!defaults_.contains("sendSummariesToTeams")) {
            if (auto old = defaults_.boolean("nembit_teams_auto_dispatch")) {
                defaults_.setBool("sendSummariesToTeams", *old);
                // The settings object already exists at this point, so it is told directly as well
                // as through the defaults.
                settings_.setSendSummariesToTeams(*old);
            }
        }
        defaults_.remove("nembit_teams_auto_dispatch");
    }
    const bool hasUrl = !settings_.teamsWebhookUrl().empty();
    // A saved webhook without stored names gets general ones, so there is something to show;
    // without a webhook the names stay empty.
    teamsTeamName_ = defaults_.string("nembit_teams_team_name").value_or(hasUrl ? "Microsoft Teams" : "");
    teamsChannelName_ = defaults_.string("nembit_teams_channel_name").value_or(hasUrl ? "Meeting Summaries" : "");
    load(outlook_);
    load(google_);
    // Whether a memory counts as imported is worked out from its text, not read from importedKey,
    // so the two cannot disagree after a start.
    for (Memory* memory : {&chatGPT_, &claude_}) {
        memory->content = defaults_.string(memory->contentKey).value_or("");
        memory->imported = !memory->content.empty();
    }
    // Connected last, so moving the old switch over above does not emit changed during
    // construction.
    settingsObserver_ = settings_.changed.connect([this](std::string_view) { changed(); });
}

// Built on first use. If no dispatcher is installed the initializer throws, the static stays
// unbuilt, and a later call tries again.
ConnectionsManager& ConnectionsManager::shared() {
    static ConnectionsManager manager([] {
        if (!installedTeams) throw Error("The Teams delivery has not been installed.");
        return Dependencies{AppSettings::shared(), UserDefaults::standard(), *installedTeams, CalendarManager::shared()};
    }());
    return manager;
}

// Has no effect on a manager that shared() has already built, because that one holds a reference
// to the earlier dispatcher.
void ConnectionsManager::installTeamsDispatcher(TeamsWebhookDispatcher* dispatcher) { installedTeams = dispatcher; }

// Teams

std::optional<std::string> ConnectionsManager::validateTeamsWebhookURL(std::string_view url) {
    // Returns none for an acceptable URL and otherwise a sentence for the user. The checks run
    // from the broadest to the narrowest, so the sentence names the first thing wrong.
    const auto trimmedUrl = text::trimmed(url);
    if (trimmedUrl.empty()) return "Enter the incoming webhook URL from your Teams channel.";
    const auto parsed = parseUrl(trimmedUrl);
    if (!parsed) return "That is not a valid URL.";
    if (lowerCased(parsed->scheme) != "https")
        return "The webhook must use https so meeting contents are encrypted in transit.";
    const auto host = lowerCased(parsed->host.value_or(""));
    if (host.empty()) return "That URL has no host.";
    if (TeamsWebhookHosts::accepts(host)) return std::nullopt;
    // Reads entries 0 and 2 of the accepted list, so that list needs at least three entries, and
    // reordering it changes this sentence.
    return host + " is not a Microsoft webhook host. Expected a " + std::string(TeamsWebhookHosts::accepted[0]) + ", " +
           std::string(TeamsWebhookHosts::accepted[2]) + " or Power Automate URL.";
}

// Sets the same two fields that a failed sendTeamsTestCard sets, so observers can show both cases
// in one way.
void ConnectionsManager::noteTeamsTestOffline() {
    teamsLastPingFailed_ = true;
    teamsLastPingStatus_ = "No network, so the test card was not sent.";
    changed();
}

bool ConnectionsManager::isTeamsConnected() const { return !settings_.teamsWebhookUrl().empty(); }
const std::string& ConnectionsManager::teamsWebhookUrl() const { return settings_.teamsWebhookUrl(); }
bool ConnectionsManager::sendSummariesToTeams() const { return settings_.sendSummariesToTeams(); }
void ConnectionsManager::setSendSummariesToTeams(bool on) { settings_.setSendSummariesToTeams(on); }

// Only stores the name and does not emit changed; connectTeams and disconnectTeams emit it once
// after all their updates.
void ConnectionsManager::setTeamsTeamName(std::string name) {
    teamsTeamName_ = std::move(name);
    defaults_.setString("nembit_teams_team_name", teamsTeamName_);
}

void ConnectionsManager::setTeamsChannelName(std::string name) {
    teamsChannelName_ = std::move(name);
    defaults_.setString("nembit_teams_channel_name", teamsChannelName_);
}

// A text from the validator means a problem, hence the false. In that case nothing has been
// changed. Success means only that the URL has an accepted form; no request is made here.
bool ConnectionsManager::connectTeams(std::string_view url, std::string_view teamName, std::string_view channelName) {
    const auto trimmedUrl = text::trimmed(url);
    if (validateTeamsWebhookURL(trimmedUrl)) return false;
    settings_.setTeamsWebhookUrl(trimmedUrl);
    setTeamsTeamName(text::trimmed(teamName));
    setTeamsChannelName(text::trimmed(channelName));
    // The last test result belonged to the previous webhook.
    teamsLastPingStatus_.reset();
    changed();
    return true;
}

void ConnectionsManager::disconnectTeams() {
    settings_.setTeamsWebhookUrl("");
    setTeamsTeamName("");
    setTeamsChannelName("");
    teamsLastPingStatus_.reset();
    // The removals come after the setters because the setters write these name keys again. With
    // the keys gone, a later start falls back to the constructor's defaults.
    defaults_.remove("nembit_teams_connected");
    defaults_.remove("nembit_teams_team_name");
    defaults_.remove("nembit_teams_channel_name");
    changed();
}

void ConnectionsManager::sendTeamsTestCard(std::function<void(std::optional<std::string>, std::exception_ptr)> done) {
    // Without a webhook, done is called before this method returns, and the last test status is
    // left as it was.
    if (settings_.teamsWebhookUrl().empty()) {
        done(std::nullopt, std::make_exception_ptr(Error("No Teams webhook URL is saved.")));
        return;
    }
    ActionItem check;
    check.id = Uuid::random();
    check.task = "Check this card arrived";
    check.assignee = "You";
    check.isCompleted = true;
    // Clears the earlier result first, so observers do not show it while the new card is on its
    // way.
    teamsLastPingStatus_.reset();
    teamsLastPingFailed_ = false;
    changed();
    // The weak pointer expires when the manager is destroyed, because alive_ is its only lasting
    // owner. Holding a shared pointer in the callback instead would defeat the check.
    std::weak_ptr<int> alive = alive_;
    teams_.deliver(settings_.teamsWebhookUrl(), "Test from nembit",
                   "This channel is connected to nembit. Notes you send to Teams will appear here, with their to-dos.",
                   {check}, "Settings", [this, alive, done](std::exception_ptr failure) {
                       // Must stay ahead of any use of a member, since this may dangle by now. In
                       // that case done is never called.
                       if (alive.expired()) return;
                       if (failure) {
                           teamsLastPingFailed_ = true;
                           // An exception_ptr cannot be read directly; rethrowing it is the way to
                           // reach its message.
                           try {
                               std::rethrow_exception(failure);
                           } catch (const std::exception& e) {
                               teamsLastPingStatus_ = e.what();
                           }
                           changed();
                           done(std::nullopt, failure);
                           return;
                       }
                       // The channel name is read when the reply arrives, so a rename made in the
                       // meantime shows in the message.
                       const auto channel = teamsChannelName_.empty() ? std::string("your channel") : teamsChannelName_;
                       teamsLastPingStatus_ = "Test card sent to " + channel + ".";
                       teamsLastPingFailed_ = false;
                       changed();
                       done(teamsLastPingStatus_, nullptr);
                   });
}

// Calendars

void ConnectionsManager::load(CalendarList& list) {
    // Starts from an empty list, so missing or unreadable data gives no calendars rather than an
    // error.
    list.calendars.clear();
    if (const auto data = defaults_.data(list.listKey)) {
        try {
            list.calendars = json::decode<std::vector<ConnectedCalendar>>(json::parse(*data));
        } catch (const std::exception&) {
            list.calendars.clear();
        }
    }
    list.label = defaults_.string(list.labelKey).value_or("");
    // The stored flag alone is not enough: a list that is empty or could not be decoded counts as
    // disconnected.
    list.connected = defaults_.boolean(list.connectedKey).value_or(false) && !list.calendars.empty();
}

void ConnectionsManager::saveCalendars(const CalendarList& list) {
    try {
        defaults_.setData(list.listKey, json::dump(json::encode(list.calendars)));
    } catch (const std::exception&) {
        // Nothing is written; the list in memory stays as it is.
    }
}

void ConnectionsManager::setLabel(CalendarList& list, std::string label) {
    list.label = std::move(label);
    defaults_.setString(list.labelKey, list.label);
}

void ConnectionsManager::setConnected(CalendarList& list, bool connected) {
    list.connected = connected;
    defaults_.setBool(list.connectedKey, connected);
}

// Entries are the same when name and source match without regard to case. With "Work"/"iCloud"
// listed, finding "work"/"icloud" and "Home"/"iCloud" adds only "Home". Listed entries keep their
// id and switches, and since current grows during the loop, duplicates within found are added
// once.
std::vector<ConnectedCalendar> ConnectionsManager::mergeCalendars(std::vector<ConnectedCalendar> current,
                                                                  const std::vector<ConnectedCalendar>& found) {
    for (const auto& calendar : found) {
        const auto name = foldedCase(calendar.name);
        const auto source = foldedCase(calendar.source);
        const bool listed = std::any_of(current.begin(), current.end(), [&](const ConnectedCalendar& c) {
            return foldedCase(c.name) == name && foldedCase(c.source) == source;
        });
        if (!listed) current.push_back(calendar);
    }
    return current;
}

// Joins the distinct sources, not accountEmail, in order of first appearance: "iCloud",
// "Exchange", "iCloud" gives "iCloud, Exchange". The comparison is exact, so a difference in case
// counts as another source.
std::string ConnectionsManager::distinctAccountLabels(const std::vector<ConnectedCalendar>& calendars) {
    std::vector<std::string> seen;
    std::string out;
    for (const auto& c : calendars) {
        if (std::find(seen.begin(), seen.end(), c.source) != seen.end()) continue;
        if (!seen.empty()) out += ", ";
        seen.push_back(c.source);
        out += c.source;
    }
    return out;
}

// Returns a copy, so later changes to either list do not reach it.
std::vector<ConnectedCalendar> ConnectionsManager::connectedCalendars() const {
    auto all = outlook_.calendars;
    all.insert(all.end(), google_.calendars.begin(), google_.calendars.end());
    return all;
}

// Runs in two callback steps, access and then listing, and each checks alive before touching a
// member. done gets one result on every path except when the manager is gone.
void ConnectionsManager::importCalendars(std::function<void(CalendarImportResult)> done) {
    std::weak_ptr<int> alive = alive_;
    calendar_.requestCalendarAccess([this, alive, done](bool granted) {
        if (alive.expired()) return;
        if (!granted) return done(CalendarImportResult{true, 0, 0});
        calendar_.systemCalendars([this, alive, done](std::vector<ConnectedCalendar> found) {
            if (alive.expired()) return;
            // Finding nothing is not a refusal: denied stays false, and the lists, labels and
            // flags stay as they were.
            if (found.empty()) return done(CalendarImportResult{false, 0, 0});
            std::vector<ConnectedCalendar> outlook, google;
            for (auto& c : found) {
                // Sorted by the source title alone: "Gmail" or "My Google" goes to the Google
                // list, and anything else, such as "iCloud", to the Outlook list.
                const auto source = foldedCase(c.source);
                const bool isGoogle =
                    source.find("google") != std::string::npos || source.find("gmail") != std::string::npos;
                (isGoogle ? google : outlook).push_back(std::move(c));
            }
            // Merging rather than replacing keeps calendars added by hand and the switches set on
            // known ones.
            outlook_.calendars = mergeCalendars(std::move(outlook_.calendars), outlook);
            saveCalendars(outlook_);
            google_.calendars = mergeCalendars(std::move(google_.calendars), google);
            saveCalendars(google_);
            // The labels name the sources of this import only, not those of the whole merged list.
            setLabel(outlook_, distinctAccountLabels(outlook));
            setLabel(google_, distinctAccountLabels(google));
            setConnected(outlook_, !outlook_.calendars.empty());
            setConnected(google_, !google_.calendars.empty());
            changed();
            // The counts cover what was found, including calendars already listed. Both vectors
            // are still whole here because mergeCalendars copies from them.
            done(CalendarImportResult{false, static_cast<int>(outlook.size()), static_cast<int>(google.size())});
        });
    });
}

// A blank name is ignored. Duplicates are not looked for: adding "Work" twice gives two entries,
// told apart by their random ids.
void ConnectionsManager::addCalendar(CalendarList& list, std::string_view name) {
    const auto trimmedName = text::trimmed(name);
    if (trimmedName.empty()) return;
    ConnectedCalendar calendar;
    calendar.id = Uuid::random();
    calendar.name = trimmedName;
    // Uses the list's label when there is one, otherwise a fixed text such as "This computer" for
    // the Outlook list.
    calendar.accountEmail = list.label.empty() ? list.manualLabel : list.label;
    calendar.source = list.manualSource;
    list.calendars.push_back(std::move(calendar));
    saveCalendars(list);
    setConnected(list, true);
    changed();
}

// An unknown id removes nothing, yet the list is still saved and changed still emitted.
void ConnectionsManager::removeCalendar(CalendarList& list, const Uuid& id) {
    auto& v = list.calendars;
    v.erase(std::remove_if(v.begin(), v.end(), [&](const ConnectedCalendar& c) { return c.id == id; }), v.end());
    saveCalendars(list);
    // An empty list is marked disconnected, the same rule load applies. Otherwise the label is
    // rebuilt from the sources that remain.
    if (v.empty()) {
        setConnected(list, false);
        setLabel(list, "");
    } else {
        setLabel(list, distinctAccountLabels(v));
    }
    changed();
}

// The setters bring the fields in memory up to date but also write their keys, so the removals
// have to come last to leave nothing stored.
void ConnectionsManager::disconnect(CalendarList& list) {
    setLabel(list, "");
    list.calendars.clear();
    saveCalendars(list);
    setConnected(list, false);
    defaults_.remove(list.connectedKey);
    defaults_.remove(list.labelKey);
    defaults_.remove(list.listKey);
    changed();
}

// Replaces the whole list, unlike an import, which merges. With no calendars the label is still
// stored but the list counts as disconnected.
void ConnectionsManager::connect(CalendarList& list, std::string_view label, std::vector<ConnectedCalendar> calendars) {
    setLabel(list, text::trimmed(label));
    list.calendars = std::move(calendars);
    saveCalendars(list);
    setConnected(list, !list.calendars.empty());
    changed();
}

void ConnectionsManager::addOutlookCalendar(std::string_view name) { addCalendar(outlook_, name); }
void ConnectionsManager::addGoogleCalendar(std::string_view name) { addCalendar(google_, name); }
void ConnectionsManager::removeOutlookCalendar(const Uuid& id) { removeCalendar(outlook_, id); }
void ConnectionsManager::removeGoogleCalendar(const Uuid& id) { removeCalendar(google_, id); }
// Looks in both lists and writes back only one that holds the id. changed is emitted even when
// neither does.
void ConnectionsManager::setCalendarSyncEnabled(const Uuid& id, bool on) {
    for (CalendarList* list : {&outlook_, &google_}) {
        bool found = false;
        for (auto& calendar : list->calendars)
            if (calendar.id == id) {
                calendar.isSyncEnabled = on;
                found = true;
            }
        if (found) saveCalendars(*list);
    }
    changed();
}
void ConnectionsManager::disconnectOutlook() { disconnect(outlook_); }
void ConnectionsManager::disconnectGoogle() { disconnect(google_); }
void ConnectionsManager::connectOutlook(std::string_view label, std::vector<ConnectedCalendar> calendars) {
    connect(outlook_, label, std::move(calendars));
}
void ConnectionsManager::connectGoogle(std::string_view label, std::vector<ConnectedCalendar> calendars) {
    connect(google_, label, std::move(calendars));
}

// Memory

std::string ConnectionsManager::keptMemory(std::string_view text) {
    // Trimming comes first, so surrounding blanks use up none of the limits. 250000 ASCII letters
    // are cut at 200000 characters; text averaging 10 bytes a character meets the limit of 1600000
    // bytes sooner, after about 160000.
    return text::prefixOfCharacters(text::trimmed(text), memoryCharacterLimit, memoryByteLimit);
}

// Replaces the earlier text. Pasting only blanks leaves an empty text, which counts as not
// imported.
void ConnectionsManager::importMemory(Memory& memory, std::string_view pasted) {
    memory.content = keptMemory(pasted);
    defaults_.setString(memory.contentKey, memory.content);
    memory.imported = !memory.content.empty();
    defaults_.setBool(memory.importedKey, memory.imported);
    changed();
}

void ConnectionsManager::clearMemory(Memory& memory) {
    memory.content.clear();
    memory.imported = false;
    // Without the stored text the constructor finds nothing, so the memory stays cleared after a
    // restart.
    defaults_.remove(memory.importedKey);
    defaults_.remove(memory.contentKey);
    changed();
}

void ConnectionsManager::importChatGPTMemory(std::string_view text) { importMemory(chatGPT_, text); }
void ConnectionsManager::importClaudeMemory(std::string_view text) { importMemory(claude_, text); }
void ConnectionsManager::clearChatGPTMemory() { clearMemory(chatGPT_); }
void ConnectionsManager::clearClaudeMemory() { clearMemory(claude_); }

// Puts ChatGPT before Claude with a blank line between them. One import alone gets no separator,
// and none gives an empty string.
std::string ConnectionsManager::importedMemoryProfile() const {
    std::vector<std::string> parts;
    if (chatGPT_.imported && !chatGPT_.content.empty())
        parts.push_back("ChatGPT Imported Memory Profile:\n" + chatGPT_.content);
    if (claude_.imported && !claude_.content.empty())
        parts.push_back("Claude Imported Memory Profile:\n" + claude_.content);
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "\n\n" : "") + parts[i];
    return out;
}

} // namespace nembit
