#pragma once

#include "account/ConnectedCalendar.h"
#include "app/Toast.h"
#include "base/Signal.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nembit {

class AppSettings;
class ConnectionsManager;

// What the Connections tab shows and does, without a display: the Teams
// channel with its test card, the own webhook, and the two calendar lists with
// their import, add sheet, switches and removals. Main thread; work it starts
// answers through the connections manager.
class ConnectionsSettingsModel {
public:
    // One of the connections manager's two calendar lists.
    enum class Provider { outlook, google };

    struct Dependencies {
        ConnectionsManager& connections;
        // None: the page has no own-webhook field.
        AppSettings* settings = nullptr;
        // Whether this computer is known to be offline; unknown counts as online.
        std::function<bool()> isOffline;
    };
    explicit ConnectionsSettingsModel(Dependencies deps);
    ConnectionsSettingsModel(const ConnectionsSettingsModel&) = delete;
    ConnectionsSettingsModel& operator=(const ConnectionsSettingsModel&) = delete;

    // After the manager or the page's own state changed.
    Signal<> changed;

    ConnectionsManager& connections() { return connections_; }

    // Teams.
    bool teamsConnected() const;
    // The header's second line.
    std::string teamsSummary() const;
    bool isTestingTeams() const { return testingTeams_; }
    // Sends the test card unless offline or one is already on its way; the
    // outcome lands in the manager's ping status.
    void sendTestCard();
    void disconnectTeams();

    // The own webhook, kept exactly as typed.
    bool hasWebhook() const { return settings_ != nullptr; }
    std::string webhookUrl() const;
    void setWebhookUrl(const std::string& url);

    // Calendars.
    static constexpr Provider providers[] = {Provider::outlook, Provider::google};
    static std::string displayName(Provider provider);
    const std::vector<ConnectedCalendar>& calendars(Provider provider) const;
    const std::string& accountLabel(Provider provider) const;
    // "None imported", "1 calendar", "3 calendars".
    static std::string countText(std::size_t count);
    void setSyncEnabled(const Uuid& id, bool on);

    bool isImporting() const { return importing_; }
    void importCalendars();
    // The outcome of the last import or added calendar.
    const std::optional<Toast>& calendarNotice() const { return calendarNotice_; }
    static Toast importNotice(bool refused, int found);

    // The add sheet: open for one provider at a time, with a draft name.
    const std::optional<Provider>& addingTo() const { return addingTo_; }
    void beginAdding(Provider provider);
    void cancelAdding();
    const std::string& draftName() const { return draftName_; }
    void setDraftName(std::string name);
    bool canAdd() const;
    void addCalendar();
    static std::string addTitle(Provider provider);

    static std::string removeTitle(const ConnectedCalendar& calendar);
    static std::string removeAllTitle(Provider provider);
    void remove(Provider provider, const Uuid& id);
    void removeAll(Provider provider);

private:
    ConnectionsManager& connections_;
    AppSettings* settings_;
    std::function<bool()> isOffline_;
    bool testingTeams_ = false;
    bool importing_ = false;
    std::optional<Toast> calendarNotice_;
    std::optional<Provider> addingTo_;
    std::string draftName_;
    Connection managerChanged_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace nembit
