#pragma once

#include "ui/main/LibraryServices.h"
#include "ui/pocket/FindMyView.h"
#include "wiring/NembitLaunchTask.h"
#include "app/TranscriptionEngineMode.h"
#include "base/Signal.h"

#include <QList>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSystemTrayIcon;

namespace nembit {

class AIConnectionsManager;
class AIConsent;
class AIModelsModel;
class MemoryImportModel;
class NotesSettingsModel;
class RecordingSettingsModel;
class AIServiceAccount;
class AudioArchiver;
class CustomWebhookDispatcher;
class TeamsWebhookDispatcher;
class PocketLink;
class PocketHardwareAudioProvider;

class CaptureCoordinator;
class RecordCommands;
class UnsavedAtQuit;
class AccountManager;
class ConnectionsManager;
class SyncAccount;
class SaveRetry;
class UserDefaults;

// The application object: the build line, the five scenes, the recording
// commands, the launch task of each main window and a sync pass on each
// activation while a main window is open.
class NembitApp : public QObject {
    Q_OBJECT
public:
    struct Services {
        // Taken before anything else; none while capture is not wired.
        CaptureCoordinator* coordinator = nullptr;
        std::function<bool()> consentReminder{};
        NembitLaunchTask launchTask{};
        std::function<SyncAccount&()> syncAccount{};
        // Archives the audio sync does not carry, after each activation's sync pass; none: nothing is archived then.
        std::function<void()> archivePending{};
        // The run the sync settings show archiving and failing; none: they show no archive line.
        std::function<AudioArchiver&()> audioArchiver{};
        // The account the settings window shows; none leaves its pane out.
        std::function<AccountManager&()> account{};
        std::function<ConnectionsManager&()> connections{};
        // The calendar folder the Connections tab shows and changes.
        std::function<std::string()> calendarFolder{};
        std::function<std::optional<std::string>(const std::string&)> useCalendarFolder{};
        // Consent questions show over the main windows and the settings window.
        std::function<AIConsent&()> aiConsent{};
        std::function<AIConnectionsManager&()> aiConnections{};
        // None while the account is not wired: nobody is signed in.
        AIServiceAccount* aiAccount = nullptr;
        // Deliveries of notes; none while they are not wired.
        TeamsWebhookDispatcher* teams = nullptr;
        CustomWebhookDispatcher* webhook = nullptr;
        // The card link the find-my-card window shows; none: no card in this build.
        std::function<PocketLink&()> pocketLink{};
        // The card source whose runs and copies a quit stops and waits for; none (or null): no card work.
        std::function<PocketHardwareAudioProvider*()> cardSource{};
        // What the find-my-card window shows beside the link; none: the app's shared objects.
        std::function<FindMyServices()> findMy{};
        // The route a recording of the chosen mode really takes; none: on this computer.
        std::function<TranscriptionEngineMode(TranscriptionEngineMode)> effectiveEngine{};
        // The library screens' services; none shows the main window's shell alone.
        std::function<LibraryServices()> library{};
        // The settings pages' state; a page without it says it is not in this build.
        std::function<std::unique_ptr<RecordingSettingsModel>()> recordingSettings{};
        std::function<std::unique_ptr<AIModelsModel>()> aiModelsSettings{};
        std::function<std::unique_ptr<MemoryImportModel>()> memoryImportSettings{};
        std::function<std::unique_ptr<NotesSettingsModel>()> notesSettings{};
        // The settings file's writes, which the settings window says when they fail; none: it does not.
        SaveRetry* settingsSave = nullptr;
        // Where a main window's size, place and maximised state outlive it; none:
        // each opens at its smallest size, in the middle of the screen.
        UserDefaults* windowPlace = nullptr;
    };
    // The app's shared objects, the capture coordinator first.
    static Services production();

    struct Scene {
        QString kind;
        QString id;
        QString title;
    };
    // In declaration order: main window, quick dictation, find my card, menu-bar extra, settings.
    static const std::vector<Scene>& scenes();

    explicit NembitApp(Services services, QObject* parent = nullptr);
    ~NembitApp() override;

    // How long a quit waits for a running recording to be stored, and for the card's transfer to stop.
    static constexpr std::chrono::milliseconds kQuitLimit{8000};

    QMainWindow* openMainWindow();
    // "main" opens a further main window; "dictation" and "findmy" show their single window.
    void openWindow(const QString& id);
    void openSettings();
    // Restores and raises the first open main window, or opens one.
    void bringMainWindowForward();
    // Quits without asking anything, as at the end of the desktop session: what is not saved yet is tried
    // once more, and kept where the next start finds it, as the app ends.
    void quitWithoutAsking();
    // A later start of the app was handed over to this one: the main window comes forward, unless a quit
    // is under way (storing a recording, stopping the card's work), when the later start waits instead.
    bool bringForwardForLaterStart();
    // Each open main window asks the sync account for a pass.
    void applicationBecameActive();
    void toggleMenuBarPanel();

    QList<QMainWindow*> mainWindows() const;
    // A single-window scene ("dictation", "findmy", "settings") once it was opened.
    QWidget* window(const QString& id) const;
    QWidget* menuBarPanel() const { return menuBarPanel_; }
    QSystemTrayIcon* menuBarExtra() const { return tray_; }
    QString menuBarSymbol() const;
    RecordCommands* commands() const { return commands_; }
    const Services& services() const { return services_; }

Q_SIGNALS:
    void becameActive();

protected:
    // Every way of quitting (the menus, the last window closing, a signal)
    // arrives as one quit event: a running recording is stored first, and
    // the card's sync run or copy is stopped and waited for.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeFindMy();
    QWidget* singleWindow(const QString& id, const QString& title, QWidget* content);
    // Shows a window of the app's own in front: over the window it was asked from, or, when that window
    // is where it was as this one closed, where the user left this one.
    void showSingleWindow(QWidget* window);
    // The window of the app's own that a window opened now was asked from, if any is open.
    QWidget* openedFrom(const QWidget* window) const;
    static void placeOver(QWidget* window, const QWidget* over);
    static void cascadeFrom(QWidget* window, const QWidget* from);
    void refreshMenuBarExtra();
    // Whether the quit may go on with what is saved; otherwise the user is asked, and it goes on or not later.
    bool mayQuitWithWhatIsSaved();

    Services services_;
    RecordCommands* commands_;
    QSystemTrayIcon* tray_;
    // The symbol the tray icon was last drawn with.
    QString traySymbol_;
    QPointer<QWidget> menuBarPanel_;
    QList<QPointer<QMainWindow>> mainWindows_;
    QList<QPointer<QWidget>> singleWindows_;
    // What each of those last opened over, and where that window was as it closed.
    struct Placed {
        QPointer<QWidget> over;
        QRect overAt;
    };
    std::map<QString, Placed> placed_;
    Connection coordinatorChanged_;
    bool quitReady_ = false;
    // What the quit still waits for.
    int finishingBeforeQuit_ = 0;
    bool unattendedQuit_ = false;
    UnsavedAtQuit* unsavedAtQuit_ = nullptr;
};

} // namespace nembit
