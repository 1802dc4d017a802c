/*
 * Keeps the page's passing state, such as running work, the last calendar notice and the add
 * sheet's draft, while the connections manager holds the connections themselves. Reads and changes
 * go to the manager, and its changed signal is passed on as this model's own. The test card and
 * the import each raise a flag that blocks a second start until the callback lowers it. Those
 * callbacks check alive_ first, as the answer may come after the page has gone.
 */
#include "settings/ConnectionsSettingsModel.h"

#include "account/ConnectionsManager.h"
#include "app/AppSettings.h"
#include "app/PlatformWording.h"
#include "base/Text.h"

namespace nembit {

ConnectionsSettingsModel::ConnectionsSettingsModel(Dependencies deps)
    : connections_(deps.connections), settings_(deps.settings), isOffline_(std::move(deps.isOffline)) {
    managerChanged_ = connections_.changed.connect([this] { changed(); });
}

bool ConnectionsSettingsModel::teamsConnected() const { return connections_.isTeamsConnected(); }

std::string ConnectionsSettingsModel::teamsSummary() const {
    if (!teamsConnected()) return "Paste an incoming webhook URL to send notes to a channel.";
    const auto& team = connections_.teamsTeamName();
    const auto& channel = connections_.teamsChannelName();
    // Either name may be missing on its own: no team name and a channel called General give
    // "Microsoft Teams › General".
    return (team.empty() ? std::string("Microsoft Teams") : team) + " \u203A " +
           (channel.empty() ? std::string("channel") : channel);
}

void ConnectionsSettingsModel::sendTestCard() {
    if (testingTeams_) return;
    // Checked before testingTeams_ is raised, since no callback would follow to lower it again.
    // Without an isOffline function the card is simply sent.
    if (isOffline_ && isOffline_()) return connections_.noteTeamsTestOffline();
    testingTeams_ = true;
    changed();
    std::weak_ptr<int> alive = alive_;
    connections_.sendTeamsTestCard([this, alive](std::optional<std::string>, std::exception_ptr) {
        // The manager keeps the outcome; the page only stops waiting.
        if (alive.expired()) return;
        testingTeams_ = false;
        changed();
    });
}

void ConnectionsSettingsModel::disconnectTeams() { connections_.disconnectTeams(); }

std::string ConnectionsSettingsModel::webhookUrl() const { return settings_ ? settings_->customWebhookUrl() : ""; }

void ConnectionsSettingsModel::setWebhookUrl(const std::string& url) {
    // Without settings the text is dropped; hasWebhook tells the page beforehand.
    if (settings_) settings_->setCustomWebhookUrl(url);
}

std::string ConnectionsSettingsModel::displayName(Provider provider) {
    return provider == Provider::google ? "Google Calendar" : std::string(PlatformWording::folderCalendars);
}

const std::vector<ConnectedCalendar>& ConnectionsSettingsModel::calendars(Provider provider) const {
    return provider == Provider::google ? connections_.googleCalendars() : connections_.outlookCalendars();
}

const std::string& ConnectionsSettingsModel::accountLabel(Provider provider) const {
    return provider == Provider::google ? connections_.googleAccountEmail() : connections_.outlookAccountEmail();
}

std::string ConnectionsSettingsModel::countText(std::size_t count) {
    if (count == 0) return "None imported";
    return std::to_string(count) + (count == 1 ? " calendar" : " calendars");
}

void ConnectionsSettingsModel::setSyncEnabled(const Uuid& id, bool on) { connections_.setCalendarSyncEnabled(id, on); }

Toast ConnectionsSettingsModel::importNotice(bool refused, int found) {
    // A refusal wins over any count. Otherwise 0 reads as a failure, 1 gives "Imported 1
    // calendar." and 5 gives "Imported 5 calendars."
    if (refused) return {std::string(PlatformWording::calendarAccessRefused), Toast::Kind::failure};
    if (found <= 0) return {std::string(PlatformWording::noCalendarsFound), Toast::Kind::failure};
    return {"Imported " + std::to_string(found) + (found == 1 ? " calendar." : " calendars."), Toast::Kind::success};
}

void ConnectionsSettingsModel::importCalendars() {
    if (importing_) return;
    importing_ = true;
    // The old notice goes first, so it can't pass for the outcome of the import now running.
    calendarNotice_.reset();
    changed();
    std::weak_ptr<int> alive = alive_;
    connections_.importCalendars([this, alive](CalendarImportResult result) {
        if (alive.expired()) return;
        importing_ = false;
        // Both lists count together: 2 from outlook and 3 from google are reported as 5.
        calendarNotice_ = importNotice(result.denied, result.outlook + result.google);
        changed();
    });
}

void ConnectionsSettingsModel::beginAdding(Provider provider) {
    // The draft is emptied on opening, not on closing, so text left by a cancelled or finished add
    // never shows up in the next sheet.
    draftName_.clear();
    addingTo_ = provider;
    changed();
}

void ConnectionsSettingsModel::cancelAdding() {
    if (!addingTo_) return;
    addingTo_.reset();
    changed();
}

void ConnectionsSettingsModel::setDraftName(std::string name) {
    draftName_ = std::move(name);
    changed();
}

// A name of spaces alone doesn't count, and nothing can be added while the sheet is closed.
bool ConnectionsSettingsModel::canAdd() const { return addingTo_ && !text::trimmed(draftName_).empty(); }

void ConnectionsSettingsModel::addCalendar() {
    if (!canAdd()) return;
    const auto name = text::trimmed(draftName_);
    // Copied out before the reset below empties addingTo_.
    const Provider provider = *addingTo_;
    // The sheet is closed and the notice set before the manager is called, so a change it signals
    // during the call already finds both up to date.
    addingTo_.reset();
    calendarNotice_ = Toast{"Added " + name + ".", Toast::Kind::success};
    if (provider == Provider::google) connections_.addGoogleCalendar(name);
    else connections_.addOutlookCalendar(name);
    changed();
}

std::string ConnectionsSettingsModel::addTitle(Provider provider) {
    return provider == Provider::google ? "Add Google calendar" : "Add calendar";
}

std::string ConnectionsSettingsModel::removeTitle(const ConnectedCalendar& calendar) {
    return "Remove \u201C" + calendar.name + "\u201D?";
}

std::string ConnectionsSettingsModel::removeAllTitle(Provider provider) {
    return "Remove every " + displayName(provider) + " calendar?";
}

// Emits nothing itself; the page hears of the removal through the manager's signal.
void ConnectionsSettingsModel::remove(Provider provider, const Uuid& id) {
    if (provider == Provider::google) connections_.removeGoogleCalendar(id);
    else connections_.removeOutlookCalendar(id);
}

void ConnectionsSettingsModel::removeAll(Provider provider) {
    // Removing every calendar is one disconnect of that provider, not a removal for each entry.
    if (provider == Provider::google) connections_.disconnectGoogle();
    else connections_.disconnectOutlook();
}

} // namespace nembit
