/*
 * Runs the app's windows, its tray icon and the way it quits. Each feature comes in through a
 * Services value of pointers and factories, and an absent one leaves its command, page or window
 * out or empty. The constructor sets up the recording commands and focus handling before it opens
 * the first main window, then adds the tray icon and the application-wide event filters. Main
 * windows may be many and delete themselves on close, while the dictation, card-finding and
 * settings windows are made once, looked up by id and shown again. A quit request is caught as an
 * event and held back until drafts are saved, a recording and the card are finished and the
 * unsaved work is settled; then it is sent again and let through.
 */
#include "ui/app/NembitApp.h"

#include "account/AccountManager.h"
#include "account/ConnectionsManager.h"
#include "ai/AIConnectionsManager.h"
#include "ai/AIConsent.h"
#include "app/AppSettings.h"
#include "app/Reachability.h"
#include "app/NembitVersion.h"
#include "base/Log.h"
#include "base/UserDefaults.h"
#include "capture/CaptureCoordinator.h"
#include "outputs/CustomWebhookDispatcher.h"
#include "account/TeamsWebhookDispatcher.h"
#include "sync/account/SyncAccount.h"
#include "ui/sync/SyncSettingsSection.h"
#include "transcription/CloudSTTEngine.h"
#include "ui/app/BlockedWindowClose.h"
#include "ui/app/DesktopIdentity.h"
#include "ui/app/DesktopSession.h"
#include "ui/app/MainWindow.h"
#include "ui/app/UnsavedAtQuit.h"
#include "ui/app/MenuShortcutsFirst.h"
#include "ui/ai/AIConsentPresenter.h"
#include "ui/app/RecordCommands.h"
#include "ui/capture/MenuBarView.h"
#include "capture/QuickDictationModel.h"
#include "ui/capture/QuickDictationView.h"
#include "ui/kit/NembitAccessibility.h"
#include "ui/kit/NembitFocusRing.h"
#include "ui/kit/NembitKeyboard.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/OpenDrafts.h"
#include "pocket/link/PocketLink.h"
#include "pocket/transfer/PocketHardwareAudioProvider.h"
#include "ui/pocket/FindMyView.h"
#include "ui/pocket/PocketCardOfferPresenter.h"
#include "ui/settings/PocketSettingsSections.h"
#include "ui/settings/SettingsView.h"
#include "wiring/NembitComposition.h"
#include "wiring/ProductionAI.h"
#include "wiring/ProductionAccount.h"
#include "settings/AIModelsModel.h"
#include "settings/MemoryImportModel.h"
#include "settings/NotesSettingsModel.h"
#include "settings/RecordingSettingsModel.h"
#include "wiring/ProductionSettings.h"
#include "outputs/ArchiveSyncFacts.h"
#include "outputs/AudioArchiver.h"
#include "wiring/ProductionArchive.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMainWindow>
#include <QScreen>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace nembit {

namespace {

// Each id does several jobs: the argument of openWindow, the object name that window() searches
// for and, for the single windows, the key of their remembered place in placed_. A new single
// window needs an id of its own, or it would be taken for an existing one.
const QString mainId = QStringLiteral("main");
const QString dictationId = QStringLiteral("dictation");
const QString findMyId = QStringLiteral("findmy");
const QString settingsId = QStringLiteral("settings");
// Set once a window of the app's own has had its first place.

// A window of one of the app's own that these keys close, as its title bar's close button does.
void closeOnKeys(QWidget* window, std::initializer_list<QKeySequence> keys) {
    // The window owns its shortcuts, so they go with it. Closing only hides such a window, as
    // singleWindow sets no delete-on-close; call this once when the window is made, since two
    // shortcuts on one key are ambiguous to Qt and neither is activated.
    for (const QKeySequence& key : keys) {
        auto* shortcut = new QShortcut(key, window);
        QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
    }
}

} // namespace

