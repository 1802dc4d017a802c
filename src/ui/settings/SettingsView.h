#pragma once

#include "ui/kit/NembitPaper.h"
#include "ui/settings/AccountSettingsView.h"
#include "ui/settings/ConnectionsSettingsView.h"
#include "base/Signal.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QStackedWidget;

namespace nembit {

class AIConnectionsManager;
class AIConsent;
class AIModelsModel;
class AIServiceAccount;
class AccountManager;
class AppSettings;
class ConnectionsManager;
class MemoryImportModel;
class NotesSettingsModel;
class RecordingSettingsModel;
class SaveRetry;
class NembitNotice;
class SettingsTabBar;

// What the settings window's pages work on; a page whose objects are missing
// says it is not available in this build.
struct SettingsServices {
    AccountManager* account = nullptr;
    // The own bucket and the archive switch under the account.
    AccountSettingsView::Archive accountArchive;
    ConnectionsManager* connections = nullptr;
    // The settings the Connections page writes itself (the own webhook).
    AppSettings* settings = nullptr;
    // Whether this computer is known to be offline.
    std::function<bool()> isOffline;
    ConnectionsSettingsView::CalendarFolder calendarFolder;
    AIConsent* consent = nullptr;
    AIConnectionsManager* aiConnections = nullptr;
    AIServiceAccount* aiAccount = nullptr;
    // Each page's state, made when the page is first shown.
    std::function<std::unique_ptr<RecordingSettingsModel>()> recording;
    std::function<std::unique_ptr<AIModelsModel>()> aiModels;
    std::function<std::unique_ptr<MemoryImportModel>()> memoryImport;
    std::function<std::unique_ptr<NotesSettingsModel>()> notes;
    // The Pocket card's sections of the Connections tab; none leaves them out.
    std::function<QWidget*()> pocketSections;
    // The Sync section in the sync slot of the signed-in Account page.
    std::function<QWidget*()> syncSection;
    // The settings file's writes: while they fail the window says so, as the main window does, since this
    // window may stand over it. None: not said here.
    SaveRetry* settingsSave = nullptr;
};

// The settings window: Recording, Notes, AI models, Connections and Account,
// fixed at 740 x 560, opening on Recording. A page is built the first time its
// tab is chosen, and the window keeps no settings of its own.
class SettingsView : public NembitPaper {
    Q_OBJECT
public:
    enum class Tab { recording, summaries, aiModels, connections, account, developers };
    static constexpr int width = 740;
    static constexpr int height = 560;

    explicit SettingsView(SettingsServices services, QWidget* parent = nullptr);

    Tab tab() const { return tab_; }
    void selectTab(Tab tab);
    // The page of a tab, built now when it was not yet.
    QWidget* page(Tab tab);
    SettingsTabBar* tabBar() const { return bar_; }
    // The tabs the window shows, in order; developers has none.
    static const std::vector<Tab>& tabs();

    // Says that a change a later start acts on was not saved; hidden while none is.
    NembitNotice* unsavedNotice() const { return unsaved_; }

private:
    QWidget* build(Tab tab);
    void showUnsavedChange();

    SettingsServices services_;
    SettingsTabBar* bar_;
    NembitNotice* unsaved_;
    std::vector<Connection> settingsChanges_;
    QStackedWidget* pages_;
    std::map<Tab, QWidget*> built_;
    Tab tab_ = Tab::recording;
};

} // namespace nembit
