#pragma once

#include "account/ConnectedCalendar.h"
#include "base/Signal.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

class AppSettings;
class CalendarManager;
class TeamsWebhookDispatcher;
class UserDefaults;

// What an import of the user's calendars found.
struct CalendarImportResult {
    // Calendar access was refused; nothing changed.
    bool denied = false;
    int outlook = 0;
    int google = 0;
    friend bool operator==(const CalendarImportResult&, const CalendarImportResult&) = default;
};

// The user's connections to outside places: the Teams channel notes go to, the
// calendars used to match recordings with meetings, and the assistant memory
// imported from ChatGPT and Claude. Main thread; every kept value is written to
// the user defaults whenever it is set.
class ConnectionsManager {
public:
    static constexpr std::size_t memoryCharacterLimit = 200000;
    // Bytes too: one character may be made of any number of marks. Eight a
    // character on average is more than prose in any script takes.
    static constexpr std::size_t memoryByteLimit = 8 * memoryCharacterLimit;
    // The trimmed text as a profile keeps it: at most memoryCharacterLimit
    // characters in at most memoryByteLimit bytes, cut between characters.
    static std::string keptMemory(std::string_view text);

    struct Dependencies {
        AppSettings& settings;
        UserDefaults& defaults;
        TeamsWebhookDispatcher& teams;
        CalendarManager& calendar;
    };
    explicit ConnectionsManager(Dependencies deps);
    ConnectionsManager(const ConnectionsManager&) = delete;
    ConnectionsManager& operator=(const ConnectionsManager&) = delete;

    static ConnectionsManager& shared();
    // Where shared() sends its Teams test card; set by wiring before first use.
    static void installTeamsDispatcher(TeamsWebhookDispatcher* dispatcher);

    // Told after any connection changed, and whenever the settings change.
    Signal<> changed;

    // Teams.
    static std::optional<std::string> validateTeamsWebhookURL(std::string_view url);
    bool connectTeams(std::string_view url, std::string_view teamName, std::string_view channelName);
    void disconnectTeams();
    // Posts a sample card to the saved webhook; `done` gets the success text or the failure.
    void sendTeamsTestCard(std::function<void(std::optional<std::string>, std::exception_ptr)> done);
    bool isTeamsConnected() const;
    // The test card was not sent because this computer is offline.
    void noteTeamsTestOffline();
    const std::string& teamsWebhookUrl() const;
    bool sendSummariesToTeams() const;
    void setSendSummariesToTeams(bool on);
    const std::string& teamsTeamName() const { return teamsTeamName_; }
    const std::string& teamsChannelName() const { return teamsChannelName_; }
    const std::optional<std::string>& teamsLastPingStatus() const { return teamsLastPingStatus_; }
    bool teamsLastPingFailed() const { return teamsLastPingFailed_; }

    // Calendars.
    void importCalendars(std::function<void(CalendarImportResult)> done);
    void addOutlookCalendar(std::string_view name);
    void addGoogleCalendar(std::string_view name);
    void removeOutlookCalendar(const Uuid& id);
    void removeGoogleCalendar(const Uuid& id);
    // Whether meeting matching searches this calendar; saved at once.
    void setCalendarSyncEnabled(const Uuid& id, bool on);
    void disconnectOutlook();
    void disconnectGoogle();
    void connectOutlook(std::string_view label, std::vector<ConnectedCalendar> calendars);
    void connectGoogle(std::string_view label, std::vector<ConnectedCalendar> calendars);
    bool isOutlookConnected() const { return outlook_.connected; }
    const std::string& outlookAccountEmail() const { return outlook_.label; }
    const std::vector<ConnectedCalendar>& outlookCalendars() const { return outlook_.calendars; }
    bool isGoogleConnected() const { return google_.connected; }
    const std::string& googleAccountEmail() const { return google_.label; }
    const std::vector<ConnectedCalendar>& googleCalendars() const { return google_.calendars; }
    // The Outlook list followed by the Google list.
    std::vector<ConnectedCalendar> connectedCalendars() const;

    // Imported memory.
    void importChatGPTMemory(std::string_view text);
    void importClaudeMemory(std::string_view text);
    void clearChatGPTMemory();
    void clearClaudeMemory();
    bool isChatGPTMemoryImported() const { return chatGPT_.imported; }
    const std::string& chatGPTMemoryContent() const { return chatGPT_.content; }
    bool isClaudeMemoryImported() const { return claude_.imported; }
    const std::string& claudeMemoryContent() const { return claude_.content; }
    // The profile text handed to the note writer and the chats.
    std::string importedMemoryProfile() const;

    static std::vector<ConnectedCalendar> mergeCalendars(std::vector<ConnectedCalendar> current,
                                                         const std::vector<ConnectedCalendar>& found);
    static std::string distinctAccountLabels(const std::vector<ConnectedCalendar>& calendars);

private:
    struct CalendarList {
        const char* listKey;
        const char* labelKey;
        const char* connectedKey;
        const char* manualLabel;
        const char* manualSource;
        bool connected = false;
        std::string label;
        std::vector<ConnectedCalendar> calendars;
    };
    struct Memory {
        const char* contentKey;
        const char* importedKey;
        bool imported = false;
        std::string content;
    };

    void load(CalendarList& list);
    void saveCalendars(const CalendarList& list);
    void setLabel(CalendarList& list, std::string label);
    void setConnected(CalendarList& list, bool connected);
    void addCalendar(CalendarList& list, std::string_view name);
    void removeCalendar(CalendarList& list, const Uuid& id);
    void disconnect(CalendarList& list);
    void connect(CalendarList& list, std::string_view label, std::vector<ConnectedCalendar> calendars);
    void importMemory(Memory& memory, std::string_view text);
    void clearMemory(Memory& memory);
    void setTeamsTeamName(std::string name);
    void setTeamsChannelName(std::string name);

    AppSettings& settings_;
    UserDefaults& defaults_;
    TeamsWebhookDispatcher& teams_;
    CalendarManager& calendar_;

    std::string teamsTeamName_;
    std::string teamsChannelName_;
    std::optional<std::string> teamsLastPingStatus_;
    bool teamsLastPingFailed_ = false;
    Connection settingsObserver_;
    CalendarList outlook_{"nembit_outlook_calendars", "nembit_outlook_email", "nembit_outlook_connected", "This computer",
                          "Added manually", false, {}, {}};
    CalendarList google_{"nembit_google_calendars", "nembit_google_email", "nembit_google_connected", "Google account",
                         "Google Calendar", false, {}, {}};
    Memory chatGPT_{"nembit_chatgpt_memory_content", "nembit_chatgpt_memory_imported", false, {}};
    Memory claude_{"nembit_claude_memory_content", "nembit_claude_memory_imported", false, {}};
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace nembit