// Most services are handed over as functions, so the shared object behind them is looked up when
// first used and not while the app is being put together. The pointers to the coordinator, the
// deliveries, the defaults and the settings save are fetched here at once.
NembitApp::Services NembitApp::production() {
    Services services;
    // A coordinator that is not wired throws, and the app still starts: the code below tests the
    // pointer before it uses it, so recording is absent but the windows open.
    try {
        services.coordinator = &CaptureCoordinator::shared();
    } catch (const std::logic_error&) {
        logLine("nembit", "recording is off: the capture coordinator is not wired into this build");
    }
    services.consentReminder = [] { return AppSettings::shared().consentReminder(); };
    services.launchTask = NembitLaunchTask::production();
    services.syncAccount = []() -> SyncAccount& { return SyncAccount::shared(); };
    services.archivePending = [] { productionAudioArchiver().archivePending(); };
    services.audioArchiver = []() -> AudioArchiver& { return productionAudioArchiver(); };
    // The two are fetched in order, so a throw from the second leaves teams set without webhook.
    // Code that needs both has to test both, as the main window's export sheet does.
    try {
        services.teams = &TeamsWebhookDispatcher::shared();
        services.webhook = &CustomWebhookDispatcher::shared();
    } catch (const std::logic_error&) {
        logLine("nembit", "sending notes is off: the deliveries are not wired into this build");
    }
    services.account = []() -> AccountManager& { return AccountManager::shared(); };
    services.connections = []() -> ConnectionsManager& { return ConnectionsManager::shared(); };
    services.calendarFolder = productionCalendarFolder;
    services.useCalendarFolder = useCalendarFolder;
    services.aiConsent = []() -> AIConsent& { return AIConsent::shared(); };
    services.aiConnections = []() -> AIConnectionsManager& { return AIConnectionsManager::shared(); };
    services.aiAccount = productionAIServiceAccount();
    services.pocketLink = []() -> PocketLink& { return PocketLink::shared(); };
    services.cardSource = [] { return PocketHardwareAudioProvider::shared(); };
    services.effectiveEngine = [](TranscriptionEngineMode chosen) { return CloudSTTEngine::shared().effective(chosen); };
    services.library = [] { return LibraryServices::production(); };
    services.recordingSettings = &ProductionSettings::recording;
    services.aiModelsSettings = &ProductionSettings::aiModels;
    services.memoryImportSettings = &ProductionSettings::memoryImport;
    services.notesSettings = &ProductionSettings::notes;
    services.windowPlace = &UserDefaults::standard();
    services.settingsSave = &productionSettingsSave();
    return services;
}

const std::vector<NembitApp::Scene>& NembitApp::scenes() {
    // Built on the first call and kept, so the returned reference stays valid. The menu-bar extra
    // has no id because openWindow cannot open it.
    static const std::vector<Scene> list{
        {QStringLiteral("window group"), mainId, QStringLiteral("nembit")},
        {QStringLiteral("window"), dictationId, QStringLiteral("Quick dictation")},
        {QStringLiteral("window"), findMyId, QStringLiteral("Find my Pocket card")},
        {QStringLiteral("menu-bar extra"), QString(), QStringLiteral("nembit")},
        {QStringLiteral("settings"), settingsId, QString()},
    };
    return list;
}

NembitApp::NembitApp(Services services, QObject* parent) : QObject(parent), services_(std::move(services)) {
    const std::string line = NembitVersion::buildLine() + "\n";
    std::fputs(line.c_str(), stdout);
    // Standard output is held in a buffer when it goes to a pipe or a file; the flush makes the
    // build line readable there at once.
    std::fflush(stdout);

    // Made before openMainWindow, because a main window's constructor adds these commands to its
    // File menu.
    commands_ = new RecordCommands(services_.coordinator,
                                      {[this](const QString& id) { openWindow(id); },
                                       [this] { bringMainWindowForward(); }, services_.consentReminder},
                                      this);

    // Before the first window, which opens with the focus in its search.
    NembitFocusRing::install();
    // 1. The main window, open at launch.
    openMainWindow();
    // 2 and 3, quick dictation and find my card, open only when asked for by id.
    // 4. The menu-bar extra, opening a window-style panel.
    tray_ = new QSystemTrayIcon(this);
    tray_->setToolTip(QStringLiteral("nembit"));
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) toggleMenuBarPanel();
    });
    // The icon is set before the tray item is shown, since Qt complains of a tray item shown
    // without one.
    refreshMenuBarExtra();
    // Without a system tray, Qt's default stays in force and closing the last window ends the app;
    // otherwise it would run on with nothing left to reach it by.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_->show();
        // The app lives on in the menu bar when its windows are closed.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    if (services_.coordinator)
        coordinatorChanged_ = services_.coordinator->changed.connect([this] { refreshMenuBarExtra(); });
    // 5. The settings window opens when the user asks for it.

    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) applicationBecameActive();
    });
    // Qt asks the filter installed last first, so the one from MenuShortcutsFirst sees an event
    // before this object does. The order of these lines therefore decides who may claim a key.
    qApp->installEventFilter(this);
    NembitKeyboard::install();
    BlockedWindowClose::install();
    MenuShortcutsFirst::install();
}

