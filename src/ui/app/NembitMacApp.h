#pragma once

#include "wiring/NembitLaunchTask.h"
#include "base/Signal.h"

#include <QList>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QSystemTrayIcon;

namespace nembit {

class MacCaptureCoordinator;
class MacRecordCommands;
class AccountManager;
class ConnectionsManager;
class SyncAccount;

// The application object: the build line, the five scenes, the recording
// commands, the launch task of each main window and a sync pass on each
// activation while a main window is open.
class NembitMacApp : public QObject {
    Q_OBJECT
public:
    struct Services {
        // Taken before anything else; none while capture is not wired.
        MacCaptureCoordinator* coordinator = nullptr;
        std::function<bool()> consentReminder;
        NembitLaunchTask launchTask;
        std::function<SyncAccount&()> syncAccount;
        // The account the settings window shows; none leaves its pane out.
        std::function<AccountManager&()> account;
        std::function<ConnectionsManager&()> connections;
        // The calendar folder the Connections tab shows and changes.
        std::function<std::string()> calendarFolder;
        std::function<std::optional<std::string>(const std::string&)> useCalendarFolder;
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

    explicit NembitMacApp(Services services, QObject* parent = nullptr);
    ~NembitMacApp() override;

    // How long a quit waits for a running recording to be stored.
    static constexpr std::chrono::milliseconds kQuitLimit{8000};

    QMainWindow* openMainWindow();
    // "main" opens a further main window; "dictation" and "findmy" show their single window.
    void openWindow(const QString& id);
    void openSettings();
    // Restores and raises the first open main window, or opens one.
    void bringMainWindowForward();
    // Each open main window asks the sync account for a pass.
    void applicationBecameActive();
    void toggleMenuBarPanel();

    QList<QMainWindow*> mainWindows() const;
    // A single-window scene ("dictation", "findmy", "settings") once it was opened.
    QWidget* window(const QString& id) const;
    QWidget* menuBarPanel() const { return menuBarPanel_; }
    QSystemTrayIcon* menuBarExtra() const { return tray_; }
    QString menuBarSymbol() const;
    MacRecordCommands* commands() const { return commands_; }
    const Services& services() const { return services_; }

Q_SIGNALS:
    void becameActive();

protected:
    // Every way of quitting (the menus, the last window closing, a signal)
    // arrives as one quit event: a running recording is stored first.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* singleWindow(const QString& id, const QString& title, QWidget* content);
    void refreshMenuBarExtra();

    Services services_;
    MacRecordCommands* commands_;
    QSystemTrayIcon* tray_;
    QPointer<QWidget> menuBarPanel_;
    QList<QPointer<QMainWindow>> mainWindows_;
    QList<QPointer<QWidget>> singleWindows_;
    Connection coordinatorChanged_;
    bool quitReady_ = false;
};

} // namespace nembit