// Sees the events of the whole application and does three things: turns Ctrl+Q into a quit, notes
// where the anchor window is when a single window hides, and decides whether a Quit event may
// pass. Returning true swallows the event, returning false lets Qt go on with it.
bool NembitApp::eventFilter(QObject* watched, QEvent* event) {
    // Ctrl+Q quits from every window: a sheet, the settings or a dictation window has no Quit
    // command of its own, and a sheet holds back its main window's.
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->keyCombination() == QKeyCombination(Qt::CTRL | Qt::Key_Q)) {
        // This only asks for a quit; the request comes back here as a Quit event and takes the
        // same path as one from the menu or the tray panel.
        QCoreApplication::quit();
        return true;
    }
    // As one of the app's own windows closes, where the window it opened over is now.
    if (event->type() == QEvent::Hide && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow() &&
        singleWindows_.contains(static_cast<QWidget*>(watched)))
        if (const auto found = placed_.find(watched->objectName()); found != placed_.end() && found->second.over)
            found->second.overAt = found->second.over->frameGeometry();
    if (watched != qApp || event->type() != QEvent::Quit) return QObject::eventFilter(watched, event);
    // First of all, what the user typed and did not save yet is saved, as each editor's Save would.
    OpenDrafts::saveAll();
    // The flag is set just before the app sends its own final quit, and it is good for one event.
    // Clearing it here means that if a window then refuses to close, the next quit goes through
    // the whole check again.
    if (std::exchange(quitReady_, false)) return false;
    // Asked again while finishing: the first request stands.
    if (finishingBeforeQuit_ > 0) return true;
    CaptureCoordinator* coordinator = services_.coordinator;
    // A recording already being finished for a quit is not started on a second time.
    const bool recording = coordinator && coordinator->hasRecordingToStore() && !coordinator->isQuitting();
    PocketHardwareAudioProvider* card = services_.cardSource ? services_.cardSource() : nullptr;
    // With nothing to wait for, the unsaved work is looked at straight away. The result is turned
    // round because true here means the event is held back.
    if (!recording && !card) return !mayQuitWithWhatIsSaved();
    // The callbacks may run after this object is gone, so they hold a guarded pointer and check it
    // first.
    QPointer<NembitApp> self(this);
    // Runs once for each thing waited for, and only the last call goes on. With a recording and a
    // card the count starts at 2: the first call brings it to 1 and returns, the second brings it
    // to 0 and checks the unsaved work. If that has to wait too, its own callback sends the quit
    // later.
    auto finished = [self] {
        if (!self || --self->finishingBeforeQuit_ > 0) return;
        if (!self->mayQuitWithWhatIsSaved()) return;
        self->quitReady_ = true;
        QCoreApplication::quit();
    };
    // The full count is set before either wait begins, so a callback made from inside the first
    // finishBeforeQuit cannot reach 0 while the card is still to come.
    finishingBeforeQuit_ = int(recording) + int(card != nullptr);
    if (recording) coordinator->finishBeforeQuit(kQuitLimit, finished);
    if (card) card->finishBeforeQuit(kQuitLimit, finished);
    return true;
}

// Returns true when the quit may go on now. On false the quit counts as under way, and the
// callback below either sends it again or drops it. The helper is made on first need and reused; a
// library with no record of unsaved work never holds up a quit.
bool NembitApp::mayQuitWithWhatIsSaved() {
    if (!unsavedAtQuit_) {
        const LibraryServices library = services_.library ? services_.library() : LibraryServices{};
        if (!library.unsaved) return true;
        unsavedAtQuit_ = new UnsavedAtQuit(*library.unsaved, library.store, this);
    }
    // The first visible main window is handed over with the question; it stays null when they are
    // all closed and the app lives on in the tray.
    QWidget* over = nullptr;
    for (QMainWindow* window : mainWindows())
        if (window->isVisible()) {
            over = window;
            break;
        }
    QPointer<NembitApp> self(this);
    const bool now = unsavedAtQuit_->mayQuitNow(!unattendedQuit_ && DesktopSession::canAskTheUser(), over,
                                                [self](bool quit) {
                                                    if (!self) return;
                                                    // Reset whatever the answer. If the user chose to
                                                    // stay, a count left above 0 would make the event
                                                    // filter swallow each later quit.
                                                    self->finishingBeforeQuit_ = 0;
                                                    if (!quit) return;
                                                    self->quitReady_ = true;
                                                    QCoreApplication::quit();
                                                });
    // Until it is decided, the quit is under way.
    if (!now) finishingBeforeQuit_ = 1;
    return now;
}

// For a quit with nobody there to answer. Drafts are still saved and a recording and the card
// still waited for, as the Quit event takes its usual path; only the question is left out. Nothing
// here clears the flag again.
void NembitApp::quitWithoutAsking() {
    unattendedQuit_ = true;
    // A question or a wait for the library's write ends with the quit.
    if (unsavedAtQuit_ && unsavedAtQuit_->pending()) {
        // The quit already waiting is brought to its end by the helper. A new request would be
        // swallowed, because finishingBeforeQuit_ is above 0 while it is pending.
        unsavedAtQuit_->quitNow();
        return;
    }
    QCoreApplication::quit();
}

// The filter goes first, so that windows hiding as they are deleted do not call back into it.
// These windows have no parent to delete them, and the main ones hold a reference to this object,
// so they must not outlive it. Entries already null are harmless to delete.
NembitApp::~NembitApp() {
    qApp->removeEventFilter(this);
    for (const auto& window : mainWindows_) delete window.data();
    for (const auto& window : singleWindows_) delete window.data();
    delete menuBarPanel_.data();
}

QMainWindow* NembitApp::openMainWindow() {
    // The new window is offset from the active main window, or from the first one in view when
    // none is active. This is chosen before the new one is made, so it cannot pick itself.
    QMainWindow* from = nullptr;
    for (QMainWindow* open : mainWindows())
        if (open->isVisible() && !open->isMinimized() && (!from || open == QApplication::activeWindow())) from = open;
    auto* window = new MainWindow(*this);
    mainWindows_.append(window);
    // The constructor has already put the window at its kept place, which may be exactly where
    // another one is; the cascade then overrides that position.
    if (from) cascadeFrom(window, from);
    window->show();
    return window;
}

void NembitApp::cascadeFrom(QWidget* window, const QWidget* from) {
    // Down and to the right by about a title bar, as desktops cascade; from the screen's top once that runs out.
    constexpr int kStep = 32;
    // The size serves only to test the screen's edges; the window itself is just moved. On a
    // screen 1920 wide starting at 0, a window 1180 wide at x 800 would give 832 and end at 2011,
    // past 1919, so the new one goes to x 32.
    QRect placed(from->pos() + QPoint(kStep, kStep), from->frameGeometry().size().expandedTo(window->size()));
    if (const QScreen* screen = from->screen()) {
        const QRect room = screen->availableGeometry();
        if (placed.right() > room.right()) placed.moveLeft(room.left() + kStep);
        if (placed.bottom() > room.bottom()) placed.moveTop(room.top() + kStep);
    }
    window->move(placed.topLeft());
}

// Closed main windows leave null entries behind, which are skipped. Hidden and minimised windows
// are included, so callers test for those themselves.
QList<QMainWindow*> NembitApp::mainWindows() const {
    QList<QMainWindow*> open;
    for (const auto& window : mainWindows_)
        if (window) open.append(window.data());
    return open;
}

QWidget* NembitApp::window(const QString& id) const {
    for (const auto& window : singleWindows_)
        if (window && window->objectName() == id) return window.data();
    return nullptr;
}

// Takes over content in either case: it goes into the new window's layout, or is deleted when a
// window with this id already exists. The caller must not use the pointer afterwards unless it
// knows the window is new.
QWidget* NembitApp::singleWindow(const QString& id, const QString& title, QWidget* content) {
    if (QWidget* existing = window(id)) {
        delete content;
        return existing;
    }
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(id);
    window->setWindowTitle(title);
    NembitAccessibility::markWindow(window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // Resizable only within the content's own limits.
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    singleWindows_.append(window);
    return window;
}

// The main id opens another window each time, while the other ids bring back the one they have. An
// id with no window and no way here to make one does nothing, which includes settingsId until
// openSettings has built that window.
void NembitApp::openWindow(const QString& id) {
    if (id == mainId) {
        openMainWindow();
        return;
    }
    QWidget* target = window(id);
    if (!target && id == dictationId) {
        target = singleWindow(id, QString::fromUtf8(QuickDictationView::kWindowTitle),
                              new QuickDictationView(QuickDictationView::makeModel(services_.launchTask.settings, services_.teams)));
        closeOnKeys(target, {QKeySequence(Qt::Key_Escape)});
    } else if (!target && id == findMyId) {
        target = singleWindow(id, QStringLiteral("Find my Pocket card"), makeFindMy());
        closeOnKeys(target, {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
        // Added only when the window is made, so reopening it does not pile up presenters.
        if (services_.pocketLink) new PocketCardOfferPresenter(services_.pocketLink(), target);
    }
    if (!target) return;
    showSingleWindow(target);
}

// Without a card link the view gets empty services. With one, the link is always the app's own,
// whichever source the other services come from.
QWidget* NembitApp::makeFindMy() {
    if (!services_.pocketLink) return new FindMyView(FindMyServices{});
    FindMyServices findMy = services_.findMy ? services_.findMy() : FindMyServices::production();
    findMy.link = &services_.pocketLink();
    return new FindMyView(std::move(findMy));
}

// The pages' services are gathered only once, when the window is first built; later calls show the
// same window again. The section factories capture this object and read services_ when they are
// called.
void NembitApp::openSettings() {
    QWidget* settings = window(settingsId);
    if (!settings) {
        SettingsServices pages;
        pages.account = services_.account ? &services_.account() : nullptr;
        if (pages.account) {
            pages.accountArchive.settings = &AppSettings::shared();
            pages.accountArchive.hasLibraryKey = [] { return ArchiveSyncFacts::installed().storedLibraryKey().has_value(); };
            pages.accountArchive.probe = &probeOwnBucket;
            pages.accountArchive.effectiveEngine = services_.effectiveEngine;
        }
        pages.connections = services_.connections ? &services_.connections() : nullptr;
        pages.settings = &AppSettings::shared();
        // Offline is claimed only when a connection is ruled out; a status that may be online
        // counts as online.
        pages.isOffline = [] { return !Reachability::shared().status().mayBeOnline(); };
        pages.calendarFolder = {services_.calendarFolder, services_.useCalendarFolder};
        if (services_.aiConsent) pages.consent = &services_.aiConsent();
        if (services_.aiConnections) pages.aiConnections = &services_.aiConnections();
        pages.aiAccount = services_.aiAccount;
        pages.recording = services_.recordingSettings;
        pages.aiModels = services_.aiModelsSettings;
        pages.memoryImport = services_.memoryImportSettings;
        pages.notes = services_.notesSettings;
        pages.settingsSave = services_.settingsSave;
        // The settings window takes the card link for the Pocket sections.
        if (services_.pocketLink)
            pages.pocketSections = [this]() -> QWidget* {
                PocketSettingsServices pocket;
                pocket.link = &services_.pocketLink();
                const FindMyServices shared = services_.findMy ? services_.findMy() : FindMyServices::production();
                pocket.provider = shared.provider;
                pocket.settings = shared.settings;
                pocket.openFindMy = [this] { openWindow(findMyId); };
                if (services_.syncAccount) {
                    SyncAccount& sync = services_.syncAccount();
                    pocket.syncOn = [&sync] { return sync.setup() == SyncAccount::Setup::on(); };
                    pocket.syncChanged = &sync.changed;
                }
                // A null result means no Pocket sections, here when there are no settings to work
                // on.
                return pocket.settings ? new PocketSettingsSections(std::move(pocket)) : nullptr;
            };
        if (services_.syncAccount)
            pages.syncSection = [this]() -> QWidget* {
                return new SyncSettingsSection(services_.syncAccount(), Clock::system(),
                                               services_.audioArchiver ? &services_.audioArchiver() : nullptr);
            };
        settings = singleWindow(settingsId, QStringLiteral("Settings"), new SettingsView(std::move(pages)));
        closeOnKeys(settings, {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
        // A consent question asked from a page shows over this window too.
        if (services_.aiConsent) new AIConsentPresenter(services_.aiConsent(), settings);
        if (services_.pocketLink) new PocketCardOfferPresenter(services_.pocketLink(), settings);
    }
    showSingleWindow(settings);
}

// Placement happens only when the window is hidden; one already in view is just raised where it
// stands.
void NembitApp::showSingleWindow(QWidget* window) {
    // Left to itself the window system puts a new window in a free corner of the screen, away from the
    // window the user asked from; the first time, it opens over that window. After that it opens where
    // the user left it.
    if (!window->isVisible()) {
        QWidget* over = openedFrom(window);
        // The first time, this adds an empty entry that matches no anchor, so the window is
        // placed. Later the stored anchor and its frame, noted by the event filter when the window
        // hid, are compared: if the main window has stayed put, the user's own position is kept,
        // and if it has moved or another window is the anchor, the window is centred anew.
        Placed& placed = placed_[window->objectName()];
        // Where the user left it only while what it opens over has not moved since.
        if (over && (over != placed.over || over->frameGeometry() != placed.overAt)) placeOver(window, over);
        placed.over = over;
    }
    window->show();
    window->raise();
    window->activateWindow();
}

// An active window that is not one of the app's own, such as the tray panel or a sheet, does not
// count as an anchor. The first main window in view is taken instead, and null leaves the placing
// to the window system.
QWidget* NembitApp::openedFrom(const QWidget* window) const {
    QWidget* active = QApplication::activeWindow();
    if (active && active != window) {
        for (const auto& open : mainWindows_)
            if (open == active) return active;
        for (const auto& open : singleWindows_)
            if (open == active) return active;
    }
    for (QMainWindow* open : mainWindows())
        if (open->isVisible() && !open->isMinimized()) return open;
    return nullptr;
}

void NembitApp::placeOver(QWidget* window, const QWidget* over) {
    // The centring below needs the final size, so a window not yet given one is fitted to its
    // content first.
    if (!window->testAttribute(Qt::WA_Resized)) window->adjustSize();
    const QRect anchor = over->frameGeometry();
    QRect placed(QPoint(), window->size());
    placed.moveCenter(anchor.center());
    if (const QScreen* screen = over->screen()) {
        // Kept on the screen the anchor is on, its top (and title bar) in reach.
        const QRect room = screen->availableGeometry();
        // QRect's right edge is the last pixel inside, hence the 1 added. With a room from 0 to
        // 1919 and a width of 600, the left edge may be at most 1320. A window wider than the room
        // would give an upper limit below the lower one, which std::clamp does not allow; std::max
        // then pins it to the room's left edge.
        placed.moveLeft(std::clamp(placed.left(), room.left(), std::max(room.left(), room.right() + 1 - placed.width())));
        placed.moveTop(std::clamp(placed.top(), room.top(), std::max(room.top(), room.bottom() + 1 - placed.height())));
    }
    window->move(placed.topLeft());
}

// Takes the first main window that is in view or minimised, restoring it if need be, and opens a
// new one when there is none.
void NembitApp::bringMainWindowForward() {
    for (QMainWindow* window : mainWindows()) {
        if (!window->isVisible() && !window->isMinimized()) continue;
        if (window->isMinimized()) window->showNormal();
        window->raise();
        window->activateWindow();
        return;
    }
    openMainWindow()->activateWindow();
}

// False tells the caller that this process is already quitting and no window was brought forward.
bool NembitApp::bringForwardForLaterStart() {
    if (finishingBeforeQuit_ > 0) return false;
    bringMainWindowForward();
    return true;
}

// Each open main window listens to this signal and starts a sync pass on it, so with none open
// nothing is synced here.
void NembitApp::applicationBecameActive() { Q_EMIT becameActive(); }

QString NembitApp::menuBarSymbol() const {
    const bool recording = services_.coordinator && services_.coordinator->isRecording();
    return recording ? QStringLiteral("record.circle.fill") : QStringLiteral("waveform");
}

// Runs on each change the coordinator reports, many of which leave the symbol as it was. At
// startup the stored symbol is still empty, so the first call sets the icon.
void NembitApp::refreshMenuBarExtra() {
    // Drawn again only when it would look different.
    const QString symbol = menuBarSymbol();
    if (symbol == traySymbol_) return;
    traySymbol_ = symbol;
    tray_->setIcon(DesktopIdentity::trayIcon(symbol == QStringLiteral("record.circle.fill"),
                                             NembitSymbol::icon(symbol, NembitTheme::ink(), 22)));
}

// The panel is built on first use and kept. Without a coordinator or settings it is shown empty.
void NembitApp::toggleMenuBarPanel() {
    if (!menuBarPanel_) {
        menuBarPanel_ = new QWidget(nullptr, Qt::Popup);
        menuBarPanel_->setObjectName(QStringLiteral("menubar"));
        auto* layout = new QVBoxLayout(menuBarPanel_);
        layout->setContentsMargins(0, 0, 0, 0);
        if (services_.coordinator && services_.launchTask.settings) {
            MenuBarView::Actions actions{[this](const QString& id) { openWindow(id); },
                                            [this] {
                                                if (QWidget* active = QApplication::activeWindow()) active->activateWindow();
                                            },
                                            [] { QApplication::quit(); }};
            layout->addWidget(new MenuBarView(*services_.coordinator, services_.launchTask.settings(),
                                                 std::move(actions), menuBarPanel_));
        }
        menuBarPanel_->resize(320, 360);
    }
    if (menuBarPanel_->isVisible()) {
        menuBarPanel_->hide();
        return;
    }
    // Beside the menu-bar item where it can be found, else at the pointer.
    QRect anchor = tray_->geometry();
    // Some desktops do not say where the tray item is and give an invalid rectangle; a single
    // pixel at the pointer takes its place.
    if (!anchor.isValid()) anchor = QRect(QCursor::pos(), QSize(1, 1));
    // Centred under the item with a gap of 4. For an item centred at x 1900 and a panel 320 wide
    // this gives 1740, which the clamp brings to 1599 on a screen ending at 1919.
    QPoint origin(anchor.center().x() - menuBarPanel_->width() / 2, anchor.bottom() + 4);
    if (QScreen* screen = QApplication::screenAt(anchor.center())) {
        const QRect area = screen->availableGeometry();
        origin.setX(std::clamp(origin.x(), area.left(), std::max(area.left(), area.right() - menuBarPanel_->width())));
        // With the tray at the bottom of the screen the panel has no room below and goes above: an
        // item whose top is at 1050 puts a panel 360 high at 686.
        if (origin.y() + menuBarPanel_->height() > area.bottom()) origin.setY(anchor.top() - 4 - menuBarPanel_->height());
    }
    menuBarPanel_->move(origin);
    menuBarPanel_->show();
}

} // namespace nembit
